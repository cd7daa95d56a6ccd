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

namespace
{
// The neighbours of a lane of no lane set: no other lane, no host, nothing logged.
class NoNeighbours final : public LaneNeighbours
{
public:
    bool laneInUse(int) const noexcept override { return false; }
    Lane* laneAt(int) noexcept override { return nullptr; }
    const Lane* laneAt(int) const noexcept override { return nullptr; }
    int laneIndexOf(const Lane&) const noexcept override { return -1; }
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

LaneLifecycle::LaneLifecycle(Parts parts, Hooks laneHooks) noexcept
    : lane(parts.lane), neighbours(parts.neighbours), shared(parts.shared), switches(parts.switches),
      texts(parts.texts), arrangement(parts.arrangement), store(parts.store), discovery(parts.discovery),
      bsp(parts.bsp), hooks(std::move(laneHooks))
{
}

const LaneLifecycle& LaneLifecycle::groupOwner() const noexcept
{
    return lane.clockGroupSize() > 0 ? lane.bspOwner()->lifecycle() : *this;
}

void LaneLifecycle::setParameterValue(const char* parameterId, float value)
{
    if (auto* parameter = lane.parameterState().getParameter(parameterId))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void LaneLifecycle::resetToBlank()
{
    // The saved state of a lane just constructed. It holds nothing of a master, a slot or the
    // parameters' owner, so one lane of no set, saved the first time a reset needs it, gives it
    // for every lane of the process.
    static const juce::MemoryBlock blank = []
    {
        NoNeighbours none;
        juce::MemoryBlock saved;
        Lane(none, nullptr).lifecycle().saveBinary(saved);
        return saved;
    }();
    // Lane 1 comes back out of use, the others in use (their flag decides).
    restoreBinary(blank.getData(), blank.getSize(), neighbours.laneIndexOf(lane) != 0);
}

void LaneLifecycle::leaveUse(bool primary)
{
    if (primary)
    {
        shared.routing.closeHardwarePort();
        shared.report.transportStarted.store(false);
    }
    else
    {
        shared.routing.releaseClaim();
        release(false);
        shared.routing.closePorts();
    }
}

void LaneLifecycle::release(bool primary)
{
    shared.routing.hardwarePort().stopTransport();
    const auto& profile = profileAt(lane.profileIndex());
    if (!primary && !profile.hardware())
        shared.routing.lanePort().requestStopNote(static_cast<int>(shared.channel->load(std::memory_order_relaxed)),
                                                  profile.stopNote);
}

void LaneLifecycle::releaseOutputClaim()
{
    shared.routing.releaseClaim();
}

void LaneLifecycle::routeAsBeforeRemoval()
{
    const bool directHardware = profileAt(lane.profileIndex()).hardware() && shared.routing.direct();
    if (lane.clockGroupSize() == 0 && !directHardware)
        return;
    lane.setRouting(true, groupOwner().shared.routing.outputId());
}

void LaneLifecycle::signalThreadsToEnd() noexcept
{
    shared.routing.signalPortThreadsToEnd();
    store.rytmTransfer().signalThreadToEnd();
    bsp.signalThreadToEnd();
}

void LaneLifecycle::joinThreads()
{
    shared.routing.joinPortThreads();
    store.rytmTransfer().joinThread();
    bsp.joinThread();
}

void LaneLifecycle::holdPortThreads() noexcept
{
    shared.routing.holdPortThreads();
}

void LaneLifecycle::releasePortThreads() noexcept
{
    shared.routing.releasePortThreads();
}

void LaneLifecycle::joinPortThreads()
{
    shared.routing.joinPortThreads();
}

void LaneLifecycle::setUpDefinitionPart(const InstrumentDefinition& definition, size_t part, int firstPartProfile)
{
    jassert(!definition.parts.empty() && !definition.playback.empty());
    const auto& entry = definition.playback.front();
    const auto& defined = definition.parts[std::min(part, definition.parts.size() - 1)];
    texts.setUpDefinitionPart(definition, part, firstPartProfile);
    setParameterValue("channel", static_cast<float>(defined.defaultChannel));
    setParameterValue("lead", static_cast<float>(entry.lead));
}

void LaneLifecycle::openLanePort(int laneNumber)
{
    jassert(laneNumber >= 2 && laneNumber <= laneCount);
    shared.routing.openLanePort("Quillmarch " + neighbours.masterId() + " Lane " + juce::String(laneNumber));
}

void LaneLifecycle::joinBspGroup(int group, float channel)
{
    shared.routing.setGroupId(group);
    shared.routing.setPatternLink(static_cast<int>(BspLinkMode::off));
    lane.setDelayedStart(true, 0);
    setParameterValue("channel", channel);
    hooks.publishSettings();
}

void LaneLifecycle::joinDefinitionGroup(int group)
{
    shared.routing.setGroupId(group);
    hooks.publishSettings();
}

LaneMidiErrorCounts LaneLifecycle::takeMidiErrorCounts() noexcept
{
    LaneMidiErrorCounts counts{};
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = shared.midiErrors[i].exchange(0);
    return counts;
}

void LaneLifecycle::clearMidiErrorCounts() noexcept
{
    for (auto& count : shared.midiErrors)
        count.store(0);
}

} // namespace kestrova::tamberlin
