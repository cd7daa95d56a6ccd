#pragma once

// A plug-in state as the value tree it is written from, and back.

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrova::tamberlin::test
{

inline juce::MemoryBlock binaryOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

inline juce::ValueTree stateOf(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree();
}

inline void restore(juce::AudioProcessor& processor, const juce::ValueTree& tree)
{
    const auto block = binaryOf(tree);
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

} // namespace kestrova::tamberlin::test
