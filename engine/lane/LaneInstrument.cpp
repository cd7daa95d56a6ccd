// The instrument of a lane. Message thread.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/LaneTexts.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

// Changes a lane's instrument in two stages: every refusal comes first, then the old output is let
// go and the new profile gets its default routing, start, lead and channel. Choosing the current
// instrument does nothing.
void Lane::selectInstrument(int index)
{
    if (!selectableProfile(index))
        refuse("Unknown instrument.");
    const int current = profileIndex();
    if (index == current)
        return;
    if (clockGroupSize() > 0 && shared->routing.groupId() >= 1)
        refuse("Remove the clock group before changing its instrument.");
    if (neighbours.playPosition() >= 0.0 || shared->hostPosition.load() >= 0.0 || patternStore->rytmTransfer().busy() ||
        !canChangeInstrument())
        refuse("Choose an instrument in a new empty lane while Live is stopped. Existing musical data stays "
               "unchanged.");

    textPart->changeInstrument(current, index);

    shared->routing.releaseClaim();
    // Stores the new index, so the group questions below are answered for the new instrument.
    takeProfile(index);
    shared->clockReset.store(true);
    shared->routing.hardwarePort().stopTransport();

    // A Rytm skips these defaults and keeps the lane's routing, delayed start, lead and channel.
    if (!isRytm(index))
    {
        const auto& profile = profileAt(index);
        const bool grouped = clockGroupSize() > 0;
        const bool direct = profile.transportOnly() || grouped;
        setRouting(direct, {});
        // Grouped instruments start delayed; the owner's Start bar is kept.
        setDelayedStart(grouped, bspOwner()->switches.startBar.load());
        setParameterValue(parameters, "lead", 0.0f);
        setParameterValue(parameters, "channel", 1.0f);
    }
    notifyHostOfStateChange();
}

} // namespace kestrova::tamberlin
