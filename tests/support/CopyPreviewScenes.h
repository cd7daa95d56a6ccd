#pragma once

// The copy window's material for the tests, the screenshots and the benchmark: a source pattern
// from each source (a Rytm pattern, a BeatStep Pro DRUM pattern, a Live clip), the track lists
// of each destination, a "drum_maps" reply, and preview-and-copy functions that convert through
// the real destination converters the way the master window's copy flows do, recording what
// they were asked.

#include "tests/transfer/RytmFixtures.h"
#include "transfer/bsp/BspDraftEdits.h"
#include "transfer/bsp/BspProtocol.h"
#include "transfer/copy/TransferDestinations.h"
#include "transfer/copy/TransferMapping.h"
#include "transfer/copy/TransferSources.h"
#include "ui/copy/PatternCopyView.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrova::tamberlin::test
{

// A groove on the Rytm: BD on the beats, SD on two and four, CH on the eighths, one CP and one
// LT hit; the other seven tracks are empty.
inline TransferPattern rytmGroove(const juce::String& name = "A01")
{
    auto native = emptyPattern(21);
    for (int step = 0; step < 16; step += 4)
        addTrig(native, 0, step, 110, 14); // BD
    addTrig(native, 1, 4, 100, 14);        // SD
    addTrig(native, 1, 12, 100, 14);
    for (int step = 0; step < 16; step += 2)
        addTrig(native, 8, step, 80, 14); // CH
    addTrig(native, 3, 14, 90, 14);       // CP
    addTrig(native, 5, 10, 90, 14);       // LT
    return transferFromRytm(NativePattern::decode(native.encode(-1)), name);
}

// The 16 DRUM tracks of a BeatStep Pro whose drum MIDI map puts DRUM track i on notes[i].
inline juce::var bspDrumMap(const std::vector<int>& notes)
{
    auto map = juce::var(new juce::DynamicObject());
    for (size_t i = 0; i < notes.size(); ++i)
        map.getDynamicObject()->setProperty(juce::String(112 + static_cast<int>(i)) + "_3", notes[i]);
    return map;
}

inline std::vector<int> standardDrumNotes()
{
    std::vector<int> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back(36 + i);
    return notes;
}

inline std::vector<TransferTrack> bspDestinationTracks(const std::vector<int>& notes = standardDrumNotes())
{
    return bspTransferTracks(bsp::previewDrum(0, bspDrumMap(notes)));
}

// DRUM pattern 3 (slot 2) of a BeatStep Pro: Drum 1 on the beats, Drum 3 on two and four,
// Drum 7 on the offbeats.
inline TransferPattern bspDrumGroove()
{
    constexpr int slot = 2;
    auto draft = bsp::previewDrum(slot, bspDrumMap(standardDrumNotes()));
    std::vector<std::pair<juce::String, int>> values;
    const auto on = [&](int track, int step, int velocity)
    {
        values.emplace_back(BspProjectDraft::key(2, 105, slot, track, step), 127);
        values.emplace_back(BspProjectDraft::key(2, 106, slot, track, step), velocity);
        values.emplace_back(BspProjectDraft::key(2, 107, slot, track, step), 50);
    };
    for (int step = 1; step <= 16; step += 4)
        on(1, step, 110);
    on(3, 5, 100);
    on(3, 13, 100);
    for (int step = 3; step <= 16; step += 4)
        on(7, step, 80);
    (void)applyBspEdits(draft, values);
    auto pattern = transferFromBsp(draft, slot);
    pattern.name = "Pattern 3";
    return pattern;
}

// A Live clip of one bar: kick (36), snare (38), closed hat (42) and a ride (51).
inline TransferPattern liveClipGroove()
{
    const auto data = juce::JSON::parse(R"({"name": "Drums 4", "duration": 4, "notes": [)"
                                        R"([36, 0, 0.25, 110], [42, 0, 0.25, 80], [42, 0.5, 0.25, 80],)"
                                        R"([38, 1, 0.25, 100], [42, 1.5, 0.25, 80], [36, 2, 0.25, 110],)"
                                        R"([42, 2.5, 0.25, 80], [38, 3, 0.25, 100], [51, 3.5, 0.5, 70]]})");
    return transferFromLive(data);
}

// Every step of a 64-step pattern on all 12 Rytm tracks: 768 hits over 16 quarter notes.
inline TransferPattern fullRytmPattern()
{
    TransferPattern pattern;
    pattern.name = "H16";
    pattern.length = 16.0;
    pattern.tracks = rytmTransferTracks();
    for (int track = 0; track < 12; ++track)
        for (int step = 0; step < 64; ++step)
            pattern.notes.push_back({track, step * 0.25, 0.25, step % 4 == 0 ? 120 : 90, -1});
    return pattern;
}

// The destination tracks of a new Live clip: one per MIDI note.
inline std::vector<TransferTrack> liveNoteTracks()
{
    std::vector<TransferTrack> tracks;
    for (int n = 0; n < 128; ++n)
        tracks.push_back({"live-note-" + juce::String(n), "MIDI note " + juce::String(n), n, {}});
    return tracks;
}

// A "drum_maps" reply's data: a rack without a snapshot (never offered), then two usable racks
// on two Live tracks.
inline juce::var drumMapsData()
{
    return juce::JSON::parse(
        R"({"kits": [)"
        R"({"id": "rack-0", "name": "Stale Kit", "track": "t0", "track_name": "Old", "snapshot": "",)"
        R"( "input_type": "BSP", "monitoring": 0, "armed": false, "pads": [{"note": 36, "name": "Kick"}]},)"
        R"({"id": "rack-1", "name": "808 Core Kit", "track": "t1", "track_name": "Drums", "snapshot": "s1",)"
        R"( "input_type": "All Ins", "monitoring": 1, "armed": false, "pads": [)"
        R"({"note": 36, "name": "Kick 808"}, {"note": 37, "name": "Side Stick"}, {"note": 38, "name": "Snare 808"},)"
        R"({"note": 39, "name": "Clap"}, {"note": 42, "name": "Closed Hat"}, {"note": 46, "name": "Hi-Hat Open"}]},)"
        R"({"id": "rack-2", "name": "Tape Kit", "track": "t2", "track_name": "Beat Bus", "snapshot": "s2",)"
        R"( "input_type": "BSP", "monitoring": 0, "armed": false, "pads": [)"
        R"({"note": 36, "name": "Bass Drum"}, {"note": 38, "name": "Snare Rim"}, {"note": 42, "name": "Shaker"},)"
        R"({"note": 43, "name": "Low Tom"}]}]})");
}

// What the preview-and-copy function of a window was asked.
struct CopyCalls
{
    int previews = 0;
    int lastPreviewSlot = -2;
    std::vector<int> lastPreviewMapping;
    std::vector<std::pair<int, std::vector<int>>> applied; // (slot, mapping) of each copy

    void record(int slot, const std::vector<int>& mapping, bool apply)
    {
        if (apply)
        {
            applied.emplace_back(slot, mapping);
            return;
        }
        ++previews;
        lastPreviewSlot = slot;
        lastPreviewMapping = mapping;
    }
};

// The report of a copy into a Rytm slot, on a template with a one-bar rest.
inline PatternCopyView::PreviewOrCopy rytmPreview(TransferPattern pattern, std::shared_ptr<CopyCalls> calls)
{
    return [pattern = std::move(pattern), calls](int slot, const std::vector<int>& mapping, bool apply)
    {
        const auto result = transferToRytm(pattern, emptyPattern(31), mapping);
        calls->record(slot, mapping, apply);
        return result.report.text() + "\nUse Write Rytm to send with backup and verification.";
    };
}

// The report of a copy into a BeatStep Pro DRUM slot on the standard drum MIDI map; such a slot
// is only written by the device copy.
inline PatternCopyView::PreviewOrCopy bspPreview(TransferPattern pattern, std::shared_ptr<CopyCalls> calls)
{
    return [pattern = std::move(pattern), calls](int slot, const std::vector<int>& mapping, bool apply)
    {
        if (apply)
            throw std::runtime_error("Use Copy to BSP to write and verify this pattern.");
        const auto result =
            transferToBsp(pattern, bsp::previewDrum(slot, bspDrumMap(standardDrumNotes())), slot, mapping);
        calls->record(slot, mapping, false);
        return result.report.text() + "\nCopy to BSP replaces this saved Project 1 drum slot with automatic backup "
                                      "and verification, then adds its cue.";
    };
}

// The report of a new Live clip: each mapped track sounds its destination note.
inline PatternCopyView::PreviewOrCopy livePreview(TransferPattern pattern, std::shared_ptr<CopyCalls> calls)
{
    return [pattern = std::move(pattern), calls](int slot, const std::vector<int>& mapping, bool apply)
    {
        if (mapping.size() != pattern.tracks.size())
            throw std::runtime_error("Incomplete MIDI note mapping.");
        auto copy = pattern;
        for (size_t i = 0; i < mapping.size(); ++i)
        {
            if (mapping[i] > 127)
                throw std::runtime_error("Invalid MIDI note mapping.");
            if (mapping[i] >= 0)
                copy.tracks[i].note = mapping[i];
        }
        TransferReport report;
        report.warnings = pattern.warnings;
        copy.notes.clear();
        for (auto note : pattern.notes)
        {
            if (mapping[static_cast<size_t>(note.track)] < 0)
            {
                ++report.skipped;
                continue;
            }
            note.pitch = copy.tracks[static_cast<size_t>(note.track)].note;
            copy.notes.push_back(note);
            ++report.copied;
        }
        (void)transferToLive(copy);
        calls->record(slot, mapping, apply);
        return report.text() + "\nCreates a new Arrangement MIDI clip at the same bar. Existing clips are protected. "
                               "Live Undo is available.";
    };
}

// The copy window from the BeatStep Pro DRUM groove to lane 1's Rytm at bar 17, its drum kit
// chosen from Live's racks.
inline std::unique_ptr<PatternCopyView> bspDrumToRytmView(std::shared_ptr<CopyCalls> calls)
{
    auto pattern = bspDrumGroove();
    auto view = std::make_unique<PatternCopyView>(pattern, rytmTransferTracks(), "Lane 1 / Elektron Analog Rytm",
                                                  "Cue at bar 17.00", 128, 18, rytmPreview(pattern, calls));
    view->setKitChoices(liveDrumKitChoices(pattern.tracks, drumMapsData()), 0,
                        "Live pad names determine sound roles for a selected Drum Rack. External hardware uses its "
                        "BSP MIDI map. Unmatched pads remain included for review.",
                        true);
    return view;
}

} // namespace kestrova::tamberlin::test
