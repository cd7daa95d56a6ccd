// A lane's own part of the lane set's operations, and the instrument of a lane. Message thread.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

void Lane::leaveUse(bool primary)
{
    if (primary)
    {
        shared->routing.closeHardwarePort();
        shared->report.transportStarted.store(false);
    }
    else
    {
        shared->routing.releaseClaim();
        release(false);
        shared->routing.closePorts();
    }
}

void Lane::release(bool primary)
{
    shared->routing.hardwarePort().stopTransport();
    const auto& profile = profileAt(profileIndex());
    if (!primary && !profile.hardware())
        shared->routing.lanePort().requestStopNote(channelParameter(), profile.stopNote);
}

void Lane::signalThreadsToEnd() noexcept
{
    shared->routing.signalPortThreadsToEnd();
    rytmTransfer().signalThreadToEnd();
    bspSide->signalThreadToEnd();
}

void Lane::joinThreads()
{
    shared->routing.joinPortThreads();
    rytmTransfer().joinThread();
    bspSide->joinThread();
}

void Lane::routeAsBeforeRemoval()
{
    const bool directHardware = profileAt(profileIndex()).hardware() && shared->routing.direct();
    if (clockGroupSize() == 0 && !directHardware)
        return;
    setRouting(true, bspOwner()->midiOutputId());
}

void Lane::joinBspGroup(int group, float channel)
{
    shared->routing.setGroupId(group);
    shared->routing.setPatternLink(static_cast<int>(BspLinkMode::off));
    setDelayedStart(true, 0);
    setParameterValue("channel", channel);
    publishSettings();
}

void Lane::joinDefinitionGroup(int group)
{
    shared->routing.setGroupId(group);
    publishSettings();
}

void Lane::selectInstrument(int index)
{
    if (!selectableProfile(index))
        refuse("Unknown instrument.");
    const int current = profileIndex();
    if (index == current)
        return;
    if (clockGroupSize() > 0 && shared->routing.groupId() >= 1)
        refuse("Remove the clock group before changing its instrument.");
    if (neighbours.playPosition() >= 0.0 || shared->hostPosition.load() >= 0.0 || rytmTransferBusy() ||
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

    shared->routing.releaseClaim();
    takeProfile(index);
    shared->clockReset.store(true);
    shared->routing.hardwarePort().stopTransport();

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
