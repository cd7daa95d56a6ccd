// A batch of changes reaches the host as one state notification of the master, none when nothing
// changed; batches nest, and the outermost one tells. The plug-in passes each on to the host with
// only the non-parameter-state flag (tests/engine/ProcessorSurfaceTest.cpp).

#include "tests/engine/MasterRig.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::state_change_batch_test
{

TEST(StateChangeBatch, TheHostHearsOfABatchOnceWhenItEnds)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    auto& lane = rig.lane(0);
    const int second = rig.master->addSingleLane(5);
    const StateNotifications host(rig);

    {
        const Lane::StateChangeBatch batch(lane);
        lane.setDelayedStart(true, 3);
        lane.commands().setSongStopBar(9);
        rig.lane(second).commands().setEnabled(false); // another lane of the set counts too
        {
            const Lane::StateChangeBatch inner(rig.lane(second));
            lane.setDelayedStart(false, 4);
        }
        EXPECT_EQ(host.count(), 0) << "an inner batch does not tell";
    }
    EXPECT_EQ(host.count(), 1);
    EXPECT_EQ(lane.status().startBar, 4);

    {
        const Lane::StateChangeBatch batch(lane);
        lane.commands().setSongStopBar(9); // the same bar: no change
    }
    EXPECT_EQ(host.count(), 1) << "a batch without a change tells nothing";

    lane.commands().setSongStopBar(10);
    EXPECT_EQ(host.count(), 2) << "outside a batch every change tells at once";
}

} // namespace kestrova::tamberlin::test::state_change_batch_test
