#pragma once

#include "engine/PluginProcessor.h"

namespace kestrova::tamberlin::test
{

// Puts a processor into states that only the audio thread or a device reaches, so a test can see
// what the message thread does meanwhile.
struct ProcessorHooks
{
    // Where the master's audio callback can be found working.
    enum class AudioStage
    {
        primaryLane, // lane 1's own block
        lane,        // one of lanes 2 to 8 (k, 0 to 6, is entry k of the lane set)
        groupPass    // the clock-group pass
    };

    // The audio thread seems to stay in (or to have left) that stage: the master's waits for it
    // do not end while it stays. Any thread.
    static void holdAudioThread(Processor& master, AudioStage stage, bool held, int k = 0)
    {
        switch (stage)
        {
        case AudioStage::primaryLane:
            master.primaryBusy.store(held);
            break;
        case AudioStage::lane:
            master.laneBusy[static_cast<size_t>(k)].store(held);
            break;
        case AudioStage::groupPass:
            master.groupBusy.store(held);
            break;
        }
    }

    // The lane seems to see the host play at ppq (stand for -1), as its last block did.
    static void setHostPosition(Processor& lane, double ppq) { lane.hostPlayPosition.store(ppq); }

    // The lane seems reset, or its store changed, as another operation would count it.
    static void countLaneReset(Processor& lane) { ++lane.laneRevisionCount; }
    static void countStoreChange(Processor& lane) { ++lane.storeRevisionCount; }

    // A discovery read of the lane seems to be on its way to the device, its reply awaited.
    static void awaitDiscoveryReply(Processor& lane) { lane.discovery.awaitingReply = true; }

    // Gives the lane a clock-group id as a saved state or a definition could.
    static void setBspGroup(Processor& lane, int group)
    {
        lane.groupId.store(group);
        lane.publishSettings();
    }

    // The lane seems to have seen the host at ppq in its last block with usable timing.
    static void setHostPpq(Processor& lane, double ppq) { lane.lastHostPpq.store(ppq); }

    // The last read of the lane's REST slot seems to have found a one-bar rest.
    static void verifyRestSlot(Processor& lane) { lane.restVerified.store(true); }
};

} // namespace kestrova::tamberlin::test
