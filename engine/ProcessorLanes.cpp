// The lane set's operations on the master, which its LaneSet carries out, the lanes' own part of
// them, and the instrument of a lane. Message thread only.

#include "engine/PluginProcessor.h"
#include "engine/ProcessorSupport.h"

namespace kestrova::tamberlin
{
using namespace processor_support;

// Answers questions about lanes and changes them by passing the work to the LaneSet, and holds
// what a single lane does when it joins, leaves or changes its instrument. An object without a
// lane set sees itself as lane 0 and no other lane. The changing calls are for the master and take
// stateLock. A lane goes through joinMaster before resetToBlank can work, and selectInstrument
// clears the old definition before it takes the new profile and its routing.
bool Processor::laneInUse(int laneIndex) const noexcept
{
    if (const auto* set = laneSet())
        return set->inUse(laneIndex);
    return laneIndex == 0;
}

Processor* Processor::laneAt(int laneIndex) noexcept
{
    if (auto* set = laneSet())
        return set->laneAt(laneIndex);
    return laneIndex == 0 ? this : nullptr;
}

const Processor* Processor::laneAt(int laneIndex) const noexcept
{
    if (const auto* set = laneSet())
        return set->laneAt(laneIndex);
    return laneIndex == 0 ? this : nullptr;
}

int Processor::laneIndexOf(const Processor* lane) const noexcept
{
    if (const auto* set = laneSet())
        return set->indexOf(lane);
    return lane == this ? 0 : -1;
}

int Processor::removedLane() const noexcept
{
    const auto* set = laneSet();
    return set != nullptr ? set->removedLane() : -1;
}

std::vector<int> Processor::removedGroupLanes() const
{
    const auto* set = laneSet();
    return set != nullptr ? set->removedGroupLanes() : std::vector<int>{};
}

bool Processor::primaryLaneCreated() const noexcept
{
    return laneInUse(0);
}

int Processor::laneLayoutRevision() const noexcept
{
    const auto* set = laneSet();
    return set != nullptr ? set->layoutRevision() : 0;
}

int Processor::addSingleLane(int index)
{
    jassert(isMaster());
    const juce::ScopedLock state(stateLock);
    return laneSet()->addSingleLane(index);
}

int Processor::addLane(int index)
{
    jassert(isMaster());
    const juce::ScopedLock state(stateLock);
    return laneSet()->addLane(index);
}

void Processor::removeSingleLane(int laneIndex)
{
    jassert(isMaster());
    const juce::ScopedLock state(stateLock);
    laneSet()->removeSingleLane(laneIndex);
}

int Processor::undoSingleLaneRemoval()
{
    jassert(isMaster());
    const juce::ScopedLock state(stateLock);
    return laneSet()->undoSingleLaneRemoval();
}

// The parent is set first, because getStateInformation takes its lock from master(). The snapshot
// is what resetToBlank later restores, so it must be taken before the lane receives settings of
// its own.
void Processor::joinMaster(Processor& owner)
{
    parentLane = &owner;
    getStateInformation(blankState);
}

void Processor::resetToBlank()
{
    restoreState(blankState.getData(), static_cast<int>(blankState.getSize()), false);
}

void Processor::prepareForUse()
{
    const auto& root = master();
    prepareInternal(root.audioSampleRate, root.audioBlockSize, false);
}

void Processor::leaveUse()
{
    // The master closes its hardware port but keeps its audio resources. A secondary lane gives up
    // its output claim, then its resources, then its ports.
    if (isMaster())
    {
        routing.closeHardwarePort();
        report.transportStarted.store(false);
    }
    else
    {
        routing.releaseClaim();
        releaseResources();
        routing.closePorts();
    }
}

void Processor::routeAsBeforeRemoval()
{
    const bool directHardware = profileAt(profileIndex()).hardware() && routing.direct();
    // A lane that had neither a clock group nor a direct hardware output has nothing to reopen
    // here. For a grouped lane the output id is the owner's, and setRouting passes the request on
    // to that owner.
    if (clockGroupSize() == 0 && !directHardware)
        return;
    setRouting(true, bspOwner()->midiOutputId());
}

void Processor::joinBspGroup(int group, float channel)
{
    // The group number must be set before setDelayedStart, which finds the group's owner by it;
    // with number 0 the lane would count as its own owner. The last call publishes this lane, as
    // setDelayedStart publishes only the owner.
    routing.setGroupId(group);
    routing.setPatternLink(static_cast<int>(BspLinkMode::off));
    setDelayedStart(true, 0);
    setParameterValue("channel", channel);
    publishSettings();
}

void Processor::selectInstrument(int index)
{
    if (!selectableProfile(index))
        refuse("Unknown instrument.");
    const int current = profileIndex();
    if (index == current)
        return;
    if (clockGroupSize() > 0 && routing.groupId() >= 1)
        refuse("Remove the clock group before changing its instrument.");
    if (master().hostPlayPosition.load() >= 0.0 || hostPlayPosition.load() >= 0.0 || rytmTransferBusy() ||
        !canChangeInstrument())
        refuse("Choose an instrument in a new empty lane while Live is stopped. Existing musical data stays "
               "unchanged.");

    {
        const juce::ScopedLock lock(instrumentLock);
        // Notes are replaced only when they still equal a default text, so notes the user has
        // edited survive the change of instrument.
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

    // The claim goes while the old profile is still in force. From takeProfile on, clockGroupSize
    // and bspOwner answer for the new instrument, which the routing below relies on.
    routing.releaseClaim();
    takeProfile(index);
    clockResetRequest.store(true);
    routing.hardwarePort().stopTransport();

    // A change to the Rytm leaves routing, delayed start, lead and channel as they were.
    if (!isRytm(index))
    {
        const auto& profile = profileAt(index);
        const bool grouped = clockGroupSize() > 0;
        const bool direct =
            index == sq1ProfileIndex || (profile.custom != nullptr && profile.custom->transportOnly) || grouped;
        setRouting(direct, {});
        // Only a grouped instrument starts delayed here, and the cue bar already held by the owner
        // is kept.
        setDelayedStart(grouped, bspOwner()->startCueBar.load());
        setParameterValue("lead", 0.0f);
        setParameterValue("channel", 1.0f);
    }
    notifyHostOfStateChange();
}

} // namespace kestrova::tamberlin
