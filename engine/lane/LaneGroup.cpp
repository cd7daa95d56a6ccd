// Routing of a lane (host bus, lane port or hardware port), the lane ports, native port settings,
// clock groups and the delayed start.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneCount.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
// Solo holds while any lane in use is soloed; soloedInUse(index) tells whether lane `index` is
// in use and soloed.
template <typename SoloedInUse> bool laneSoloHolds(const SoloedInUse& soloedInUse) noexcept
{
    for (int index = 0; index < laneCount; ++index)
        if (soloedInUse(index))
            return true;
    return false;
}

// A lane plays when it is enabled and, while solo holds, soloed itself.
bool playsUnderSolo(bool enabled, bool soloed, bool solo) noexcept
{
    return enabled && (!solo || soloed);
}

} // namespace

bool Lane::isBsp() const noexcept
{
    return profileAt(profileIndex()).bsp();
}

int Lane::clockGroupSize() const noexcept
{
    return ClockGroups::sizeOf(profileIndex());
}

bool Lane::ownsClockGroup() const noexcept
{
    return ClockGroups::owns(profileIndex());
}

void Lane::takeProfile(int index)
{
    if (ClockGroups::owns(index))
        shared->routing.provideClockGroup();
    instrumentIndex.store(index);
    publishSettings();
}

bool Lane::sharesClockGroup(const Lane& other) const noexcept
{
    if (clockGroupSize() <= 0 || other.clockGroupSize() <= 0)
        return false;
    const int group = shared->routing.groupId();
    if (group <= 0 || group != other.shared->routing.groupId())
        return false;
    return ClockGroups::sameKind(profileIndex(), other.profileIndex());
}

const Lane* Lane::bspOwner() const noexcept
{
    if (clockGroupSize() <= 0 || ownsClockGroup())
        return this;
    const auto& root = neighbours;
    auto candidate = [this](const Lane& lane) { return lane.sharesClockGroup(*this) && lane.ownsClockGroup(); };
    for (int index = 0; index < laneCount; ++index)
        if (root.laneInUse(index) && candidate(*root.laneAt(index)))
            return root.laneAt(index);
    return this;
}

Lane* Lane::bspOwner() noexcept
{
    return const_cast<Lane*>(static_cast<const Lane*>(this)->bspOwner());
}

int Lane::clockPart() const noexcept
{
    return ClockGroups::partOf(profileIndex());
}

void Lane::setRouting(bool direct, const juce::String& outputId)
{
    applyRouting(direct, outputId, std::nullopt);
}

void Lane::applyRouting(bool direct, const juce::String& outputId, std::optional<bool> presentOverride)
{
    Lane* lane = this;
    if (clockGroupSize() > 0 && !ownsClockGroup())
    {
        lane = bspOwner();
        if (lane == this)
            return;
        direct = true;
    }
    if (lane->isBsp() && lane->bsp().bspTransferBusy())
    {
        lane->bsp().cancelBspTransfer();
        return;
    }

    // Only lane 1 can be routed while out of use: the others are routed once they are in use.
    const bool present = presentOverride.value_or(!lane->isPrimary() || neighbours.laneInUse(0));
    lane->shared->routing.route(lane->profileIndex(), direct, outputId, present);
    lane->publishSettings();
    lane->shared->clockReset.store(true);
}

void Lane::setDelayedStart(bool on, int bar)
{
    Lane* lane = this;
    while (lane->clockGroupSize() > 0 && lane->bspOwner() != lane)
        lane = lane->bspOwner();

    bool effective = on;
    if (const auto* custom = profileAt(lane->profileIndex()).custom)
        effective = on ? custom->startCueEntry : (custom->startCueEntry && !custom->hostEntry);

    lane->switches.startBar.store(juce::jlimit(0, maxCueBar, bar));
    lane->switches.delayedStart.store(effective);
    lane->publishSettings();
    notifyHostOfStateChange();
}

bool Lane::lanePlayingEnabled() const noexcept
{
    const auto& root = neighbours;
    const bool solo =
        laneSoloHolds([&root](int index) { return root.laneInUse(index) && root.laneAt(index)->switches.solo.load(); });
    return playsUnderSolo(switches.enabled.load(), switches.solo.load(), solo);
}

bool Lane::supportsPatternLink(int mode) const noexcept
{
    return ClockGroups::supportsLink(profileIndex(), mode);
}

} // namespace kestrova::tamberlin
