#pragma once

// A lane's engine settings as the audio thread reads them, and their hand-off from the message
// thread.

#include "instruments/InstrumentProfile.h"
#include "instruments/ProfileFacts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace kestrova::tamberlin
{

// A lane's engine settings: everything one audio block reads of what the message thread sets. The
// message thread publishes the whole set at once; a block takes it once, when it starts, and
// reads nothing else of these settings until it ends.
struct LaneSettings
{
    // The instrument.
    int profileIndex = 0;
    const InstrumentProfile* profile = &instrumentProfiles[0];
    ProfileKind kind = ProfileKind::cuedHardware;

    // The "channel" and "lead" parameters. A host may automate them from its own audio thread, so
    // the parameters themselves carry them across: the block reads both when it takes the
    // settings; a publication holds them as they stood then.
    int channel = 1;
    double lead = 1.0;

    // Routing and start: the lane's own settings, also inside a clock group.
    bool direct = false;       // sends to the lane's hardware port
    bool delayedStart = false; // waits for a Start cue
    int startBar = 0;          // the Start cue bar, 0 none
    int stopBar = 0;           // the song stop bar, 0 none

    // Enable state.
    bool enabled = true;
    bool solo = false;

    // The clock group.
    int group = 0;                   // the group id, 0 none
    int groupSize = 0;               // the parts of the profile's group, 0 when it joins none
    int groupPart = -1;              // the lane's part in it, -1 none
    bool ownsGroup = false;          // the lane runs its group's clock
    int groupFamily = noClockFamily; // see clockFamily

    bool hardware() const noexcept { return kind != ProfileKind::software; }
    bool transportOnly() const noexcept { return kind == ProfileKind::transportOnly; }
    bool bsp() const noexcept { return kind == ProfileKind::bspRow; }
    bool unresolved() const noexcept { return kind == ProfileKind::unresolved; }
    bool custom() const noexcept { return profile->custom != nullptr; }
    // Sends to the hardware port rather than to the host or the lane port.
    bool sendsDirect() const noexcept { return hardware() && direct; }
    // Runs in its clock group's pass rather than in a block of its own.
    bool inClockGroup() const noexcept { return groupSize > 0 && group > 0; }
    // Both lanes join clock groups, this lane's group id is above 0 and both lanes have the same
    // id and the same clock family.
    bool sharesClockGroupWith(const LaneSettings& other) const noexcept
    {
        return groupSize > 0 && other.groupSize > 0 && group > 0 && group == other.group &&
               groupFamily == other.groupFamily;
    }
};

static_assert(std::is_trivially_copyable_v<LaneSettings>, "the audio thread copies settings without allocating");

// Hands a lane's settings from the message thread to the audio thread through three buffers: the
// message thread fills the one it holds and swaps it into the middle; the audio thread swaps the
// middle for its own when the middle holds newer settings. Neither side locks or waits, and a take
// always finds the settings published last.
class LaneSettingsHandOff
{
public:
    // Message thread (one publisher at a time): makes the settings the ones the next take finds.
    void publish(const LaneSettings& settings) noexcept;
    // Message thread: the settings published last and how many publications there were.
    const LaneSettings& published() const noexcept { return latest; }
    uint64_t publishedGeneration() const noexcept { return generation; }

    // Audio thread: takes the settings published last, with the parameters' values as they stand
    // now, and returns them. They stay the audio thread's until its next take.
    const LaneSettings& take(int channel, double lead) noexcept;
    // Audio thread: the settings of the last take and the generation they were published in (0 for
    // the defaults before any publication).
    const LaneSettings& current() const noexcept { return slots[front].settings; }
    uint64_t currentGeneration() const noexcept { return slots[front].generation; }

private:
    struct Slot
    {
        LaneSettings settings;
        uint64_t generation = 0;
    };

    static constexpr uint8_t slotMask = 3;
    static constexpr uint8_t freshBit = 4; // the middle holds settings that no take has found

    std::array<Slot, 3> slots{};
    std::atomic<uint8_t> middle{1};
    uint8_t back = 2;  // the message thread's slot
    uint8_t front = 0; // the audio thread's slot
    uint64_t generation = 0;
    LaneSettings latest;
};

} // namespace kestrova::tamberlin
