// Routing of lanes: lane ports, host and direct routes, clock groups sharing one hardware output,
// the delayed start and the native port settings.

#include "engine/Master.h"
#include "tests/engine/MasterRig.h"
#include "tests/support/EngineHooks.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::master_routing_test
{

TEST(MasterRouting, LanePortsAreNamedAfterTheMasterId)
{
    MasterRig rig;
    // The id becomes part of every port name, so it is claimed before any lane is added.
    rig.master->claimMasterID("abcd1234");
    for (int i = 0; i < 8; ++i)
        rig.master->addSingleLane(0);
    // Names count lanes from 1 and the code from 0: index 1 is "Lane 2" and index 7 is "Lane 8".
    // The fake ports list them under the name with "virtual:" in front, and each must be open
    // exactly once.
    EXPECT_EQ(rig.lane(1).texts().lanePortName(), "Quillmarch abcd1234 Lane 2");
    EXPECT_EQ(rig.lane(7).texts().lanePortName(), "Quillmarch abcd1234 Lane 8");
    EXPECT_EQ(rig.ports->openCount("virtual:Quillmarch abcd1234 Lane 2"), 1);
    EXPECT_EQ(rig.ports->openCount("virtual:Quillmarch abcd1234 Lane 8"), 1);
    EXPECT_EQ(test::EngineHooks::lanePort(rig.lane(4)).status(), DirectMidiOutput::ready);
}

TEST(MasterRouting, RouteFollowsTheInstrument)
{
    struct Case
    {
        const char* name;
        int profile;
        bool requestDirect;
        bool direct;
        int portStatus;
    };
    // The Rytm follows the request, the software instrument stays on the host route even when
    // asked for direct, and the SQ-1 goes direct even when asked for the host.
    const Case cases[] = {
        {"Rytm asked for direct", 0, true, true, DirectMidiOutput::ready},
        {"Rytm asked for the host", 0, false, false, DirectMidiOutput::unselected},
        {"software instrument asked for direct", 5, true, false, DirectMidiOutput::unselected},
        {"SQ-1 asked for the host", 8, false, true, DirectMidiOutput::ready},
    };
    for (const auto& c : cases)
    {
        MasterRig rig;
        // The device is present in every case, so a port that is not ready comes from the route
        // and not from missing hardware.
        rig.ports->addOutput("hw-1", "Hardware 1");
        // Lane one is taken first, so the routing is tested on a further lane.
        rig.master->addSingleLane(0);
        const int index = rig.master->addSingleLane(c.profile);
        auto& lane = rig.lane(index);
        lane.setRouting(c.requestDirect, "hw-1");
        EXPECT_EQ(lane.status().directRouting, c.direct) << c.name;
        EXPECT_EQ(test::EngineHooks::hardwarePort(lane).status(), c.portStatus) << c.name;
        EXPECT_EQ(lane.texts().configuration().output, "hw-1") << c.name << ": the id is kept even without a port";
    }
}

TEST(MasterRouting, RemovedLaneOneKeepsItsRouteWithoutHoldingTheDevice)
{
    MasterRig rig;
    rig.ports->addOutput("hw-1", "Hardware 1");
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.lane(0).setRouting(true, "hw-1");
    EXPECT_EQ(rig.ports->openCount("hw-1"), 1);
    master.removeSingleLane(0);
    // Removal has to close the device so that others can open it, while the lane keeps its route.
    // That kept route is what undo uses to open the device again.
    EXPECT_EQ(rig.ports->openCount("hw-1"), 0);
    EXPECT_TRUE(master.lane(0).status().directRouting);
    master.undoSingleLaneRemoval();
    EXPECT_EQ(rig.ports->openCount("hw-1"), 1) << "undo opens the direct route again";
}

TEST(MasterRouting, GroupMembersRouteThroughTheirOwner)
{
    MasterRig rig;
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addLane(9); // SEQ 1 in lane 2, DRUM in lane 4
    auto& seq1 = rig.lane(1);
    auto& drum = rig.lane(3);
    // The request comes from DRUM and asks for the host, yet the group still goes direct, and both
    // the route and the output id land on the owner, SEQ 1.
    drum.setRouting(false, "bsp");
    EXPECT_TRUE(seq1.status().directRouting);
    EXPECT_EQ(test::EngineHooks::hardwarePort(seq1).status(), DirectMidiOutput::ready);
    EXPECT_EQ(drum.texts().configuration().output, "bsp");
    EXPECT_EQ(test::EngineHooks::hardwarePort(drum).status(), DirectMidiOutput::unselected)
        << "members send on the owner's port";

    master.removeSingleLane(1);
    EXPECT_EQ(rig.ports->openCount("bsp"), 0) << "removing the owner releases the device";
    // DRUM is still in use but its owner is gone, so the new id has nowhere to go: DRUM stores
    // nothing, and the removed SEQ 1 keeps "bsp" for a possible undo.
    drum.setRouting(true, "other");
    EXPECT_EQ(drum.texts().midiOutputId(), juce::String()) << "without an owner nothing changes";
    EXPECT_EQ(seq1.texts().midiOutputId(), "bsp");
}

TEST(MasterRouting, TwoGroupsCannotShareOneOutput)
{
    MasterRig rig;
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addLane(9); // lanes 1 to 3, owner lane 1
    master.addLane(9); // lanes 4 to 6, owner lane 4
    auto& secondOwner = rig.lane(3);
    // The order matters: the first group to ask claims the output. The second is told it is owned
    // elsewhere and its port stays unselected, although the device exists.
    master.lane(0).setRouting(true, "bsp");
    secondOwner.setRouting(true, "bsp");
    EXPECT_FALSE(test::EngineHooks::outputOwnedElsewhere(master.lane(0)));
    EXPECT_TRUE(test::EngineHooks::outputOwnedElsewhere(secondOwner));
    EXPECT_EQ(test::EngineHooks::hardwarePort(secondOwner).status(), DirectMidiOutput::unselected);

    master.removeSingleLane(0); // the first owner goes and releases its claim
    // The route is set again after the claim is free; this second request is what gives the
    // waiting group the port.
    secondOwner.setRouting(true, "bsp");
    EXPECT_FALSE(test::EngineHooks::outputOwnedElsewhere(secondOwner));
    EXPECT_EQ(test::EngineHooks::hardwarePort(secondOwner).status(), DirectMidiOutput::ready);
}

TEST(MasterRouting, VirtualOutputIdsNeverOpenAVirtualPortOnTheHardwareRoute)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.lane(0).setRouting(true, "virtual:Somebody Else");
    EXPECT_EQ(rig.ports->openCount("virtual:Somebody Else"), 0);
    // The port reports unavailable and not unselected, because an output is chosen but cannot be
    // opened on this route.
    EXPECT_EQ(test::EngineHooks::hardwarePort(master.lane(0)).status(), DirectMidiOutput::unavailable);

    // A preset is a second way for such an id to reach the hardware route, so it is tried apart
    // from setRouting.
    auto preset = master.lane(0).texts().configuration();
    preset.direct = true;
    preset.output = "virtual:From A Preset";
    master.lane(0).commands().applyConfiguration(preset);
    EXPECT_EQ(rig.ports->openCount("virtual:From A Preset"), 0);
    EXPECT_EQ(master.lane(0).texts().configuration().output, "virtual:From A Preset")
        << "the id itself is kept and saved back";
}

