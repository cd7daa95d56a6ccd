#pragma once

// A plug-in state as the value tree it is written from, and back.

#include "engine/Master.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <string>

namespace kestrova::tamberlin::test
{

inline juce::MemoryBlock binaryOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

// The value tree a plug-in state holds; an invalid tree when it holds none.
inline juce::ValueTree treeOf(const juce::MemoryBlock& pluginState)
{
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(pluginState.getData(), static_cast<int>(pluginState.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree();
}

// Where two blocks of a saved state part, with the text around it in each, for a failure
// message.
inline std::string blockDifference(const juce::MemoryBlock& expected, const juce::MemoryBlock& found)
{
    const auto* a = static_cast<const char*>(expected.getData());
    const auto* b = static_cast<const char*>(found.getData());
    const auto common = std::min(expected.getSize(), found.getSize());
    std::size_t at = 0;
    while (at < common && a[at] == b[at])
        ++at;
    const auto from = at > 40 ? at - 40 : 0;
    auto excerpt = [from](const char* data, std::size_t size)
    { return std::string(data + std::min(from, size), data + std::min(from + 100, size)); };
    return "sizes " + std::to_string(expected.getSize()) + " and " + std::to_string(found.getSize()) +
           ", first difference at byte " + std::to_string(at) + "\nexpected: " + excerpt(a, expected.getSize()) +
           "\nfound:    " + excerpt(b, found.getSize());
}

inline juce::ValueTree stateOf(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return treeOf(block);
}

inline juce::ValueTree stateOf(Master& master)
{
    juce::MemoryBlock block;
    master.saveState(block);
    return treeOf(block);
}

// The plug-in's own state inside the form in which the host keeps a component's state; empty
// when the host state is not of that form.
inline juce::MemoryBlock pluginStateIn(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock plugin;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (xml == nullptr || !xml->hasTagName("VST3PluginState"))
        return plugin;
    if (const auto* component = xml->getChildByName("IComponent"))
        plugin.fromBase64Encoding(component->getAllSubText().trim());
    return plugin;
}

inline void restore(juce::AudioProcessor& processor, const juce::ValueTree& tree)
{
    const auto block = binaryOf(tree);
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

inline void restore(Master& master, const juce::ValueTree& tree)
{
    const auto block = binaryOf(tree);
    master.restoreState(block.getData(), static_cast<int>(block.getSize()));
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
            return treeOf(block);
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

// Every difference between two saved trees, property by property in any order, children in
// order; a lane held inside "MasterLanes" is compared as the tree it encodes.
inline void collectDifferences(const juce::ValueTree& expected, const juce::ValueTree& found, const juce::String& path,
                               juce::StringArray& differences)
{
    if (expected.getType() != found.getType())
    {
        differences.add(path + ": a " + found.getType().toString() + " where a " + expected.getType().toString() +
                        " was");
        return;
    }
    const bool laneEntry = expected.hasType("Lane");
    for (int i = 0; i < expected.getNumProperties(); ++i)
    {
        const auto name = expected.getPropertyName(i);
        if (!found.hasProperty(name))
            differences.add(path + "." + name.toString() + ": missing, was \"" +
                            expected.getProperty(name).toString().substring(0, 80) + "\"");
        else if (laneEntry && name == juce::Identifier("state"))
        {
            juce::MemoryBlock a, b;
            a.fromBase64Encoding(expected.getProperty(name).toString());
            b.fromBase64Encoding(found.getProperty(name).toString());
            collectDifferences(treeOf(a), treeOf(b), path + "[lane " + expected.getProperty("index").toString() + "]",
                               differences);
        }
        else if (expected.getProperty(name).toString() != found.getProperty(name).toString())
            differences.add(path + "." + name.toString() + ": \"" +
                            found.getProperty(name).toString().substring(0, 80) + "\", was \"" +
                            expected.getProperty(name).toString().substring(0, 80) + "\"");
    }
    for (int i = 0; i < found.getNumProperties(); ++i)
        if (!expected.hasProperty(found.getPropertyName(i)))
            differences.add(path + "." + found.getPropertyName(i).toString() + ": added, \"" +
                            found.getProperty(found.getPropertyName(i)).toString().substring(0, 80) + "\"");
    if (expected.getNumChildren() != found.getNumChildren())
        differences.add(path + ": " + juce::String(found.getNumChildren()) + " children, were " +
                        juce::String(expected.getNumChildren()));
    for (int i = 0; i < juce::jmin(expected.getNumChildren(), found.getNumChildren()); ++i)
    {
        const auto child = expected.getChild(i);
        auto label = child.getType().toString();
        if (child.hasProperty("id"))
            label << "(" << child.getProperty("id").toString() << ")";
        collectDifferences(child, found.getChild(i), path + "/" + label, differences);
    }
}

// The differences between two saved trees, one a line (see collectDifferences); empty when
// they are the same.
inline juce::String differencesOf(const juce::ValueTree& expected, const juce::ValueTree& found)
{
    juce::StringArray differences;
    if (!expected.isValid() || !found.isValid())
        return "no state to compare";
    collectDifferences(expected, found, expected.getType().toString(), differences);
    return differences.joinIntoString("\n");
}

} // namespace kestrova::tamberlin::test
