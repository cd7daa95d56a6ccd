#pragma once

#include <atomic>

namespace kestrova::tamberlin
{

// The lane's own switches: what its commands set, its saved state keeps and its settings
// publication reads. The lane owns them; its commands and its lifecycle hold them by reference.
// Written on the message thread, read on any thread. Values of a clock group (the delayed start,
// its Start bar and the Stop bar) count on the group's owner.
struct LaneSwitches
{
    std::atomic<bool> enabled{true};
    std::atomic<bool> solo{false};
    std::atomic<int> colourRow{-1}; // a palette row, -1 for the instrument's own colour
    std::atomic<int> restSlot{127};
    std::atomic<bool> restVerified{false}; // the REST slot's last read found a one-bar rest
    std::atomic<bool> delayedStart{false};
    std::atomic<int> startBar{0};
    std::atomic<int> stopBar{0}; // 0 none
};

} // namespace kestrova::tamberlin
