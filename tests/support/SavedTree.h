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

// The saved state of secondary lane entry `index` (0 to 6) inside a master's "MasterLanes"; an
// invalid tree when there is none.
inline juce::ValueTree laneStateIn(const juce::ValueTree& master, int index)
{
    for (const auto lane : master.getChildWithName("MasterLanes"))
        if (static_cast<int>(lane.getProperty("index")) == index)
        {
            juce::MemoryBlock block;
            block.fromBase64Encoding(lane.getProperty("state").toString());
            const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
            return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree();
        }
    return {};
}

// Puts `state` in place of the saved state of secondary lane entry `index` of a master's tree.
inline void replaceLaneState(juce::ValueTree& master, int index, const juce::ValueTree& state)
{
    for (auto lane : master.getChildWithName("MasterLanes"))
        if (static_cast<int>(lane.getProperty("index")) == index)
            lane.setProperty("state", binaryOf(state).toBase64Encoding(), nullptr);
}

} // namespace kestrova::tamberlin::test
