// A lane's own part of the lane set's operations, and the instrument of a lane. Message thread.

#include "engine/Lane.h"
#include "engine/LaneSupport.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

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
    juce::String masterId() const override { return {}; }
    double laneSampleRate() const noexcept override { return 48000.0; }
    int laneBlockSize() const noexcept override { return 512; }
    void logActivity(const juce::String&, const juce::String&, const Lane&) override {}
    void stateChanged() override {}
    void holdStateChanges() override {}
    void releaseStateChanges() override {}
};

// The saved state of a lane just constructed. It holds nothing of a master, a slot or the
// parameters' owner, so one lane of no set, saved the first time a reset needs it, gives it for
// every lane of the process.
const juce::MemoryBlock& blankLaneState()
{
    static const juce::MemoryBlock blank = []
    {
        NoNeighbours none;
        juce::MemoryBlock saved;
        Lane(none, nullptr).saveBinary(saved);
        return saved;
    }();
    return blank;
}
} // namespace

void Lane::resetToBlank()
{
    // Lane 1 comes back out of use, the others in use (their flag decides).
    const auto& blank = blankLaneState();
    restoreBinary(blank.getData(), blank.getSize(), !isPrimary());
}

void Lane::prepareForUse()
{
    prepare(neighbours.laneSampleRate(), neighbours.laneBlockSize());
}

void Lane::leaveUse(bool primary)
{
    if (primary)
    {
        routing.closeHardwarePort();
        report.transportStarted.store(false);
    }
    else
    {
        routing.releaseClaim();
        release(false);
        routing.closePorts();
    }
}

void Lane::signalThreadsToEnd() noexcept
{
    routing.signalPortThreadsToEnd();
    rytmTransfer().signalThreadToEnd();
    bspLaneData.transfer().signalThreadToEnd();
}

void Lane::joinThreads()
{
    routing.joinPortThreads();
    rytmTransfer().joinThread();
    bspLaneData.transfer().joinThread();
}

void Lane::routeAsBeforeRemoval()
{
    const bool directHardware = profileAt(profileIndex()).hardware() && routing.direct();
    if (clockGroupSize() == 0 && !directHardware)
        return;
    setRouting(true, bspOwner()->midiOutputId());
}

void Lane::joinBspGroup(int group, float channel)
{
    routing.setGroupId(group);
    routing.setPatternLink(static_cast<int>(BspLinkMode::off));
    setDelayedStart(true, 0);
    setParameterValue("channel", channel);
    publishSettings();
}

void Lane::joinDefinitionGroup(int group)
{
    routing.setGroupId(group);
    publishSettings();
}

void Lane::selectInstrument(int index)
{
    if (!selectableProfile(index))
        refuse("Unknown instrument.");
    const int current = profileIndex();
    if (index == current)
        return;
    if (clockGroupSize() > 0 && routing.groupId() >= 1)
        refuse("Remove the clock group before changing its instrument.");
    if (neighbours.playPosition() >= 0.0 || hostPlayPosition.load() >= 0.0 || rytmTransferBusy() ||
        !canChangeInstrument())
        refuse("Choose an instrument in a new empty lane while Live is stopped. Existing musical data stays "
               "unchanged.");

    {
        const juce::ScopedLock lock(instrumentLock);
        if (configurationNotes == Configuration::defaultNotes(current) ||
            configurationNotes == "External Overbridge/Live settings must be changed manually.")
            configurationNotes = Configuration::defaultNotes(index);
        instrumentDefinitionText.clear();
        instrumentDefinitionDigestText.clear();
        instrumentSlotIdsText.clear();
        instrumentSetupLines.clear();
        unresolvedProfileKey.clear();
        definitionProblemText.clear();
        unresolvedProperties.clear();
    }

    routing.releaseClaim();
    takeProfile(index);
    clockResetRequest.store(true);
    routing.hardwarePort().stopTransport();

    if (!isRytm(index))
    {
        const auto& profile = profileAt(index);
        const bool grouped = clockGroupSize() > 0;
        const bool direct = profile.transportOnly() || grouped;
        setRouting(direct, {});
        setDelayedStart(grouped, bspOwner()->rytmStartCueBar());
        setParameterValue("lead", 0.0f);
        setParameterValue("channel", 1.0f);
    }
    notifyHostOfStateChange();
}

} // namespace kestrova::tamberlin
