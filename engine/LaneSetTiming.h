#pragma once

namespace kestrova::tamberlin
{

// How long the message thread waits, in all, for the audio thread to leave the lanes that one
// lane-set operation changes, and how often it looks meanwhile.
struct LaneSetTiming
{
    double settleLimitMs = 1000.0;
    int pollMs = 1;
};

} // namespace kestrova::tamberlin
