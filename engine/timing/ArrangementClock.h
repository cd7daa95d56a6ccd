#pragma once

#include "engine/timing/BlockContext.h"
#include "engine/timing/TimingTypes.h"

#include <cstddef>
#include <optional>
#include <span>

namespace kestrova::tamberlin
{

// Plays a lane's song timeline: every cue whose send moment (position minus lead) falls into
// the block becomes a Program Change at its exact sample. Primes the first cue's program while
// the host stands at the song start. Audio thread only; never allocates or throws.
struct ArrangementClock
{
    BlockFollower follower;
    bool playing = false; // the last block it worked on played
    std::optional<Cue> primed;
    // Where the search for the block's first cue starts: the cue it found in the block before.
    std::size_t searchHint = 0;

    // Writes events in ascending sample offset into out and returns how many.
    std::size_t process(const Arrangement& arrangement, const BlockContext& block, int channel, double lead,
                        std::span<ScheduledMIDI> out, bool allowZeroLead) noexcept;
};

} // namespace kestrova::tamberlin
