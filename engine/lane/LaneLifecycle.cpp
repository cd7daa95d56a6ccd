// The lane set's hands on one lane: the lane's parts of the set's operations and the monitor's
// error counts (its saved state is in engine/lane/LaneState.cpp).
// Message thread unless noted.

#include "engine/lane/LaneLifecycle.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneCount.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/LaneTexts.h"
#include "engine/lane/RytmPatternStore.h"

#include <algorithm>
#include <utility>

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
// The neighbours of a lane of no lane set: no other lane, no host, nothing logged.
class NoNeighbours final : public LaneNeighbours
{
public:
    // With no lane in use, the loops over the lanes skip every index and never follow the null
    // that laneAt() gives.
    bool laneInUse(int) const noexcept override { return false; }
    Lane* laneAt(int) noexcept override { return nullptr; }
    const Lane* laneAt(int) const noexcept override { return nullptr; }
    int laneIndexOf(const Lane&) const noexcept override { return -1; }
    // Negative means stopped; 0.0 would make the lane refuse commands as if Live played.
    double playPosition() const noexcept override { return -1.0; }
    bool hostRendersOffline() const noexcept override { return false; }
    juce::String masterId() const override { return {}; }
    double laneSampleRate() const noexcept override { return 48000.0; }
    int laneBlockSize() const noexcept override { return 512; }
    const MillisecondClock& laneClock() const noexcept override { return MillisecondClock::counter(); }
    void logActivity(const juce::String&, const juce::String&, const Lane&) override {}
    void stateChanged() override {}
    void holdStateChanges() override {}
    void releaseStateChanges() override {}
};
} // namespace

LaneLifecycle::LaneLifecycle(Parts laneParts, Hooks laneHooks) noexcept : parts(laneParts), hooks(std::move(laneHooks))
{
}

// Falls back to this lane's own lifecycle when the lane has no group.
const LaneLifecycle& LaneLifecycle::groupOwner() const noexcept
{
    return parts.lane.clockGroupSize() > 0 ? parts.lane.bspOwner()->lifecycle() : *this;
}

void LaneLifecycle::resetToBlank()
{
    // The saved state of a lane just constructed. It holds nothing of a master, a slot or the
    // parameters' owner, so one lane of no set, saved the first time a reset needs it, gives it
    // for every lane of the process.
    static const juce::MemoryBlock blank = []
    {
        // Declared before the lane that refers to it, so it outlives that lane, which is gone once
        // the save statement ends.
        NoNeighbours none;
        juce::MemoryBlock saved;
        Lane(none, nullptr).lifecycle().saveBinary(saved);
        return saved;
    }();
    // Lane 1 comes back out of use, the others in use (their flag decides).
    restoreBinary(blank.getData(), blank.getSize(), parts.neighbours.laneIndexOf(parts.lane) != 0);
}

// Lane 1 keeps its claim and only closes its hardware port; another lane gives up its claim and
// all its ports.
void LaneLifecycle::leaveUse(bool primary)
{
    if (primary)
    {
        parts.shared.routing.closeHardwarePort();
        parts.shared.report.transportStarted.store(false);
    }
    else
    {
        parts.shared.routing.releaseClaim();
        // Must come before the ports close, because the transport stop and the stop note go out
        // through them.
        release(false);
        parts.shared.routing.closePorts();
    }
}

// The transport stop is asked for on every lane. The stop note goes only to a lane port, so lane 1
// and hardware profiles get none.
void LaneLifecycle::release(bool primary)
{
    parts.shared.routing.hardwarePort().stopTransport();
    const auto& profile = profileAt(parts.lane.profileIndex());
    if (!primary && !profile.hardware())
        parts.shared.routing.lanePort().requestStopNote(
            static_cast<int>(parts.shared.channel->load(std::memory_order_relaxed)), profile.stopNote);
}

void LaneLifecycle::releaseOutputClaim()
{
    parts.shared.routing.releaseClaim();
}

