#pragma once

// The two words through which the lane editor's cue and send-now buttons hand a request to the
// audio thread, which takes each by exchange with 0. Bits 0..6 hold the pattern slot, bits 7..10
// the MIDI channel minus 1, bits 11..20 (the cue word only) the lead in 1/96 quarter notes, and
// bit 21 is always set, so that every request is non-zero.

#include "engine/timing/TimingTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrova::tamberlin
{

inline constexpr uint32_t cueWordMarker = 1u << 21;

// channel 1..16, program 1..128 and lead 0..8 quarter notes, as the lane's parameters hold them.
inline uint32_t manualCueWord(int channel, int program, double lead) noexcept
{
    const auto leadSteps =
        static_cast<uint32_t>(std::round(std::clamp(std::isfinite(lead) ? lead : 0.0, 0.0, 8.0) * 96.0));
    return (static_cast<uint32_t>(std::clamp(channel, 1, 16) - 1) << 7) |
           static_cast<uint32_t>(std::clamp(program, 1, 128) - 1) | (leadSteps << 11) | cueWordMarker;
}

inline uint32_t sendNowWord(int channel, int program) noexcept
{
    return (static_cast<uint32_t>(std::clamp(channel, 1, 16) - 1) << 7) |
           static_cast<uint32_t>(std::clamp(program, 1, 128) - 1) | cueWordMarker;
}

// Audio thread: the request a non-zero word holds.
inline int slotOfCueWord(uint32_t word) noexcept
{
    return static_cast<int>(word & 127);
}

inline int channelOfCueWord(uint32_t word) noexcept
{
    return static_cast<int>((word >> 7) & 15) + 1;
}

inline Cue cueOfManualCueWord(uint32_t word) noexcept
{
    return Cue{channelOfCueWord(word), slotOfCueWord(word), static_cast<double>((word >> 11) & 1023) / 96.0};
}

} // namespace kestrova::tamberlin
