#pragma once

// Writes a plug-in state with lanes and arrangements as the plug-in saves it (a "TamberlinPrototype"
// value tree per lane, the secondary lanes inside the master's), without any of the plug-in's
// code: the lane trees are plain value trees in the framework's binary XML form, and the whole
// state is wrapped as a VST3 host stores a component's state.

#include "tests/support/SavedTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

namespace kestrova::tamberlin::test
{

struct SongDraft
{
    int slot = 0;
    juce::String steps; // 768 characters '0', '1', '2'
};

struct SongNative
{
    int slot = 0;
    std::vector<uint8_t> confirmed;
    std::vector<uint8_t> edited{}; // empty: no edit
};

struct SongTiming
{
    int slot = 0;
    juce::String cycle; // quarter notes as text, "-1" when unknown
    int steps = 16;
    int change = 1;
    int speed = 2;
    int mode = 0;
};

struct SongLane
{
    juce::String arrangement; // arrangement text: one "position label" line per cue
    int channel = 1;
    double lead = 1.0;
    // The pattern store: written as children only when there is something in it.
    std::vector<SongDraft> drafts{};
    std::vector<SongNative> natives{};
    std::vector<SongTiming> library{};
};

// A stored-pattern dump of an Analog Rytm for a slot, built from the dump format alone: the
// 13,101-byte image (layout version 5, then the fill byte, 7-bit) packed in groups of seven
// bytes behind a top-bits byte, with its checksum and length.
inline std::vector<uint8_t> songPatternDump(int slot, uint8_t fill)
{
    std::vector<uint8_t> image(13101, static_cast<uint8_t>(fill & 0x7F));
    image[0] = image[1] = image[2] = 0;
    image[3] = 5;
    std::vector<uint8_t> dump{0xF0, 0x00, 0x20, 0x3C, 0x07, 0x00, 0x54, 0x01, 0x01, static_cast<uint8_t>(slot)};
    unsigned sum = 0;
    for (size_t i = 0; i < image.size(); i += 7)
    {
        dump.push_back(0); // no byte of this group has its top bit set
        for (size_t j = i; j < image.size() && j < i + 7; ++j)
        {
            dump.push_back(image[j]);
            sum += image[j];
        }
    }
    const size_t length = dump.size() - 10 + 5;
    sum &= 0x3FFF;
    dump.push_back(static_cast<uint8_t>(sum >> 7));
    dump.push_back(static_cast<uint8_t>(sum & 0x7F));
    dump.push_back(static_cast<uint8_t>((length >> 7) & 0x7F));
    dump.push_back(static_cast<uint8_t>(length & 0x7F));
    dump.push_back(0xF7);
    return dump;
}

inline juce::String songBase64(const std::vector<uint8_t>& bytes)
{
    return juce::Base64::toBase64(bytes.data(), bytes.size());
}

inline void addPatternStore(juce::ValueTree& tree, const SongLane& lane)
{
    if (!lane.drafts.empty())
    {
        juce::ValueTree drafts("PatternDrafts");
        for (const auto& entry : lane.drafts)
        {
            juce::ValueTree draft("Draft");
            draft.setProperty("slot", entry.slot, nullptr);
            draft.setProperty("steps", entry.steps, nullptr);
            drafts.appendChild(draft, nullptr);
        }
        tree.appendChild(drafts, nullptr);
    }
    if (!lane.natives.empty())
    {
        juce::ValueTree natives("NativePatterns");
        for (const auto& entry : lane.natives)
        {
            juce::ValueTree native("Native");
            native.setProperty("slot", entry.slot, nullptr);
            native.setProperty("confirmed", songBase64(entry.confirmed), nullptr);
            native.setProperty("edited", entry.edited.empty() ? juce::String() : songBase64(entry.edited), nullptr);
            natives.appendChild(native, nullptr);
        }
        tree.appendChild(natives, nullptr);
    }
    if (!lane.library.empty())
    {
        juce::ValueTree library("PatternLibrary");
        for (const auto& entry : lane.library)
        {
            juce::ValueTree pattern("Pattern");
            pattern.setProperty("slot", entry.slot, nullptr);
            pattern.setProperty("cycle", entry.cycle, nullptr);
            pattern.setProperty("steps", entry.steps, nullptr);
            pattern.setProperty("change", entry.change, nullptr);
            pattern.setProperty("speed", entry.speed, nullptr);
            pattern.setProperty("mode", entry.mode, nullptr);
            library.appendChild(pattern, nullptr);
        }
        tree.appendChild(library, nullptr);
    }
}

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
    addPatternStore(tree, lane);
    return tree;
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
