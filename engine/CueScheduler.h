#pragma once

#include "engine/TimingTypes.h"

#include <optional>

namespace kestrova::tamberlin
{

// Places one manual cue on the next bar boundary of the host timeline: the Program Change
// goes out `lead` quarter notes before that bar. Audio thread only; never allocates or throws.
struct CueScheduler
{
    std::optional<TransportBlock> previous;
    std::optional<Cue> pending;
    std::optional<double> target;
    CueStatus status = CueStatus::noRequest;

    std::optional<ScheduledMIDI> process(std::optional<TransportBlock> transport, std::optional<Cue> request) noexcept;
};

} // namespace kestrova::tamberlin
