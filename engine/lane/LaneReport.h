#pragma once

#include <atomic>

namespace kestrova::tamberlin
{

// What a lane's audio thread reports about its sending and its transport: written on the audio
// thread (and by the message thread when it resets the lane), read on any thread.
struct LaneReport
{
    std::atomic<int> cueStatus{0};      // a CueStatus
    std::atomic<int> lastSendStatus{0}; // the CueStatus of the last cue sent
    std::atomic<bool> transportStarted{false};
    std::atomic<bool> startBlocked{false}; // a Start too close to its opening program waits for a stop
};

} // namespace kestrova::tamberlin
