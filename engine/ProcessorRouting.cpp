// Routing of a lane (host bus, lane port or hardware port), the lane ports, native port settings,
// clock groups and the delayed start.

#include "engine/PluginProcessor.h"
#include "engine/ProcessorSupport.h"

namespace kestrova::tamberlin
{
using namespace processor_support;

// Decides which lane of a clock group holds the routing and the start cue, and applies changes
// there. Lanes form a group when they share a positive group number and the same kind of clock
// group, and bspOwner searches the lanes in use for the owning one. setRouting and setDelayedStart
// redirect a member's request to that owner, then publish the owner's settings.
bool Processor::isBsp() const noexcept
{
    return profileAt(profileIndex()).bsp();
}

int Processor::clockGroupSize() const noexcept
{
    return ClockGroups::sizeOf(profileIndex());
}

bool Processor::ownsClockGroup() const noexcept
{
    return ClockGroups::owns(profileIndex());
}

void Processor::takeProfile(int index)
{
    // The clock group must exist before the index is stored, because from then on the lane answers
    // as its owner.
    if (ClockGroups::owns(index))
        routing.provideClockGroup();
    instrumentIndex.store(index);
    publishSettings();
}

bool Processor::sharesClockGroup(const Processor& other) const noexcept
{
    if (clockGroupSize() <= 0 || other.clockGroupSize() <= 0)
        return false;
    const int group = routing.groupId();
    if (group <= 0 || group != other.routing.groupId())
        return false;
    return ClockGroups::sameKind(profileIndex(), other.profileIndex());
}

const Processor* Processor::bspOwner() const noexcept
{
    // Returning this lane means either that it owns its group or has none, or, at the end, that no
    // owner is in use. Callers tell the cases apart with ownsClockGroup.
    if (clockGroupSize() <= 0 || ownsClockGroup())
        return this;
    const auto& root = master();
    auto candidate = [this](const Processor& lane) { return lane.sharesClockGroup(*this) && lane.ownsClockGroup(); };
    for (int index = 0; index < LaneSet::laneCount; ++index)
        if (root.laneInUse(index) && candidate(*root.laneAt(index)))
            return root.laneAt(index);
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
    return ClockGroups::partOf(profileIndex());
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
        // A member whose owner is not in use has no port to route, so the request ends without a
        // change.
        if (lane == this)
            return;
        direct = true;
    }
    if (lane->isBsp() && lane->bspTransferBusy())
    {
        lane->cancelBspTransfer();
        return;
    }

    // During a restore lane 1 is not yet marked in use, so the restore passes the value it will
    // have.
    const bool present = presentOverride.value_or(lane->primaryLaneCreated());
    lane->routing.route(lane->profileIndex(), direct, outputId, present);
    lane->publishSettings();
    lane->clockResetRequest.store(true);
}

void Processor::openLanePort(int index)
{
    jassert(isMaster() && index >= 0 && index < 7);
    // Port index 0 belongs to laneAt(1) and is named Lane 2, as lane names count from 1.
    auto& lane = *laneAt(index + 1);
    lane.routing.openLanePort("Quillmarch " + currentMasterId() + " Lane " + juce::String(index + 2));
}

juce::var Processor::nativeSettings() const
{
    return patternStore->nativeSettings();
}

void Processor::saveNativeSettings(const juce::String& input, const juce::String& output, int device)
{
    patternStore->saveNativeSettings(input, output, device);
}

void Processor::setDelayedStart(bool on, int bar)
{
    Processor* lane = this;
    while (lane->clockGroupSize() > 0 && lane->bspOwner() != lane)
        lane = lane->bspOwner();

    bool effective = on;
    // An instrument that can enter only by start cue stays delayed even when asked for off. One
    // with both entries follows the request, and one without a cue entry is never delayed.
    if (const auto* custom = profileAt(lane->profileIndex()).custom)
        effective = on ? custom->startCueEntry : (custom->startCueEntry && !custom->hostEntry);

    lane->startCueBar.store(juce::jlimit(0, maxCueBar, bar));
    lane->delayedStartOn.store(effective);
    lane->publishSettings();
    notifyHostOfStateChange();
}

} // namespace kestrova::tamberlin
