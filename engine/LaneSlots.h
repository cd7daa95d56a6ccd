#pragma once

namespace kestrova::tamberlin
{

// The lane slots of a master: lane 1 and the seven secondary lanes (lane index 0 to 7).
inline constexpr int masterLaneCount = 8;

// How long the message thread waits, in all, for the audio thread to leave the lanes that one
// lane-set operation changes, and how often it looks meanwhile.
struct LaneSetTiming
{
    double settleLimitMs = 1000.0;
    int pollMs = 1;
};

} // namespace kestrova::tamberlin
