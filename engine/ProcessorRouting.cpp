// Routing of a lane (host bus, lane port or hardware port), the lane ports, native port settings,
// clock groups and the delayed start.

#include "engine/PluginProcessor.h"
#include "engine/ProcessorSupport.h"

namespace kestrova::tamberlin
{
using namespace processor_support;

bool Processor::isBsp() const noexcept
{
    return profileAt(profileIndex()).bsp();
}

int Processor::clockGroupSize() const noexcept
{
    const auto& profile = profileAt(profileIndex());
    if (profile.bsp())
        return 3;
    if (profile.custom != nullptr)
        return profile.custom->partCount;
    return 0;
}

namespace
{
bool profileOwnsClockGroup(int index) noexcept
{
    if (index == bspSeq1ProfileIndex)
        return true;
    const auto* custom = profileAt(index).custom;
    return custom != nullptr && custom->partCount != 0 && custom->ownerPart == custom->partIndex;
}
} // namespace

bool Processor::ownsClockGroup() const noexcept
{
    return profileOwnsClockGroup(profileIndex());
}

void Processor::takeProfile(int index)
{
    if (profileOwnsClockGroup(index))
        groupRun.provide();
    instrumentIndex.store(index);
    publishSettings();
}

bool Processor::sharesClockGroup(const Processor& other) const noexcept
{
    if (clockGroupSize() <= 0 || other.clockGroupSize() <= 0)
        return false;
    const int group = groupId.load();
    if (group <= 0 || group != other.groupId.load())
        return false;
    const auto& mine = profileAt(profileIndex());
    const auto& theirs = profileAt(other.profileIndex());
    if (mine.bsp() || theirs.bsp())
        return mine.bsp() && theirs.bsp();
    return mine.custom != nullptr && theirs.custom != nullptr &&
           mine.custom->definitionKey == theirs.custom->definitionKey;
}

const Processor* Processor::bspOwner() const noexcept
{
    if (clockGroupSize() <= 0 || ownsClockGroup())
        return this;
    const auto& root = master();
    auto candidate = [this](const Processor& lane) { return lane.sharesClockGroup(*this) && lane.ownsClockGroup(); };
    if (root.primaryLaneCreated.load() && candidate(root))
        return &root;
    for (size_t k = 0; k < root.lanes.size(); ++k)
        if (root.lanes[k] != nullptr && root.laneActive[k].load() && candidate(*root.lanes[k]))
            return root.lanes[k].get();
    return this;
}

Processor* Processor::bspOwner() noexcept
{
    return const_cast<Processor*>(static_cast<const Processor*>(this)->bspOwner());
}

bool Processor::transportOnly() const noexcept
{
    return profileAt(profileIndex()).transportOnly();
}

int Processor::clockPart() const noexcept
{
    const int index = profileIndex();
    if (index >= bspSeq1ProfileIndex && index <= bspDrumProfileIndex)
        return index - bspSeq1ProfileIndex;
    const auto* custom = profileAt(index).custom;
    if (custom != nullptr && custom->partCount > 0)
        return custom->partIndex;
    return -1;
}

bool Processor::supportsPatternLink(int mode) const noexcept
{
    if (mode < 0 || mode > 2)
        return false;
    const auto& profile = profileAt(profileIndex());
    if (profile.bsp())
        return true;
    if (profile.custom != nullptr && profile.custom->partCount != 0)
        return (profile.custom->linkModes & (1 << mode)) != 0;
    return false;
}

void Processor::setRouting(bool direct, const juce::String& outputId)
{
    applyRouting(direct, outputId, std::nullopt);
}

void Processor::applyRouting(bool direct, const juce::String& outputId, std::optional<bool> presentOverride)
{
    Processor* lane = this;
    if (clockGroupSize() > 0 && !ownsClockGroup())
    {
        lane = bspOwner();
        if (lane == this)
            return;
        direct = true;
    }
    if (lane->isBsp() && lane->bspTransferBusy())
    {
        lane->cancelBspTransfer();
        return;
    }

    const juce::ScopedLock lock(lane->outputIdLock);
    lane->midiOutputId = outputId;
    const bool present = presentOverride.value_or(lane->primaryLaneCreated.load());
    const int index = lane->profileIndex();
    const auto& profile = profileAt(index);

    if (lane->clockGroupSize() == 0)
    {
        lane->bspLease.clear();
        bool request = direct;
        if (profile.custom != nullptr)
            request =
                direct ? profile.custom->directRoute : (profile.custom->dawRoute ? false : profile.custom->directRoute);

        if (index == sq1ProfileIndex)
        {
            lane->routedDirect.store(true);
            lane->hardwarePort.selectPort(present ? outputId : juce::String());
        }
        else
        {
            const bool goDirect =
                (profile.custom != nullptr && profile.custom->transportOnly) || (request && profile.hardware());
            if (index == unresolvedProfileIndex)
            {
                lane->hardwarePort.selectPort({});
                lane->routedDirect.store(goDirect);
            }
            else if (goDirect)
            {
                lane->hardwarePort.selectPort(present ? outputId : juce::String());
                lane->routedDirect.store(true);
            }
            else
            {
                lane->hardwarePort.selectPort({});
                lane->routedDirect.store(false);
            }
        }
    }
    else
    {
        const bool claimed = lane->bspLease.select(outputId);
        lane->outputElsewhere.store(outputId.isNotEmpty() && !claimed);
        if (!claimed)
        {
            lane->bspLease.clear();
            lane->hardwarePort.selectPort({});
        }
        else
        {
            lane->hardwarePort.selectPort(present ? outputId : juce::String());
        }
        lane->routedDirect.store(true);
    }
    lane->publishSettings();
    lane->clockResetRequest.store(true);
}

void Processor::openLanePort(int index)
{
    jassert(isMaster() && index >= 0 && index < 7);
    auto& lane = *lanes[static_cast<size_t>(index)];
    lane.lanePortName = "Quillmarch " + currentMasterId() + " Lane " + juce::String(index + 2);
    lane.lanePort.selectPort("virtual:" + lane.lanePortName);
}

juce::var Processor::nativeSettings() const
{
    auto* settings = new juce::DynamicObject();
    const juce::ScopedLock lock(patternLock);
    settings->setProperty("input", nativeInputId);
    settings->setProperty("output", nativeOutputId);
    settings->setProperty("device", nativeDevice);
    return juce::var(settings);
}

void Processor::saveNativeSettings(const juce::String& input, const juce::String& output, int device)
{
    const juce::ScopedLock lock(patternLock);
    if (input != nativeInputId || output != nativeOutputId || device != nativeDevice)
        for (auto& [slot, record] : patternLibrary)
            record.fresh = false;
    nativeInputId = input;
    nativeOutputId = output;
    nativeDevice = device;
}

void Processor::setDelayedStart(bool on, int bar)
{
    Processor* lane = this;
    while (lane->clockGroupSize() > 0 && lane->bspOwner() != lane)
        lane = lane->bspOwner();

    bool effective = on;
    if (const auto* custom = profileAt(lane->profileIndex()).custom)
        effective = on ? custom->startCueEntry : (custom->startCueEntry && !custom->hostEntry);

    lane->startCueBar.store(juce::jlimit(0, maxCueBar, bar));
    lane->delayedStartOn.store(effective);
    lane->publishSettings();
    notifyHostOfStateChange();
}

} // namespace kestrova::tamberlin
