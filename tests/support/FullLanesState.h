#pragma once

// The saved state of a master whose eight lanes are full: 256 cues each, a grid draft for each
// of the 128 slots, a timing record for each slot, and Analog Rytm dumps (a confirmed and an
// edited dump, about 15 KB each) for the first `natives` slots of each lane.

#include "engine/timing/TimingTypes.h"
#include "tests/tools/SongState.h"

#include <vector>

namespace kestrova::tamberlin::test
{

inline SongLane fullSongLane(int lane, int natives)
{
    SongLane song;
    for (int cue = 0; cue < 256; ++cue)
        song.arrangement << juce::String(cue * 4) << " " << slotLabel((cue + lane) % 128) << "\n";
    song.channel = lane + 1;
    for (int slot = 0; slot < 128; ++slot)
    {
        juce::String steps;
        for (int step = 0; step < 768; ++step)
            steps << juce::String::charToString(static_cast<juce::juce_wchar>('0' + (step + slot + lane) % 3));
        song.drafts.push_back({slot, steps});
        song.library.push_back({slot, juce::String(16 + slot % 48), 16 + slot % 48, 1, 2, 0});
    }
    for (int slot = 0; slot < natives; ++slot)
        song.natives.push_back({slot, songPatternDump(slot, static_cast<uint8_t>(slot + lane)),
                                songPatternDump(slot, static_cast<uint8_t>(slot + lane + 1))});
    return song;
}

inline juce::MemoryBlock fullLanesState(int natives)
{
    std::vector<SongLane> secondary;
    for (int lane = 1; lane < 8; ++lane)
        secondary.push_back(fullSongLane(lane, natives));
    return songPluginState(fullSongLane(0, natives), secondary, "benchmark-state");
}

} // namespace kestrova::tamberlin::test
