#pragma once

#include "engine/lane/ClockGroupRun.h"
#include "engine/lane/ClockGroups.h"
#include "engine/lane/DirectMidiOutput.h"
#include "transfer/bsp/BspPortLease.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace kestrova::tamberlin
{
namespace test
{
struct EngineHooks;
}

// How one lane reaches its instrument: through the host (lane 1's MIDI bus, or the lane port of
// lanes 2 to 8, a virtual output a host track takes as its input) or directly through its
// hardware port, with the output id the user chose and, for a clock group's owner, the claim on
// that output within the process. It also holds the lane's clock-group membership and, for an
// owner, the group's clock, which sends on the owner's hardware port.
//
// Each port owns a thread; both are stopped and joined when the routing goes, before the claim on
// the output is given up, so another group can never open the device while this one still sends
// its last Stop.
class LaneRouting
{
public:
    // Both ports read their due times on clock, which must outlive the routing.
    LaneRouting(DirectMidiOutput::Opener laneOpener, DirectMidiOutput::Opener hardwareOpener,
                const MillisecondClock& clock = MillisecondClock::counter());
    ~LaneRouting();

    // Chooses the route for a lane of that profile that owns its clock group or is in none
    // (message thread). direct is the request as the lane's profile takes it (a definition may
    // overrule it); outputId is kept whatever happens to it; present says whether the lane is in
    // use, as only a lane in use holds a hardware output.
    void route(int profileIndex, bool direct, const juce::String& outputId, bool present);
    // A clock-group member sends on its owner's port: it holds neither a claim nor a port of its
    // own, is routed directly and keeps the id it was saved with (message thread).
    void followGroupOwner(const juce::String& outputId);

    // Lanes 2 to 8: the lane port, a virtual output of that name (message thread).
    void openLanePort(const juce::String& name);
    // Closes both ports and waits for their threads to end, unless they are held (below); the lane
    // port keeps its name (message thread).
    void closePorts();
    // Closes the hardware port after dropping what it has queued and stopping the instrument,
    // waits for its thread to end, and gives up the claim (message thread).
    void closeHardwarePort();
    // The two steps of ending both ports' threads for good, for an owner that ends many lanes'
    // threads together: tell them to end, then wait for them (message thread).
    void signalPortThreadsToEnd() noexcept;
    void joinPortThreads();
    // Both ports keep their threads through a close until the release, which tells the thread of
    // each port closed then to end; joinPortThreads waits for them (message thread).
    void holdPortThreads() noexcept;
    void releasePortThreads() noexcept;
    // Gives up the claim on the hardware output, if any (message thread).
    void releaseClaim();

    // The last output id a route was chosen with (any thread but the audio thread; locks).
    juce::String outputId() const;
    // The lane port's name, empty before it was first opened (message thread).
    juce::String lanePortName() const { return portName; }
    // The claim on the group's output within the process (message thread).
    const BspPortLease& lease() const noexcept { return bspLease; }

    // Any thread.
    bool direct() const noexcept { return routedDirect.load(); }
    bool outputElsewhere() const noexcept { return outputClaimedElsewhere.load(); }

    // The ports. The audio thread sends through them and stops and cancels on them; which port
    // each one opens is chosen only by the operations above.
    DirectMidiOutput& lanePort() noexcept { return *laneOutput; }
    const DirectMidiOutput& lanePort() const noexcept { return *laneOutput; }
    DirectMidiOutput& hardwarePort() noexcept { return *hardwareOutput; }
    const DirectMidiOutput& hardwarePort() const noexcept { return *hardwareOutput; }

    // When the last cue sent while the host stood is due on the high-resolution millisecond
    // clock, -1 for none: the opening cue a Start must not overtake (audio thread).
    double lastDirectDue() const noexcept { return lastDirectDueMs.load(); }
    void setLastDirectDue(double dueMs) noexcept { lastDirectDueMs.store(dueMs); }

    // The lane's clock group, 0 for none, and the group's pattern link (BspLinkMode); any thread.
    int groupId() const noexcept { return group.load(); }
    void setGroupId(int id) noexcept { group.store(id); }
    int patternLink() const noexcept { return bspPatternLink.load(); }
    void setPatternLink(int mode) noexcept { bspPatternLink.store(mode); }

    // Makes the group's clock and event arrays unless the lane has them: only a lane that has
    // taken an owner's profile does (message thread; allocates).
    void provideClockGroup() { groupRun.provide(); }
    bool hasClockGroup() const noexcept { return groupRun.state() != nullptr; }
    // Puts the group's clock back to its start and lifts a block of it (audio thread).
    void resetClockGroup() noexcept;
    // Runs one block of the group this lane owns and sends its Clock, Start, Stop and Program
    // Changes on the hardware port (audio thread; needs hasClockGroup). An output claimed
    // elsewhere, a port that is not ready, a transfer on the device or a refused block keeps the
    // clock from running; a refused message stops the transport and keeps the clock stopped while
    // the host plays on.
    ClockGroupOutcome runClockGroup(const ClockGroupBlock& block) noexcept;

    LaneRouting(const LaneRouting&) = delete;
    LaneRouting& operator=(const LaneRouting&) = delete;

private:
    // Changes the output id as only a device's own events could while a transfer runs.
    friend struct test::EngineHooks;

    mutable juce::CriticalSection outputIdLock; // guards midiOutputId
    juce::String midiOutputId;
    juce::String portName;
    BspPortLease bspLease;
    std::atomic<bool> routedDirect{false};
    std::atomic<bool> outputClaimedElsewhere{false};
    std::atomic<double> lastDirectDueMs{-1.0};
    std::atomic<int> group{0};
    std::atomic<int> bspPatternLink{0};
    ClockGroupRun groupRun;
    std::atomic<bool> clockGroupBlocked{false};

    // Made with the routing and destroyed first by its destructor, so their threads are joined
    // while everything above still exists; never empty in between.
    std::optional<DirectMidiOutput> laneOutput;
    std::optional<DirectMidiOutput> hardwareOutput;
};

} // namespace kestrova::tamberlin
