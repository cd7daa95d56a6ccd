/*
 * Reduces a lane's pending work to one yes or no: the lane overload collects the current flags
 * into a LaneWork, and the plain overload combines them.
 */
#include "ui/lane/LaneBusy.h"

#include "engine/lane/Lane.h"

namespace kestrova::tamberlin
{

bool isLaneBusy(const LaneWork& work) noexcept
{
    return work.rytmJob || work.discovery || work.bspTransfer || work.audition || work.bridgeRequest;
}

bool isLaneBusy(const Lane& lane, bool bridgeBusy)
{
    const auto& discovery = lane.patternDiscovery().state();
    // The values are matched by position, so their order must follow the fields of LaneWork.
    return isLaneBusy(LaneWork{lane.rytmStore().rytmTransfer().busy(), discovery.active || discovery.awaitingReply,
                               lane.status().bspTransferBusy, lane.status().auditionActive, bridgeBusy});
}

} // namespace kestrova::tamberlin
