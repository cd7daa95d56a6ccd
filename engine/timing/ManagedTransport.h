#pragma once

#include "engine/timing/ArrangementClock.h"
#include "engine/timing/BlockContext.h"
#include "engine/timing/TimingTypes.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <span>

namespace kestrova::tamberlin
{

// Owns an instrument's transport: while the host plays it sends MIDI Clock at 24 pulses per
// quarter note on the host's beat grid, a Start at the start position, a Stop at the song stop
// position, when the host stops or jumps and when it is switched off. Before the Start it sends
// the opening Program Change (the last cue at or before the start point); later cues follow
// `lead` quarter notes ahead through an internal arrangement clock. Exactly one Clock goes out per
// 1/24 quarter note travelled: a block that continues the previous one carries on from the last
// tick sent, so a tempo change at a block seam neither loses nor repeats a pulse. Audio thread
// only; never allocates, locks or throws.
struct ManagedTransport
{
    bool active = false;
    bool started = false;  // a Start went out and no Stop since
    bool finished = false; // the stop position was reached; no new Start until the host is before it
    double startPosition = 0.0;
    double stopPosition = std::numeric_limits<double>::infinity();
    int openingWord = -1; // program | channel << 7 of the last opening Program Change, -1 none
    bool playing = false; // the last block it worked on played
    BlockFollower follower;
    ArrangementClock programClock;

    // What one block of the transport works from.
    struct Inputs
    {
        bool active = false;
        double startPosition = -1.0; // below 0: no start
        double stopPosition = -1.0;  // negative or not finite: none
        const Arrangement& arrangement;
        const BlockContext& block;
        int channel = 1;
        double lead = 0.0;
    };

    // Writes events sorted by (offset, kind) into out and returns how many.
    std::size_t process(const Inputs& in, std::span<TransportMIDI> out) noexcept;

private:
    // The index of the first tick (at k / 24 quarter notes) that the last playing block left to
    // its successor. A continuing block starts its Clocks there; any other block reckons them from
    // its own position. Empty while it is not playing, and after a jump or a stop.
    std::optional<double> nextClockTick;
};

} // namespace kestrova::tamberlin
