#pragma once

#include "engine/timing/BlockContext.h"
#include "engine/timing/BspClock.h"
#include "engine/timing/TimingTypes.h"
#include "instruments/InstrumentProfile.h"
#include "instruments/ProfileFacts.h"

#include <array>
#include <optional>
#include <span>

namespace kestrova::tamberlin
{

// One lane of a clock group as the group pass hands it to the group's owner for one block.
struct ClockGroupPart
{
    const Arrangement* arrangement = nullptr; // the lane's arrangement for this block
    const InstrumentProfile* profile = nullptr;
    int channel = 1;
    bool mayPlay = false; // the lane may play now (it is enabled and not silenced by a solo)
};

// What the owner's clock works from in one block. parts holds one entry per part of the group,
// in part order; an entry without a lane has no arrangement.
struct ClockGroupBlock
{
    std::span<const ClockGroupPart> parts;
    bool complete = false;       // every part is present exactly once and the group has an id
    bool resetClock = false;     // the owner's clocks were asked to start over
    bool transferBusy = false;   // a pattern transfer holds the group's device
    double startPosition = 0.0;  // below 0: never start
    double stopPosition = -1.0;  // below 0: none
    const BlockContext& context; // the callback's transport, moment and offline rendering
    double sampleRate = 48000.0;
};

// What one block of a group's clock sent, for the parts' reports.
struct ClockGroupOutcome
{
    // Program Changes queued for each part, and the last one's slot | channel << 7.
    std::array<int, maxClockGroupParts> cuesSent{};
    std::array<int, maxClockGroupParts> lastCue{};
    // A message the owner's port refused (DirectMidiOutput::EnqueueResult) and the part it was
    // for, -1 for the group's own Clock, Start or Stop; the block's sending stopped there.
    struct Refusal
    {
        int part = -1;
        int enqueueResult = 0;
    };
    std::optional<Refusal> refusal;
    bool transportStarted = false;
};

} // namespace kestrova::tamberlin
