#pragma once

// Patterns, Live replies and BeatStep Pro drafts for the pattern copy tests.

#include "platform/Json.h"
#include "transfer/bsp/BspDraftEdits.h"
#include "transfer/bsp/BspProtocol.h"
#include "transfer/copy/TransferPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::tamberlin::test
{

inline TransferTrack trackOf(const juce::String& id, int note, const juce::String& role = {},
                             const juce::String& label = {})
{
    return {id, label.isEmpty() ? id : label, note, role};
}

// A pattern of `length` quarter notes on the given tracks.
inline TransferPattern patternOn(std::vector<TransferTrack> tracks, double length = 4.0)
{
    TransferPattern pattern;
    pattern.name = "A01";
    pattern.length = length;
    pattern.tracks = std::move(tracks);
    return pattern;
}

inline void addHit(TransferPattern& pattern, int track, double start, double length = 0.25, int velocity = 100,
                   int pitch = -1)
{
    pattern.notes.push_back({track, start, length, velocity, pitch});
}

// The "data" of a Live reply as the bridge hands it on: parsed from the datagram's JSON text.
inline juce::var replyData(const std::string& dataJson)
{
    const auto reply = OutsideJson::readObject("{\"id\": \"1\", \"ok\": true, \"data\": " + dataJson + "}");
    EXPECT_TRUE(reply.has_value()) << dataJson;
    return reply ? (*reply)["data"] : juce::var();
}

// The group-3 drum map of a drum-map read: DRUM track i on note notes[i].
inline juce::var drumMapOf(const std::vector<int>& notes)
{
    auto map = juce::var(new juce::DynamicObject());

    for (size_t i = 0; i < notes.size(); ++i)
        map.getDynamicObject()->setProperty(juce::String(112 + static_cast<int>(i)) + "_3", notes[i]);

    return map;
}

inline std::vector<int> defaultDrumNotes()
{
    std::vector<int> notes;

    for (int i = 0; i < 16; ++i)
        notes.push_back(36 + i);

    return notes;
}

inline juce::String drumKey(int slot, int param, int track = -1, int step = -1)
{
    return BspProjectDraft::key(2, param, slot, track, step);
}

// A BeatStep Pro step of a DRUM pattern switched on, as the pattern editor does it.
struct DrumStep
{
    int track = 0;
    int step = 0;
    int velocity = 100;
    int gate = 50;
    int shift = 50;
};

inline void editDrumSteps(BspProjectDraft& draft, int slot, const std::vector<DrumStep>& steps)
{
    std::vector<std::pair<juce::String, int>> values;

    for (const auto& s : steps)
    {
        values.emplace_back(drumKey(slot, 105, s.track, s.step), 127);
        values.emplace_back(drumKey(slot, 106, s.track, s.step), s.velocity);
        values.emplace_back(drumKey(slot, 107, s.track, s.step), s.gate);
        values.emplace_back(drumKey(slot, 104, s.track, s.step), s.shift);
    }

    (void)applyBspEdits(draft, values);
}

// The preview draft of one DRUM pattern with the default drum notes and some steps on.
inline BspProjectDraft drumSlotDraft(int slot, const std::vector<DrumStep>& steps = {},
                                     const std::vector<int>& notes = defaultDrumNotes())
{
    auto draft = bsp::previewDrum(slot, drumMapOf(notes));
    editDrumSteps(draft, slot, steps);
    return draft;
}

} // namespace kestrova::tamberlin::test