void LaneLifecycle::routeAsBeforeRemoval()
{
    // An ungrouped lane has something to restore only when it is a hardware profile with direct
    // routing.
    const bool directHardware = profileAt(parts.lane.profileIndex()).hardware() && parts.shared.routing.direct();
    if (parts.lane.clockGroupSize() == 0 && !directHardware)
        return;
    // A group part's routing call is forwarded to its owner, so the owner's present output id is
    // passed; the part's own id would replace it.
    parts.lane.setRouting(true, groupOwner().parts.shared.routing.outputId());
}

// Only signals, without waiting. Signalling every thread before joinThreads() lets them end side
// by side, so the wait is not the sum of all.
void LaneLifecycle::signalThreadsToEnd() noexcept
{
    parts.shared.routing.signalPortThreadsToEnd();
    parts.store.rytmTransfer().signalThreadToEnd();
    parts.bsp.signalThreadToEnd();
}

void LaneLifecycle::joinThreads()
{
    parts.shared.routing.joinPortThreads();
    parts.store.rytmTransfer().joinThread();
    parts.bsp.joinThread();
}

void LaneLifecycle::holdPortThreads() noexcept
{
    parts.shared.routing.holdPortThreads();
}

void LaneLifecycle::releasePortThreads() noexcept
{
    parts.shared.routing.releasePortThreads();
}

void LaneLifecycle::joinPortThreads()
{
    parts.shared.routing.joinPortThreads();
}

void LaneLifecycle::setUpDefinitionPart(const InstrumentDefinition& definition, size_t part, int firstPartProfile)
{
    jassert(!definition.parts.empty() && !definition.playback.empty());
    const auto& entry = definition.playback.front();
    // A part past the end takes the last one: part 5 of a definition with 3 parts gives index 2.
    // This needs a non-empty list, as size 0 minus 1 would wrap round.
    const auto& defined = definition.parts[std::min(part, definition.parts.size() - 1)];
    parts.texts.setUpDefinitionPart(definition, part, firstPartProfile);
    setParameterValue(parts.lane.parameterState(), "channel", static_cast<float>(defined.defaultChannel));
    // The lead comes from the first playback entry and is the same for every part, while the
    // channel is the part's own.
    setParameterValue(parts.lane.parameterState(), "lead", static_cast<float>(entry.lead));
}

void LaneLifecycle::openLanePort(int laneNumber)
{
    // Numbers count from 1 here, so the lane at index 1 is number 2. Lane 1 plays on the plug-in's
    // output and has no such port.
    jassert(laneNumber >= 2 && laneNumber <= laneCount);
    parts.shared.routing.openLanePort("Quillmarch " + parts.neighbours.masterId() + " Lane " +
                                      juce::String(laneNumber));
}

void LaneLifecycle::joinBspGroup(int group, float channel)
{
    // The group id comes first, because setDelayedStart() finds the group's owner by it.
    parts.shared.routing.setGroupId(group);
    parts.shared.routing.setPatternLink(static_cast<int>(BspLinkMode::off));
    // Acts on the owner when one is found, so a joining part also sets the owner's Start bar to 0.
    parts.lane.setDelayedStart(true, 0);
    setParameterValue(parts.lane.parameterState(), "channel", channel);
    // setDelayedStart() publishes only the lane it ends at, so this lane's settings are published
    // here.
    hooks.publishSettings();
}

// Sets the membership alone; link, delayed start and channel stay as they are.
void LaneLifecycle::joinDefinitionGroup(int group)
{
    parts.shared.routing.setGroupId(group);
    hooks.publishSettings();
}

LaneMidiErrorCounts LaneLifecycle::takeMidiErrorCounts() noexcept
{
    LaneMidiErrorCounts counts{};
    // Reads and clears each count in one step, so an error counted meanwhile lands in this reading
    // or the next and is not lost.
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = parts.shared.midiErrors[i].exchange(0);
    return counts;
}

void LaneLifecycle::clearMidiErrorCounts() noexcept
{
    for (auto& count : parts.shared.midiErrors)
        count.store(0);
}

} // namespace kestrova::tamberlin
