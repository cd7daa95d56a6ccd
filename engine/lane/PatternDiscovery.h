#pragma once

#include <juce_core/juce_core.h>

#include <deque>

namespace kestrova::tamberlin
{

// A pattern-library discovery run of a lane: the Rytm slots still to read, the one read whose
// reply is awaited, the counts of the run and the status line the lane editor shows. Message
// thread only.
struct PatternDiscovery
{
    std::deque<int> queue;
    bool active = false;
    bool awaitingReply = false;
    int device = 0;
    int done = 0;
    int total = 0;
    int slot = -1;        // the slot of the last read, -1 at the start
    int retries = 0;      // retries used for slot
    int laneRevision = 0; // the lane's laneRevision when the last read was sent
    juce::String status;
};

} // namespace kestrova::tamberlin
