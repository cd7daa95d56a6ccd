#pragma once

namespace kestrova::tamberlin
{
class Lane;

// The work a lane may have in flight that its editor's tools and a lane switch wait for.
struct LaneWork
{
    bool rytmJob = false;       // a job of its Rytm worker
    bool discovery = false;     // a pattern-library discovery that runs or awaits a reply
    bool bspTransfer = false;   // a BeatStep Pro transfer
    bool audition = false;      // an audition on its hardware port
    bool bridgeRequest = false; // a request of its editor's Live bridge
};

// Whether any of the work is in flight. Any thread.
bool isLaneBusy(const LaneWork& work) noexcept;

// Whether the lane has work in flight now; bridgeBusy tells whether its editor's Live bridge has
// a request out. Message thread.
bool isLaneBusy(const Lane& lane, bool bridgeBusy);

} // namespace kestrova::tamberlin
