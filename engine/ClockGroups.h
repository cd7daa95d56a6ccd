#pragma once

#include "engine/BspClock.h"
#include "engine/TimingTypes.h"
#include "instruments/InstrumentProfile.h"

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
    bool complete = false;      // every part is present exactly once and the group has an id
    bool resetClock = false;    // the owner's clocks were asked to start over
    bool transferBusy = false;  // a pattern transfer holds the group's device
    double startPosition = 0.0; // below 0: never start
    double stopPosition = -1.0; // below 0: none
    std::optional<TransportBlock> transport;
    bool offline = false;
    double nowMs = 0.0;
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

// The profile facts that make lanes a clock group, which the master's clock-group pass runs from
// the group's owner lane after the lanes' own blocks.
class ClockGroups
{
public:
    // Profile facts (any thread): how many parts the profile's group has (3 for a BeatStep Pro
    // row, a multi-part definition's part count, else 0); whether a lane of that profile runs
    // its group; the profile's part in its group (-1 for none); whether lanes of the two profiles
    // can be in one group (all BeatStep Pro rows, or all parts of one definition); and whether a
    // group of that profile can link its patterns in mode (BspLinkMode, 0 to 2).
    static int sizeOf(int profileIndex) noexcept;
    static bool owns(int profileIndex) noexcept;
    static int partOf(int profileIndex) noexcept;
    static bool sameKind(int profileIndex, int otherProfileIndex) noexcept;
    static bool supportsLink(int profileIndex, int mode) noexcept;
};

} // namespace kestrova::tamberlin
