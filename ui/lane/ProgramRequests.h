#pragma once

#include <cmath>
#include <cstdint>

namespace kestrova::tamberlin
{

// The two request words the lane editor posts to the audio thread: bits 0 to 6 program - 1, bits
// 7 to 10 channel - 1, bits 11 to 20 the cue lead in 96ths of a quarter note (a queued cue only),
// bit 21 always set, so that no request is 0. Channel (1 to 16) and program (1 to 128) are the
// parameters' values cut to whole numbers; the lead (0 to 8 quarter notes) is rounded to the
// nearest 96th, halves away from zero. Any thread.
inline std::uint32_t programRequestBits(double channel, double program)
{
    const auto channelBits = static_cast<std::uint32_t>(static_cast<int>(channel) - 1) & 0xfu;
    const auto programBits = static_cast<std::uint32_t>(static_cast<int>(program) - 1) & 0x7fu;
    return programBits | channelBits << 7 | 1u << 21;
}

// "Queue program".
inline std::uint32_t queuedCueWord(double channel, double program, double lead)
{
    const auto leadBits = static_cast<std::uint32_t>(std::lround(lead * 96.0)) & 0x3ffu;
    return programRequestBits(channel, program) | leadBits << 11;
}

// "Send now".
inline std::uint32_t sendNowWord(double channel, double program)
{
    return programRequestBits(channel, program);
}

} // namespace kestrova::tamberlin
