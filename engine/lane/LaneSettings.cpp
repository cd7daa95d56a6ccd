/*
 * Settings cross threads as slot indices swapped through one atomic byte, so each side writes only
 * to the slot it holds.
 */
#include "engine/lane/LaneSettings.h"

namespace kestrova::tamberlin
{

void LaneSettingsHandOff::publish(const LaneSettings& settings) noexcept
{
    latest = settings;
    slots[back] = Slot{settings, ++generation};
    // The first publish turns middle from 1 into 6, slot 2 plus the fresh bit, and leaves back at
    // 1.
    back = middle.exchange(static_cast<uint8_t>(back | freshBit), std::memory_order_acq_rel) & slotMask;
}

const LaneSettings& LaneSettingsHandOff::take(int channel, double lead) noexcept
{
    // Swapping without the fresh bit would bring back an older slot.
    if ((middle.load(std::memory_order_relaxed) & freshBit) != 0)
        front = middle.exchange(front, std::memory_order_acq_rel) & slotMask;
    auto& settings = slots[front].settings;
    settings.channel = channel;
    settings.lead = lead;
    return settings;
}

} // namespace kestrova::tamberlin
