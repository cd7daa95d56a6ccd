// The lane set of a master: adding, removing and bringing back lanes, BeatStep Pro groups, and
// the instrument of a lane. Message thread only.

#include "engine/PluginProcessor.h"
#include "engine/ProcessorSupport.h"

#include <algorithm>
#include <utility>

namespace kestrova::tamberlin
{
using namespace processor_support;

namespace
{
constexpr const char* settleRefusal = "Wait for audio processing to settle and retry.";
} // namespace

bool Processor::waitUntilIdle(const std::atomic<bool>& laneFlag) const
{
    const auto deadline = settleDeadlineMs.value_or(juce::Time::getMillisecondCounterHiRes() + settleWaitLimitMs);
    for (;;)
    {
        if (!laneFlag.load() && !groupBusy.load())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep(1);
    }
}

void Processor::waitForPrimaryIdle()
{
    if (!waitUntilIdle(primaryBusy))
        refuse(settleRefusal);
}

void Processor::waitForLaneIdle(int k)
{
    jassert(k >= 0 && k < static_cast<int>(laneBusy.size()));
    if (!waitUntilIdle(laneBusy[static_cast<size_t>(k)]))
        refuse(settleRefusal);
}

bool Processor::laneInUse(int laneIndex) const noexcept
{
    if (laneIndex == 0)
        return primaryLaneCreated.load();
    if (laneIndex >= 1 && laneIndex <= 7)
        return laneActive[static_cast<size_t>(laneIndex - 1)].load();
    return false;
}

Processor* Processor::laneAt(int laneIndex) noexcept
{
    if (laneIndex == 0)
        return this;
    if (laneIndex >= 1 && laneIndex <= 7)
        return lanes[static_cast<size_t>(laneIndex - 1)].get();
    return nullptr;
}

int Processor::laneIndexOf(const Processor* lane) const noexcept
{
    if (lane == this)
        return 0;
    for (size_t k = 0; k < lanes.size(); ++k)
        if (lanes[k].get() == lane)
            return static_cast<int>(k) + 1;
    return -1;
}

int Processor::freeLaneSlots() const noexcept
{
    int free = 0;
    for (int index = 0; index < 8; ++index)
        if (!laneInUse(index))
            ++free;
    return free;
}

int Processor::nextGroupId() const noexcept
{
    int largest = std::max(0, groupId.load());
    for (const auto& lane : lanes)
        if (lane != nullptr)
            largest = std::max(largest, lane->groupId.load());
    return largest;
}

void Processor::forgetRemovalOf(int laneIndex)
{
    if (std::find(removedGroupLanes.begin(), removedGroupLanes.end(), laneIndex) != removedGroupLanes.end())
    {
        removedGroupLanes.clear();
        removedLaneIndex = -1;
    }
}

int Processor::addSingleLane(int index)
{
    jassert(isMaster());
    const juce::ScopedLock state(stateLock);
    const ScopedSettleDeadline settle(settleDeadlineMs);
    if (hostPlayPosition.load() >= 0.0)
        refuse("Stop Live before adding an instrument lane.");
    if (!selectableProfile(index))
        refuse("Choose an instrument profile.");

    if (!primaryLaneCreated.load())
    {
        forgetRemovalOf(0);
        if (removedLaneIndex == 0)
            removedLaneIndex = -1;
        waitForPrimaryIdle();
        restoreState(blankState.getData(), static_cast<int>(blankState.getSize()), false);
        waitForPrimaryIdle();
        selectInstrument(index);
        prepareInternal(audioSampleRate, audioBlockSize, false);
        primaryLaneCreated.store(true);
        ++layoutRevision;
        notifyHostOfStateChange();
        return 0;
    }

    int k = 0;
    while (k < 7 && laneActive[static_cast<size_t>(k)].load())
        ++k;
    if (k == 7)
        refuse("This master supports eight instrument lanes.");

    forgetRemovalOf(k + 1);
    waitForLaneIdle(k);
    if (removedLaneIndex == k + 1)
        removedLaneIndex = -1;
    auto& lane = *lanes[static_cast<size_t>(k)];
    lane.restoreState(lane.blankState.getData(), static_cast<int>(lane.blankState.getSize()), false);
    lane.selectInstrument(index);
    lane.prepareInternal(audioSampleRate, audioBlockSize, true);
    openLanePort(k);
    laneActive[static_cast<size_t>(k)].store(true);
    ++layoutRevision;
    notifyHostOfStateChange();
    return k + 1;
}

int Processor::addLane(int index)
{
    jassert(isMaster());
    if (index < bspSeq1ProfileIndex || index > unresolvedProfileIndex)
        return addSingleLane(index);
    if (index != bspSeq1ProfileIndex)
        refuse("Add BeatStep Pro to create its three shared-transport rows.");

    const juce::ScopedLock state(stateLock);
    const ScopedSettleDeadline settle(settleDeadlineMs);
    if (freeLaneSlots() < 3)
        refuse("BeatStep Pro needs three free rows (SEQ 1, SEQ 2, DRUM). Existing lanes are unchanged.");
    const auto largest = nextGroupId();
    if (largest >= maxGroupId)
        refuse("No BSP group identifiers available.");
    const int group = largest + 1;

    struct Row
    {
        int profile;
        float channel;
    };
    constexpr Row rows[] = {{bspSeq1ProfileIndex, 1.0f}, {bspSeq2ProfileIndex, 2.0f}, {bspDrumProfileIndex, 10.0f}};

    std::vector<int> added;
    try
    {
        for (const auto& row : rows)
        {
            const int laneIndex = addSingleLane(row.profile);
            added.push_back(laneIndex);
            auto& lane = *laneAt(laneIndex);
            lane.groupId.store(group);
            lane.bspPatternLink.store(static_cast<int>(BspLinkMode::off));
            lane.setDelayedStart(true, 0);
            lane.setParameterValue("channel", row.channel);
            lane.publishSettings();
        }
    }
    catch (...)
    {
        removeAddedLanes(added);
        throw;
    }
    notifyHostOfStateChange();
    return added.front();
}

void Processor::selectInstrument(int index)
{
    if (!selectableProfile(index))
        refuse("Unknown instrument.");
    const int current = profileIndex();
    if (index == current)
        return;
    if (clockGroupSize() > 0 && groupId.load() >= 1)
        refuse("Remove the clock group before changing its instrument.");
    if (master().hostPlayPosition.load() >= 0.0 || hostPlayPosition.load() >= 0.0 || rytmTransferBusy() ||
        !canChangeInstrument())
        refuse("Choose an instrument in a new empty lane while Live is stopped. Existing musical data stays "
               "unchanged.");

    {
        const juce::ScopedLock lock(instrumentLock);
        if (configurationNotes == Configuration::defaultNotes(current) ||
            configurationNotes == "External Overbridge/Live settings must be changed manually.")
            configurationNotes = Configuration::defaultNotes(index);
        instrumentDefinition.clear();
        instrumentDefinitionDigest.clear();
        instrumentSlotIds.clear();
        setupLines.clear();
        unresolvedProfileKey.clear();
        definitionProblem.clear();
        unresolvedProperties.clear();
    }

    bspLease.clear();
    takeProfile(index);
    clockResetRequest.store(true);
    hardwarePort.stopTransport();

    if (!isRytm(index))
    {
        const auto& profile = profileAt(index);
        const bool grouped = clockGroupSize() > 0;
        const bool direct =
            index == sq1ProfileIndex || (profile.custom != nullptr && profile.custom->transportOnly) || grouped;
        setRouting(direct, {});
        setDelayedStart(grouped, bspOwner()->startCueBar.load());
        setParameterValue("lead", 0.0f);
        setParameterValue("channel", 1.0f);
    }
    notifyHostOfStateChange();
}

void Processor::removeSingleLane(int laneIndex)
{
    jassert(isMaster());
    const juce::ScopedLock state(stateLock);
    const ScopedSettleDeadline settle(settleDeadlineMs);
    if (!laneInUse(laneIndex))
        refuse("Select a lane to remove.");
    if (hostPlayPosition.load() >= 0.0)
        refuse("Stop Live before removing a lane.");

    // The lane leaves use before the wait, so the audio thread cannot enter it again; a wait that
    // does not settle puts it back exactly as it was, ports and lease untouched.
    if (laneIndex > 0)
    {
        const int k = laneIndex - 1;
        laneActive[static_cast<size_t>(k)].store(false);
        if (!waitUntilIdle(laneBusy[static_cast<size_t>(k)]))
        {
            laneActive[static_cast<size_t>(k)].store(true);
            refuse(settleRefusal);
        }
        removedLaneIndex = laneIndex;
        takeLaneOutOfUse(k);
    }
    else
    {
        primaryLaneCreated.store(false);
        if (!waitUntilIdle(primaryBusy))
        {
            primaryLaneCreated.store(true);
            refuse(settleRefusal);
        }
        removedLaneIndex = laneIndex;
        bspLease.clear();
        hardwarePort.cancel();
        hardwarePort.stopTransport();
        hardwarePort.selectPort({});
        report.transportStarted.store(false);
    }
    ++layoutRevision;
    notifyHostOfStateChange();
}

void Processor::takeLaneOutOfUse(int k)
{
    auto& lane = *lanes[static_cast<size_t>(k)];
    lane.bspLease.clear();
    lane.releaseResources();
    lane.lanePort.selectPort({});
    lane.hardwarePort.selectPort({});
}

int Processor::undoSingleLaneRemoval()
{
    jassert(isMaster());
    const juce::ScopedLock state(stateLock);
    const ScopedSettleDeadline settle(settleDeadlineMs);
    if (removedLaneIndex < 0 || hostPlayPosition.load() >= 0.0)
        refuse("Stop Live to undo the last lane removal.");

    const int laneIndex = removedLaneIndex;
    auto ownerOutput = [](Processor& lane)
    {
        auto* owner = lane.bspOwner();
        const juce::ScopedLock lock(owner->outputIdLock);
        return owner->midiOutputId;
    };
    auto directHardware = [](const Processor& lane)
    { return profileAt(lane.profileIndex()).hardware() && lane.routedDirect.load(); };

    if (laneIndex > 0)
    {
        const int k = laneIndex - 1;
        auto& lane = *lanes[static_cast<size_t>(k)];
        waitForLaneIdle(k);
        lane.prepareInternal(audioSampleRate, audioBlockSize, true);
        if (lane.clockGroupSize() > 0 || directHardware(lane))
            lane.setRouting(true, ownerOutput(lane));
        openLanePort(k);
        laneActive[static_cast<size_t>(k)].store(true);
    }
    else
    {
        waitForPrimaryIdle();
        prepareInternal(audioSampleRate, audioBlockSize, false);
        primaryLaneCreated.store(true);
        if (clockGroupSize() > 0 || directHardware(*this))
            setRouting(true, ownerOutput(*this));
    }
    removedLaneIndex = -1;
    ++layoutRevision;
    notifyHostOfStateChange();
    return laneIndex;
}

void Processor::withdrawAddedLane(int laneIndex)
{
    // A rollback gets a wait of its own: the operation that failed may have used up its deadline.
    const auto outer = std::exchange(settleDeadlineMs, std::nullopt);
    {
        const ScopedSettleDeadline settle(settleDeadlineMs);
        if (laneIndex > 0)
        {
            const int k = laneIndex - 1;
            laneActive[static_cast<size_t>(k)].store(false);
            if (waitUntilIdle(laneBusy[static_cast<size_t>(k)]))
                takeLaneOutOfUse(k);
        }
        else if (laneIndex == 0)
        {
            primaryLaneCreated.store(false);
            if (waitUntilIdle(primaryBusy))
            {
                bspLease.clear();
                hardwarePort.cancel();
                hardwarePort.stopTransport();
                hardwarePort.selectPort({});
                report.transportStarted.store(false);
            }
        }
    }
    settleDeadlineMs = outer;
    ++layoutRevision;
}

void Processor::removeAddedLanes(const std::vector<int>& added)
{
    // Every lane of the failed group leaves use, also one the audio thread is slow to leave.
    for (const int laneIndex : added)
        withdrawAddedLane(laneIndex);
    removedLaneIndex = -1;
}

} // namespace kestrova::tamberlin
