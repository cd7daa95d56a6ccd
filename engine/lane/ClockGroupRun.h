#pragma once

#include "engine/timing/BspClock.h"
#include "engine/timing/TimingTypes.h"

#include <array>
#include <atomic>
#include <memory>

namespace kestrova::tamberlin
{

// What the group pass of one clock group works in: the group's clock, its parts' timelines and
// the events of one block. About 180 KB, so only a lane that owns a group has one.
struct ClockGroupState
{
    BspClock clock;
    std::array<BspPatternLane, maxClockGroupParts> parts{};
    std::array<BspMIDI, clockGroupEventCapacity> events{};
};

// A lane's clock-group state, made on the message thread the first time the lane takes an
// owner's profile and kept until the lane goes away, so the audio thread never meets one being
// made or destroyed.
class ClockGroupRun
{
public:
    // Message thread; makes the state unless it exists. Allocates.
    void provide()
    {
        if (storage != nullptr)
            return;
        storage = std::make_unique<ClockGroupState>();
        published.store(storage.get(), std::memory_order_release);
    }

    // Any thread; null until provide ran.
    ClockGroupState* state() const noexcept { return published.load(std::memory_order_acquire); }

private:
    std::unique_ptr<ClockGroupState> storage;
    std::atomic<ClockGroupState*> published{nullptr};
};

} // namespace kestrova::tamberlin
