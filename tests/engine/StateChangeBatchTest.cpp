// A batch of changes reaches the host as one notification with only the non-parameter-state
// flag, none when nothing changed; batches nest, and the outermost one tells.

#include "tests/engine/MasterRig.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test
{

TEST(StateChangeBatch, TheHostHearsOfABatchOnceWhenItEnds)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    auto& lane = rig.lane(0);
    const int second = rig.master->addSingleLane(5);
    HostNotifications host;
    rig.plugin->addListener(&host);

    {
        const Lane::StateChangeBatch batch(lane);
        lane.setDelayedStart(true, 3);
        lane.commands().setSongStopBar(9);
        rig.lane(second).commands().setEnabled(false); // another lane of the set counts too
        {
            const Lane::StateChangeBatch inner(rig.lane(second));
            lane.setDelayedStart(false, 4);
        }
        EXPECT_EQ(host.changes, 0) << "an inner batch does not tell";
    }
    EXPECT_EQ(host.changes, 1);
    EXPECT_EQ(host.stateChanges, 1);
    EXPECT_EQ(lane.status().startBar, 4);

    {
        const Lane::StateChangeBatch batch(lane);
        lane.commands().setSongStopBar(9); // the same bar: no change
    }
    EXPECT_EQ(host.changes, 1) << "a batch without a change tells nothing";

    lane.commands().setSongStopBar(10);
    EXPECT_EQ(host.changes, 2) << "outside a batch every change tells at once";
    rig.plugin->removeListener(&host);
}

} // namespace kestrova::tamberlin::test
