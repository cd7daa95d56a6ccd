// clang-format off
#if defined(QUILLMARCH_WINDOW_CODE)
#error "engine/timing/SoftwarePatternClock.h is the engine's inside; windows reach a lane through LaneStatus, LaneCommands and its role objects"
#endif
// clang-format on

#pragma once

#include "engine/timing/BlockContext.h"
#include "engine/timing/TimingTypes.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace kestrova::tamberlin
{

// One note-off counter per (channel - 1) x 128 + note.
inline constexpr std::size_t softwareNoteSlots = 16 * 128;

// Conducts a note-pulse instrument: a pattern-select note at each cue position, the profile's
// Run note when the instrument should start and its Stop note when it should stop, with the
// note-offs of all of them carried across blocks. Audio thread only; never allocates, locks or
// throws.
struct SoftwarePatternClock
{
    // Filled at run time: a constant table as member initializer would be expanded into one
    // store per counter wherever a clock is made.
    SoftwarePatternClock() noexcept { pendingOff.fill(-1); }

    // Samples from the start of the next block until that note's note-off; -1 none.
    std::array<int, softwareNoteSlots> pendingOff;
    BlockFollower follower; // the blocks with usable timing it worked on
    int profile = -1;       // profile index of the last call
    int channel = 1;
    bool delayedStart = false;
    int startBar = 0;
    int lastSelected = -1; // the last slot whose select note was sent
    bool running = false;  // the Run note was sent and no Stop note since

    // What one block of the clock works from.
    struct Inputs
    {
        int profileIndex = 0; // 0 means no instrument
        int channel = 1;
        bool delayedStart = false;
        int startBar = 0;
        double barLength = 4.0;
        const Arrangement& arrangement;
        const BlockContext& block;
        int blockLength = 0;
        double sampleRate = 0.0;
        int sendNowSlot = -1; // -1 none
        int stopBar = 0;      // 0 none
    };

    // Writes notes sorted by (offset, seq) into out and returns how many.
    std::size_t process(const Inputs& in, std::span<SoftwareNote> out) noexcept;
};

} // namespace kestrova::tamberlin
