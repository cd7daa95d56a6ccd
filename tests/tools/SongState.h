#pragma once

// Writes a plug-in state with lanes and arrangements in the documented saved-state format,
// without any of the plug-in's code: the lane trees are plain value trees in the framework's
// binary XML form, and the whole state is wrapped as a VST3 host stores a component's state.

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrova::tamberlin::test
{

struct SongLane
{
    juce::String arrangement; // arrangement text: one "position label" line per cue
    int channel = 1;
    double lead = 1.0;
};

inline juce::ValueTree songLaneTree(const SongLane& lane)
{
    juce::ValueTree tree("TamberlinPrototype");
    tree.setProperty("laneEnabled", true, nullptr);
    tree.setProperty("laneSolo", false, nullptr);
    tree.setProperty("instrumentProfile", "rytm", nullptr);
    tree.setProperty("arrangement", lane.arrangement, nullptr);
    tree.setProperty("configurationName", "Demo song", nullptr);
    tree.setProperty("delayedRytmStart", false, nullptr);
    tree.setProperty("midiRouting", "live", nullptr);
    tree.setProperty("midiOutputId", "", nullptr);
    auto parameter = [&tree](const char* id, double value)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", value, nullptr);
        tree.appendChild(child, nullptr);
    };
    parameter("channel", lane.channel);
    parameter("program", 1.0);
    parameter("lead", lane.lead);
    return tree;
}

inline juce::MemoryBlock binaryOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

// The master's state: lane 1 and the secondary lanes 2, 3, ... in that order.
inline juce::MemoryBlock songPluginState(const SongLane& first, const std::vector<SongLane>& secondary,
                                         const juce::String& masterId)
{
    auto master = songLaneTree(first);
    master.setProperty("primaryLaneCreated", true, nullptr);
    juce::ValueTree lanes("MasterLanes");
    lanes.setProperty("version", 1, nullptr);
    lanes.setProperty("id", masterId, nullptr);
    for (size_t index = 0; index < secondary.size(); ++index)
    {
        juce::ValueTree lane("Lane");
        lane.setProperty("index", static_cast<int>(index), nullptr);
        lane.setProperty("state", binaryOf(songLaneTree(secondary[index])).toBase64Encoding(), nullptr);
        lanes.appendChild(lane, nullptr);
    }
    master.appendChild(lanes, nullptr);
    return binaryOf(master);
}

// The form in which a VST3 host keeps a plug-in's component state.
inline juce::MemoryBlock hostStateOf(const juce::MemoryBlock& pluginState)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(pluginState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(state, block);
    return block;
}

// The demo song: lane 1 conducts a Rytm on channel 3 with a lead of 1.5 quarter notes through the
// host's MIDI bus; lane 2 holds a second arrangement for its own lane port.
inline juce::MemoryBlock demoSongHostState()
{
    const SongLane lane1{"0 A01\n8 A03\n16 B01\n24 C05\n", 3, 1.5};
    const SongLane lane2{"0 A02\n16 A04\n", 2, 1.0};
    return hostStateOf(songPluginState(lane1, {lane2}, "5eedc0de"));
}

} // namespace kestrova::tamberlin::test
