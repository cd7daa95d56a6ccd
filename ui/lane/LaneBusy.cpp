#include "ui/lane/LaneBusy.h"

#include "engine/Lane.h"

namespace kestrova::tamberlin
{

bool isLaneBusy(const Lane& lane, bool bridgeBusy)
{
    const auto& discovery = lane.rytmStore().discovery();
    return bridgeBusy || lane.rytmTransfer().busy() || discovery.active || discovery.awaitingReply ||
           lane.bspTransferBusy() || lane.hardwarePort().auditionActive.load();
}

} // namespace kestrova::tamberlin
