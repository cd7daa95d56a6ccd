/*
 * Answers questions about a profile index from the built-in rows and the published custom
 * profiles, without state of its own. Clock grouping rests on partCount: a custom profile where it
 * is 0 belongs to no group.
 */
#include "instruments/ProfileFacts.h"

namespace kestrova::tamberlin
{

ProfileKind profileKind(int index) noexcept
{
    // Tested first because the unresolved profile reports itself as hardware and would otherwise
    // end as cuedHardware.
    if (index == unresolvedProfileIndex)
        return ProfileKind::unresolved;
    const auto& profile = profileAt(index);
    if (!profile.hardware())
        return ProfileKind::software;
    if (profile.bsp())
        return ProfileKind::bspRow;
    if (profile.transportOnly())
        return ProfileKind::transportOnly;
    return ProfileKind::cuedHardware;
}

int clockFamily(int index) noexcept
{
    const auto& profile = profileAt(index);
    if (profile.bsp())
        return bspClockFamily;
    const auto* custom = profile.custom;
    if (custom == nullptr || custom->partCount == 0)
        return noClockFamily;
    // Custom profiles are published once and never change, so the first part of the definition
    // names it for as long as the process runs.
    for (int slot = 0; slot < maxCustomProfiles; ++slot)
    {
        const auto* entry = customProfileEntry(slot);
        if (entry == nullptr)
            break;
        // Parts at slots 2 and 5 both give 13 + 2 = 15. The lowest slot is the part published
        // first, which need not be part 0.
        if (entry->partCount != 0 && entry->definitionKey == custom->definitionKey)
            return firstCustomProfileIndex + slot;
    }
    return index;
}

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
    // partCount must be tested: an ungrouped entry has ownerPart and partIndex both at 0 and would
    // pass as an owner.
    return custom != nullptr && custom->partCount != 0 && custom->ownerPart == custom->partIndex;
}

int ClockGroups::partOf(int profileIndex) noexcept
{
    if (isBspRow(profileIndex))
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
    // Without the first test, two ungrouped profiles would match, as both give -1.
    return family != noClockFamily && family == clockFamily(otherProfileIndex);
}

bool ClockGroups::supportsLink(int profileIndex, int mode) noexcept
{
    if (mode < 0 || mode > 2)
        return false;
    const auto& profile = profileAt(profileIndex);
    if (profile.bsp())
        return true;
    // With linkModes 5, modes 0 and 2 pass and mode 1 fails. The range check above keeps the shift
    // within the three defined bits.
    if (profile.custom != nullptr && profile.custom->partCount != 0)
        return (profile.custom->linkModes & (1 << mode)) != 0;
    return false;
}

} // namespace kestrova::tamberlin
