/*
 * Answers questions about groups from the profile alone: BeatStep Pro rows have fixed answers,
 * other profiles answer through their custom definition, and a profile with neither gets 0, false
 * or -1.
 */
#include "engine/ClockGroups.h"

#include "engine/LaneSettings.h"
#include "engine/ProcessorSupport.h"

namespace kestrova::tamberlin
{
using namespace processor_support;

int ClockGroups::sizeOf(int profileIndex) noexcept
{
    const auto& profile = profileAt(profileIndex);
    if (profile.bsp())
        return 3;
    if (profile.custom != nullptr)
        return profile.custom->partCount;
    return 0;
}

bool ClockGroups::owns(int profileIndex) noexcept
{
    if (profileIndex == bspSeq1ProfileIndex)
        return true;
    const auto* custom = profileAt(profileIndex).custom;
    // partCount 0 means no group, so nothing is owned even when the two part indexes match.
    return custom != nullptr && custom->partCount != 0 && custom->ownerPart == custom->partIndex;
}

int ClockGroups::partOf(int profileIndex) noexcept
{
    // Gives SEQ 1, SEQ 2 and DRUM parts 0, 1 and 2, which holds only while their profile indexes
    // are consecutive.
    if (profileIndex >= bspSeq1ProfileIndex && profileIndex <= bspDrumProfileIndex)
        return profileIndex - bspSeq1ProfileIndex;
    const auto* custom = profileAt(profileIndex).custom;
    if (custom != nullptr && custom->partCount > 0)
        return custom->partIndex;
    return -1;
}

bool ClockGroups::sameKind(int profileIndex, int otherProfileIndex) noexcept
{
    // The rule the audio thread applies to the published settings (LaneSettings::groupFamily).
    const int family = clockFamily(profileIndex);
    return family != noClockFamily && family == clockFamily(otherProfileIndex);
}

bool ClockGroups::supportsLink(int profileIndex, int mode) noexcept
{
    if (mode < 0 || mode > 2)
        return false;
    const auto& profile = profileAt(profileIndex);
    if (profile.bsp())
        return true;
    // linkModes holds one bit per mode: binary 101 allows modes 0 and 2 and refuses 1.
    if (profile.custom != nullptr && profile.custom->partCount != 0)
        return (profile.custom->linkModes & (1 << mode)) != 0;
    return false;
}

} // namespace kestrova::tamberlin
