// clang-format off
#if defined(QUILLMARCH_WINDOW_CODE)
#error "engine/timing/CueScheduler.h is the engine's inside; windows reach a lane through LaneStatus, LaneCommands and its role objects"
#endif
// clang-format on

#pragma once

#include "engine/timing/BlockContext.h"
#include "engine/timing/TimingTypes.h"

#include <optional>

namespace kestrova::tamberlin
{

// Places one manual cue on the next bar boundary of the host timeline: the Program Change
// goes out `lead` quarter notes before that bar. Audio thread only; never allocates or throws.
struct CueScheduler
{
    BlockFollower follower;
    std::optional<double> previousBarLength; // the meter of the last block it could place a cue in
    std::optional<Cue> pending;
    std::optional<double> target;
    CueStatus status = CueStatus::noRequest;

    std::optional<ScheduledMIDI> process(const BlockContext& block, std::optional<Cue> request) noexcept;
};

} // namespace kestrova::tamberlin