TEST(MasterRouting, DelayedStartIsClampedAndLandsOnTheGroupOwner)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    // The start bar is pulled into 0 to 32768 and not refused: 40000 becomes 32768 and -5 becomes
    // 0. The Stop bar command, by contrast, refuses values out of range.
    master.lane(0).setDelayedStart(true, 40000);
    EXPECT_EQ(master.lane(0).status().startBar, 32768);
    master.lane(0).setDelayedStart(true, -5);
    EXPECT_EQ(master.lane(0).status().startBar, 0);

    master.addLane(9);
    auto& drum = rig.lane(3);
    drum.setDelayedStart(true, 5);
    EXPECT_EQ(rig.lane(1).status().startBar, 5);
    // DRUM's own field stays 0 while its status shows 5, so the status reads the owner's value and
    // no second copy can drift from it.
    EXPECT_EQ(EngineHooks::ownStartCueBar(drum), 0);
    EXPECT_EQ(drum.status().startBar, 5);
    EXPECT_TRUE(drum.status().delayedStart);
}

TEST(MasterRouting, ChangedNativeSettingsMarkLibraryRecordsStale)
{
    MasterRig rig;
    auto& master = *rig.master;
    // Stored before the record is added, so the next save with the same three values is a true
    // repeat and has to leave the record fresh.
    master.lane(0).rytmStore().saveNativeSettings("in", "out", 3);
    RytmPatternStore::LibraryInfo read;
    read.fresh = true;
    EngineHooks::putLibraryRecord(master.lane(0), 4, read);
    master.lane(0).rytmStore().saveNativeSettings("in", "out", 3);
    EXPECT_TRUE(master.lane(0).rytmStore().patternLibrary().at(4).fresh);
    // Only the device number changes, from 3 to 4, and that alone makes the record in slot 4
    // stale. The record itself stays in the library, as at(4) still finds it.
    master.lane(0).rytmStore().saveNativeSettings("in", "out", 4);
    EXPECT_FALSE(master.lane(0).rytmStore().patternLibrary().at(4).fresh);
    const auto settings = master.lane(0).rytmStore().nativeSettings();
    EXPECT_EQ(settings["input"].toString(), "in");
    EXPECT_EQ(settings["output"].toString(), "out");
    EXPECT_EQ(static_cast<int>(settings["device"]), 4);
}

} // namespace kestrova::tamberlin::test::master_routing_test
