#pragma once

#include "engine/timing/BlockContext.h"
#include "engine/timing/ManagedTransport.h"
#include "engine/timing/TimingTypes.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace kestrova::tamberlin
{

inline constexpr std::size_t maxClockGroupParts = 8;
inline constexpr std::size_t clockGroupEventCapacity = 4096;

// Result codes of buildBspLinkedPlan.
enum BspPlanResult : int
{
    bspPlanLinked = 0,
    bspPlanInvalid = 1,             // a part, its cues or the mode is not valid
    bspPlanRelativeWithoutBase = 2, // relative link without a cue in every part at the first position
    bspPlanConflict = 3,            // two cues at one position that disagree
    bspPlanTooManyPositions = 4     // more than 256 linked positions
};

// Merges the song timelines of a clock group's parts by the link mode, so that a cue in one part
// can switch all parts together. parts and out must have the same size (1 to 8) and must not
// overlap. A pure function; safe on any thread, never allocates.
int buildBspLinkedPlan(std::span<const BspPatternLane> parts, BspLinkMode mode, std::span<BspPatternLane> out) noexcept;

// The clock of a clock group: one managed transport for Clock, Start and Stop on the shared
// port (one Clock per 1/24 quarter note travelled, tempo changes included, as that transport
// carries its ticks on from block to block), plus each part's Program Changes on its own channel
// at the cue positions. Audio thread only; never allocates, locks or throws.
struct BspClock
{
    ManagedTransport transport;
    std::array<TransportMIDI, clockGroupEventCapacity> events{};
    BlockFollower follower;
    bool blocked = false; // the plan, the tick limit or the output span refused this block
    std::array<BspPatternLane, maxClockGroupParts> plan{};

    // What one block of the group's clock works from.
    struct Inputs
    {
        bool run = false;
        double startPosition = -1.0;           // below 0: never start
        double stopPosition = -1.0;            // below 0: none
        std::span<const BspPatternLane> parts; // the first eight at most are used
        const BlockContext& block;
        BspLinkMode mode = BspLinkMode::off;
    };

    // Writes events sorted by (offset, kind, channel) into out and returns how many; a blocked
    // block gives a single Stop at offset 0.
    std::size_t process(const Inputs& in, std::span<BspMIDI> out) noexcept;
};

} // namespace kestrova::tamberlin
