/*
 * Sorts instrument profiles into kinds and clock families, and hands lane settings from a
 * publishing thread to a taking thread without locks. publish fills the back slot and swaps it
 * into the middle, marked fresh; take swaps a fresh middle to the front, else keeps its front
 * slot. A second publish before a take thus replaces the first.
 */
#include "engine/LaneSettings.h"

namespace kestrova::tamberlin
{

ProfileKind profileKind(int index) noexcept
{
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
        // Copies of one definition share the lowest matching slot: with one key in slots 2 and 5,
        // both give firstCustomProfileIndex + 2.
        if (entry->partCount != 0 && entry->definitionKey == custom->definitionKey)
            return firstCustomProfileIndex + slot;
    }
    return index;
}

void LaneSettingsHandOff::publish(const LaneSettings& settings) noexcept
{
    latest = settings;
    slots[back] = Slot{settings, ++generation};
    // Release ordering makes the slot's contents visible before its index; the index swapped out
    // is the next to write.
    back = middle.exchange(static_cast<uint8_t>(back | freshBit), std::memory_order_acq_rel) & slotMask;
}

const LaneSettings& LaneSettingsHandOff::take(int channel, double lead) noexcept
{
    if ((middle.load(std::memory_order_relaxed) & freshBit) != 0)
        front = middle.exchange(front, std::memory_order_acq_rel) & slotMask;
    auto& settings = slots[front].settings;
    settings.channel = channel;
    settings.lead = lead;
    return settings;
}

} // namespace kestrova::tamberlin
