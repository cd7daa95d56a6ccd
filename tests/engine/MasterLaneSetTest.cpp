// The master's lanes: construction, the master id, adding and removing lanes, BeatStep Pro
// groups and the instrument of a lane.

#include "engine/Master.h"
#include "instruments/InstrumentProfile.h"
#include "tests/engine/MasterRig.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace kestrova::tamberlin::test::master_lane_set_test
{
namespace
{

// Lists the slots in ascending order, so a test can compare the result with a literal such as {0,
// 2, 5}.
std::vector<int> lanesInUse(Master& master)
{
    std::vector<int> used;
    for (int index = 0; index < 8; ++index)
        if (master.laneInUse(index))
            used.push_back(index);
    return used;
}

// Gives the plain value, such as 10.0 for channel 10. Setting goes the other way through the
// normalised 0 to 1 value, which is why tests that set a parameter call convertTo0to1 first.
float parameterValue(Lane& lane, const char* id)
{
    return lane.parameterState().getRawParameterValue(id)->load();
}
} // namespace

TEST(MasterConstruction, FreshMasterHasNoLaneInUseAndOnlyLaneOneBuilt)
{
    MasterRig rig;
    auto& master = *rig.master;
    EXPECT_TRUE(lanesInUse(master).empty());
    EXPECT_FALSE(master.primaryLaneCreated());
    EXPECT_EQ(master.removedLane(), -1);
    EXPECT_TRUE(master.removedGroupLanes().empty());
    const auto id = master.currentMasterId();
    EXPECT_EQ(id.length(), 8);
    EXPECT_TRUE(id.containsOnly("0123456789abcdef")) << id;
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(master.laneAt(k), nullptr) << "lane " << k + 1 << " is built when it comes into use";
    // Indexes on either side of the range 0 to 7 give null, just like a slot that has no lane yet.
    EXPECT_EQ(master.laneAt(8), nullptr);
    EXPECT_EQ(master.laneAt(-1), nullptr);
    master.addSingleLane(0);
    EXPECT_TRUE(master.primaryLaneCreated());

    // Read after a lane was added, so the single entry also shows that adding a lane records no
    // event of its own here.
    const auto events = master.supportActivity().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].category, "plugin");
    EXPECT_EQ(events[0].code, "instance initialized");
    EXPECT_EQ(events[0].lane, 0);
}

// A master goes with every lane in use: lane 1 routed to a hardware output, a BeatStep Pro group
// whose owner (lane 2) holds another one, a lane port open on every secondary lane. Nothing of it
// stays open or claimed afterwards.
TEST(MasterConstruction, DestroyedMasterClosesEveryPortAndReleasesEveryOutput)
{
    MasterRig rig;
    rig.ports->addOutput("hw-1", "Hardware 1");
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.lane(0).setRouting(true, "hw-1");
    // The group takes slots 1 to 3 behind lane 1; the loop below then fills the four slots 4 to 7.
    master.addLane(9);
    rig.lane(1).setRouting(true, "bsp");
    while (lanesInUse(master).size() < 8)
        master.addSingleLane(0);

    // Two hardware outputs and seven lane ports. Each must be open exactly once beforehand, or a
    // count of zero after the destruction would prove nothing.
    std::vector<juce::String> ports{"hw-1", "bsp"};
    for (int k = 1; k <= 7; ++k)
        ports.push_back(rig.lanePortId(k));
    for (const auto& port : ports)
        ASSERT_EQ(rig.ports->openCount(port), 1) << port;

    // This destroys the master, so the reference taken above must not be used any more; from here
    // on only the rig's ports are asked.
    rig.engine.reset();
    for (const auto& port : ports)
        EXPECT_EQ(rig.ports->openCount(port), 0) << port;

    // A second master in the same process takes the same output for a group of its own. A claim
    // left behind by the first would show as an output owned elsewhere, and the port would not
    // become ready.
    Master other(nullptr, {});
    other.addLane(9);
    other.lane(0).setRouting(true, "bsp");
    EXPECT_FALSE(test::EngineHooks::outputOwnedElsewhere(other.lane(0))) << "the destroyed group released its output";
    EXPECT_EQ(test::EngineHooks::hardwarePort(other.lane(0)).status(), DirectMidiOutput::ready);
}

// A secondary lane is built the first time its slot comes into use, whatever brings it: an
// addition, a BeatStep Pro group, an undo or a restore. It comes with its lane port, and stays built (the same lane)
// when it leaves use. Slots never used stay without a lane.
TEST(MasterLaneSet, ALaneIsBuiltWhenItsSlotFirstComesIntoUse)
{
    // Each case runs on a rig of its own, so a lane found afterwards can only have been built by
    // that case's action.
    struct Case
    {
        const char* name;
        std::function<void(MasterRig&)> act;
        std::vector<int> built; // secondary slots with a lane afterwards
    };
    const Case cases[] = {
        {"lane 1 only", [](MasterRig& rig) { rig.master->addSingleLane(0); }, {}},
        {"two lanes",
         [](MasterRig& rig)
         {
             rig.master->addSingleLane(0);
             rig.master->addSingleLane(0);
         },
         {1}},
        {"a BeatStep Pro group", [](MasterRig& rig) { rig.master->addLane(9); }, {1, 2}},
        {"an undo of a slot chosen for it",
         [](MasterRig& rig)
         {
             rig.master->addSingleLane(0);
             // Names slot 4 as the removed lane although no lane was ever built there, so the undo
             // itself has to build it before it can bring it into use.
             rig.master->rememberRemovedGroup({4});
             rig.master->chooseRemovedLane(4);
             rig.master->undoSingleLaneRemoval();
         },
         {4}},
        {"a restore of lanes 1, 3 and 6",
         [](MasterRig& rig)
         {
             juce::MemoryBlock saved;
             {
                 // The state comes from a second rig that is gone before the restore starts. Of
                 // its lanes 0 to 5 it removes 4, 3 and 1, which leaves 0, 2 and 5 in the saved
                 // block.
                 MasterRig other;
                 for (int lane = 0; lane < 6; ++lane)
                     other.master->addSingleLane(0);
                 other.master->removeSingleLane(4);
                 other.master->removeSingleLane(3);
                 other.master->removeSingleLane(1);
                 other.master->saveState(saved);
             }
             rig.master->restoreState(saved.getData(), static_cast<int>(saved.getSize()));
             // A failing ASSERT returns from this lambda only; the loop below still goes on to
             // check the slots.
             ASSERT_EQ(lanesInUse(*rig.master), (std::vector<int>{0, 2, 5}));
         },
         {2, 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MasterRig rig;
        c.act(rig);
        for (int k = 1; k < 8; ++k)
        {
            const bool expected = std::find(c.built.begin(), c.built.end(), k) != c.built.end();
            const auto* lane = rig.master->laneAt(k);
            ASSERT_EQ(lane != nullptr, expected) << "lane " << k + 1;
            // The assertion above also passes for a slot that is rightly empty, so the lane must
            // be tested before it is dereferenced.
            if (lane == nullptr)
                continue;
            EXPECT_EQ(rig.master->laneIndexOf(*lane), k);
            EXPECT_TRUE(rig.master->laneInUse(k));
            EXPECT_EQ(rig.ports->openCount(rig.lanePortId(k)), 1) << "lane " << k + 1 << " has its lane port";
        }
    }

    // Follows one slot through removal, undo, removal and a fresh addition. The address stays the
    // same throughout, and the cue count tells the two ways back apart: 1 after the undo, 0 after
    // the addition.
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    ASSERT_EQ(master.lane(1).commands().setArrangement("0 A01\n"), 0);
    const auto* built = master.laneAt(1);
    master.removeSingleLane(1);
    EXPECT_EQ(master.laneAt(1), built) << "a lane out of use stays built";
    EXPECT_EQ(master.undoSingleLaneRemoval(), 1);
    EXPECT_EQ(master.laneAt(1), built);
    EXPECT_EQ(master.lane(1).status().cueCount, 1) << "the undo brings the lane back as it was";
    master.removeSingleLane(1);
    EXPECT_EQ(master.addSingleLane(0), 1);
    EXPECT_EQ(master.laneAt(1), built);
    EXPECT_EQ(master.lane(1).status().cueCount, 0) << "a new lane in the slot starts from the blank state";
}

// Two masters live side by side here, with the first in a unique_ptr so that it can go before the
// second. The same claim is made twice: refused without an error while the first master lives,
// granted once it is gone.
TEST(MasterConstruction, MasterIdsAreUniqueAndReleasedWithTheirMaster)
{
    ScopedInProcessMidi ports;
    auto first = std::make_unique<Master>(nullptr, nullptr);
    Master second(nullptr, {});
    EXPECT_NE(first->currentMasterId(), second.currentMasterId());

    const auto held = first->currentMasterId();
    const auto own = second.currentMasterId();
    second.claimMasterID(held);
    EXPECT_EQ(second.currentMasterId(), own) << "an id held by another live master is not taken";

    first.reset();
    second.claimMasterID(held);
    EXPECT_EQ(second.currentMasterId(), held);
}

TEST(MasterConstruction, SecondaryParameterChangeIsAStateChangeOfTheMaster)
{
    MasterRig rig;
    for (int lane = 0; lane < 4; ++lane)
        rig.master->addSingleLane(0);
    // Created after the lanes, so that adding them does not enter the count.
    const StateNotifications notifications(rig);

    auto* masterChannel = rig.lane(0).parameterState().getParameter("channel");
    masterChannel->setValueNotifyingHost(masterChannel->convertTo0to1(5.0f));
    EXPECT_EQ(notifications.count(), 0) << "the master's own parameters are host parameters";

    // Lane 4 is a secondary lane: its parameter change has to reach the host as a change of the
    // master's state, exactly one notification for one change.
    auto* laneLead = rig.lane(3).parameterState().getParameter("lead");
    laneLead->setValueNotifyingHost(laneLead->convertTo0to1(2.0f));
    EXPECT_EQ(notifications.count(), 1);
}

// Each addition takes the lowest free slot and returns its index, 0 to 7; the ninth is refused and
// leaves the eight as they are. The port check starts at index 1 because lane ports belong to the
// secondary lanes.
TEST(MasterLaneSet, LanesFillInOrderUpToEight)
{
    MasterRig rig;
    for (int expected = 0; expected < 8; ++expected)
        EXPECT_EQ(rig.master->addSingleLane(0), expected);
    EXPECT_EQ(errorOf([&] { rig.master->addSingleLane(0); }), "This master supports eight instrument lanes.");
    EXPECT_EQ(lanesInUse(*rig.master).size(), 8u);
    for (int index = 1; index < 8; ++index)
        EXPECT_EQ(rig.ports->openCount(rig.lanePortId(index)), 1) << "lane " << index + 1;
}

// Runs every refusal on a master without any lane in use. The texts are compared in full, since
// they are what the user gets to read.
TEST(MasterLaneSet, RefusalTexts)
{
    MasterRig rig;
    auto& master = *rig.master;
    struct Case
    {
        const char* what;
        std::function<void()> action;
        std::string text;
    };
    // Profile 10 is the second of the three rows that addLane(9) creates, so it cannot be added by
    // itself. The lane instrument case works although lane 1 is not in use, because lane 1 is
    // built with the master.
    const std::vector<Case> cases = {
        {"the unresolved profile", [&] { master.addSingleLane(unresolvedProfileIndex); },
         "Choose an instrument profile."},
        {"a negative profile", [&] { master.addSingleLane(-1); }, "Choose an instrument profile."},
        {"a custom index nobody published", [&] { master.addSingleLane(lastProfileIndex); },
         "Choose an instrument profile."},
        {"a single BeatStep Pro row", [&] { master.addLane(10); },
         "Add BeatStep Pro to create its three shared-transport rows."},
        {"the unresolved profile through addLane", [&] { master.addLane(unresolvedProfileIndex); },
         "Add BeatStep Pro to create its three shared-transport rows."},
        {"removing a free slot", [&] { master.removeSingleLane(3); }, "Select a lane to remove."},
        {"removing outside 0..7", [&] { master.removeSingleLane(8); }, "Select a lane to remove."},
        {"undo without removal", [&] { master.undoSingleLaneRemoval(); }, "Stop Live to undo the last lane removal."},
        {"an unknown instrument", [&] { master.lane(0).selectInstrument(600); }, "Unknown instrument."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.action), c.text) << c.what;
    // Checked once after all the cases: a refusal that had changed something on its way out would
    // show as a lane in use or as a revision other than 0.
    EXPECT_TRUE(lanesInUse(master).empty());
    EXPECT_EQ(master.laneLayoutRevision(), 0);
}

// Everything but the playing host is in order for these calls: seven slots are free, enough for a
// lane or a group, and one removal is waiting to be undone. The refusals therefore come from the
// host position alone.
TEST(MasterLaneSet, RefusalsWhileTheHostPlays)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    master.removeSingleLane(1);
    EngineHooks::setHostPosition(master.lane(0), 12.0);
    EXPECT_EQ(errorOf([&] { master.addSingleLane(0); }), "Stop Live before adding an instrument lane.");
    EXPECT_EQ(errorOf([&] { master.addLane(9); }), "Stop Live before adding an instrument lane.");
    EXPECT_EQ(errorOf([&] { master.removeSingleLane(0); }), "Stop Live before removing a lane.");
    EXPECT_EQ(errorOf([&] { master.undoSingleLaneRemoval(); }), "Stop Live to undo the last lane removal.");
    EXPECT_EQ(errorOf([&] { master.lane(0).selectInstrument(6); }),
              "Choose an instrument in a new empty lane while Live is stopped. Existing musical data stays unchanged.");
    EXPECT_EQ(lanesInUse(master), std::vector<int>{0});
}

// Lane 1 is taken, so the rows go to slots 1 to 3 with profiles 9, 10 and 11 and channels 1, 2 and
// 10. The owner is the first row for all three, itself included.
TEST(MasterLaneSet, BeatStepProAddsThreeRowsAsOneGroup)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    const int first = master.addLane(9);
    EXPECT_EQ(first, 1);
    const int expectedProfiles[] = {9, 10, 11};
    const float expectedChannels[] = {1.0f, 2.0f, 10.0f};
    const int group = rig.lane(1).bspGroup();
    EXPECT_GE(group, 1);
    for (int row = 0; row < 3; ++row)
    {
        auto& lane = rig.lane(1 + row);
        EXPECT_EQ(lane.profileIndex(), expectedProfiles[row]);
        EXPECT_EQ(parameterValue(lane, "channel"), expectedChannels[row]);
        EXPECT_EQ(lane.bspGroup(), group);
        EXPECT_EQ(lane.bspOwner(), &rig.lane(1));
        EXPECT_TRUE(lane.status().delayedStart);
    }
    EXPECT_TRUE(rig.lane(1).status().delayedStart) << "the delayed start lands on the SEQ 1 row";
    EXPECT_EQ(rig.lane(1).status().startBar, 0);
}

// Six lanes in use leave two free slots, one short of a group. The rows are not added in part:
// revision and lane count stay as they were.
TEST(MasterLaneSet, BeatStepProNeedsThreeFreeRows)
{
    MasterRig rig;
    auto& master = *rig.master;
    for (int i = 0; i < 6; ++i)
        master.addSingleLane(0);
    const int revision = master.laneLayoutRevision();
    EXPECT_EQ(errorOf([&] { master.addLane(9); }),
              "BeatStep Pro needs three free rows (SEQ 1, SEQ 2, DRUM). Existing lanes are unchanged.");
    EXPECT_EQ(master.laneLayoutRevision(), revision);
    EXPECT_EQ(lanesInUse(master).size(), 6u);
}

// A new group's number is one above the highest that any lane holds, whether that lane is in use
// or not, so that a lane brought back by undo does not fall into a foreign group.
TEST(MasterLaneSet, GroupIdsCountRemovedLanesToo)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    master.addSingleLane(0); // lane 3
    // The number 7 sits on a lane that is then removed, and the new group gets 8. Its first row
    // takes that very slot, so the old number has to be read before the slot is set up anew.
    EngineHooks::setBspGroup(rig.lane(2), 7);
    master.removeSingleLane(2);
    const int first = master.addLane(9);
    EXPECT_EQ(first, 2) << "the first free slot takes the SEQ 1 row";
    EXPECT_EQ(rig.lane(first).bspGroup(), 8);

    // Two single lanes and three rows make five lanes, which leaves three free slots: room for
    // another group, so the refusal is about the number and not about rows.
    EngineHooks::setBspGroup(rig.lane(1), 1000000);
    EXPECT_EQ(errorOf([&] { master.addLane(9); }), "No BSP group identifiers available.");
}

// The group would take slots 1 to 3. The hold counts secondary slots from zero, so its 2 is slot
// 3: two rows are already in when the third fails, and both have to be taken out again.
TEST(MasterLaneSet, BeatStepProGroupIsAddedAllOrNothing)
{
    MasterRig rig;
    auto& master = *rig.master;
    // The addition waits for the held slot until the settle limit is over, so this limit decides
    // how long the refused call takes.
    master.setLaneSetTiming(shortSettle);
    master.addSingleLane(0);
    // The audio thread seems stuck in the slot the DRUM row would take.
    EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::lane, true, 2);
    EXPECT_EQ(errorOf([&] { master.addLane(9); }), "Wait for audio processing to settle and retry.");
    EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::lane, false, 2);
    EXPECT_EQ(lanesInUse(master), std::vector<int>{0});
    // Taking back the rows does not count as a removal, so there is nothing to undo afterwards.
    EXPECT_EQ(master.removedLane(), -1);
    EXPECT_EQ(rig.ports->openCount(rig.lanePortId(1)), 0) << "the rows added first are closed again";
    EXPECT_EQ(rig.ports->openCount(rig.lanePortId(2)), 0);
}

// The order matters: the lane is marked out of use first, so the audio thread stops entering it,
// and only then does the removal wait for the thread to leave. Waiting first would never end well
// here, because the hold is let go only once the lane is out of use.
TEST(MasterLaneSetThreads, RemovalWaitsForTheAudioThreadAfterMarkingTheLaneOutOfUse)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::lane, true, 0);
    std::atomic<bool> removalReturned{false};
    std::thread release(
        [&]
        {
            // The audio thread leaves once the lane is out of use; the removal is still waiting.
            const auto until = juce::Time::getMillisecondCounterHiRes() + 10000.0;
            // The ten-second bound lets the helper finish and release the hold even if the lane
            // stays in use; the check below then reports the failure.
            while (master.laneInUse(1) && juce::Time::getMillisecondCounterHiRes() < until)
                std::this_thread::yield();
            EXPECT_FALSE(master.laneInUse(1)) << "out of use before the wait ends";
            EXPECT_FALSE(removalReturned.load()) << "the removal waits while the audio thread is in the lane";
            EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::lane, false, 0);
        });
    // The removal runs on the test's own thread, because the lane set belongs to the message
    // thread; the helper plays the part of the audio thread.
    master.removeSingleLane(1);
    removalReturned = true;
    release.join();
    EXPECT_EQ(lanesInUse(master), std::vector<int>{0});
}

// A refused removal must put back or leave alone everything it would have taken: the lane's use,
// its ports, the claim on the output, the revision and the undo slot. Each case holds the audio
// thread in another stage, and after the hold ends the lane must be as it was.
TEST(MasterLaneSet, RefusedRemovalLeavesTheLaneAsItWasSoThatARetrySucceeds)
{
    MasterRig rig;
    rig.ports->addOutput("hw-1", "Analog Rytm");
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.setLaneSetTiming(shortSettle);
    master.addSingleLane(0);
    master.addLane(9); // SEQ 1 in lane 2 owns the group's hardware output
    master.lane(0).setRouting(true, "hw-1");
    rig.lane(1).setRouting(true, "bsp");
    ASSERT_EQ(rig.ports->openCount("hw-1"), 1);
    ASSERT_EQ(rig.ports->openCount("bsp"), 1);
    ASSERT_EQ(rig.ports->openCount(rig.lanePortId(1)), 1);

    struct Case
    {
        const char* name;
        int lane;
        EngineHooks::AudioStage stuck;
        int k;
        juce::String hardwareOutput;
    };
    // Lane 1 has a stage of its own, while slot 1 is number 0 among the secondary lanes. The last
    // case holds the pass over the whole group instead of one lane, which the removal of a group's
    // row has to wait for as well.
    const Case cases[] = {{"lane 1", 0, EngineHooks::AudioStage::primaryLane, 0, "hw-1"},
                          {"a group owner", 1, EngineHooks::AudioStage::lane, 0, "bsp"},
                          {"a group in the audio thread", 1, EngineHooks::AudioStage::groupPass, 0, "bsp"}};
    for (const auto& c : cases)
    {
        const int revision = master.laneLayoutRevision();
        EngineHooks::holdAudioThread(master, c.stuck, true, c.k);
        EXPECT_EQ(errorOf([&] { master.removeSingleLane(c.lane); }), "Wait for audio processing to settle and retry.")
            << c.name;
        EngineHooks::holdAudioThread(master, c.stuck, false, c.k);
        EXPECT_TRUE(master.laneInUse(c.lane)) << c.name;
        EXPECT_EQ(master.removedLane(), -1) << c.name << ": nothing to undo";
        EXPECT_EQ(master.laneLayoutRevision(), revision) << c.name;
        EXPECT_EQ(rig.ports->openCount(c.hardwareOutput), 1) << c.name << ": the hardware route stays open";
        // Only the group's owner in slot 1 holds a lease on its output. Lane 1 plays to its
        // hardware output without one.
        EXPECT_EQ(EngineHooks::bspLease(rig.lane(c.lane)).heldOutput(), c.lane == 1 ? "bsp" : "") << c.name;
        EXPECT_EQ(rig.ports->openCount(rig.lanePortId(1)), 1) << c.name << ": the lane port stays open";
    }

    // With no hold left, the same call now goes through and closes both the group's hardware
    // output and the row's lane port.
    master.removeSingleLane(1);
    EXPECT_FALSE(master.laneInUse(1)) << "the retry removes the lane";
    EXPECT_EQ(master.removedLane(), 1);
    EXPECT_EQ(rig.ports->openCount("bsp"), 0);
    EXPECT_EQ(rig.ports->openCount(rig.lanePortId(1)), 0);
    master.removeSingleLane(0);
    EXPECT_FALSE(master.laneInUse(0));
    EXPECT_EQ(rig.ports->openCount("hw-1"), 0);
}

TEST(MasterLaneSetThreads, OperationsOnSeveralLanesShareOneDeadline)
{
    // Each lane settles well within the limit of its own, but not all within the limit together:
    // the restore gives up when the common deadline passes and changes nothing.
    constexpr double limitMs = 200.0;
    // With the limit at 200 ms, the lanes leave after 140 ms and 280 ms. Measured lane by lane,
    // the second wait would last only 140 ms and succeed; measured together, the time is up at 200
    // ms while two lanes are still held.
    MasterRig rig;
    auto& master = *rig.master;
    master.setLaneSetTiming({.settleLimitMs = limitMs});
    master.addSingleLane(0);
    master.addSingleLane(0);
    master.addSingleLane(0);
    ASSERT_EQ(master.lane(0).commands().setArrangement("0 A01\n"), 0);
    juce::MemoryBlock saved;
    master.saveState(saved);
    // The saved state has one cue and the current one two, so the cue count tells afterwards
    // whether the restore took effect.
    ASSERT_EQ(master.lane(0).commands().setArrangement("0 B01\n4 C01\n"), 0);

    EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::primaryLane, true);
    EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::lane, true, 0);
    EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::lane, true, 1);
    std::thread audio(
        [&]
        {
            // Lanes leave one after another, 0.7 limits apart: 1.4 limits for all of them.
            const auto apart = std::chrono::milliseconds(static_cast<int>(0.7 * limitMs));
            std::this_thread::sleep_for(apart);
            EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::primaryLane, false);
            std::this_thread::sleep_for(apart);
            EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::lane, false, 0);
            EngineHooks::holdAudioThread(master, EngineHooks::AudioStage::lane, false, 1);
        });
    // Taken before the call and compared once the helper has ended. The lower bound allows 10 ms
    // of slack for timer differences.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    master.restoreState(saved.getData(), static_cast<int>(saved.getSize()));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    audio.join();
    EXPECT_GE(waited, limitMs - 10.0);
    // With a limit per lane the restore would have waited for each lane in turn and gone through.
    EXPECT_EQ(master.lane(0).status().cueCount, 2) << "one limit in all: a restore that did not settle changes nothing";
    EXPECT_EQ(lanesInUse(master), (std::vector<int>{0, 1, 2}));
}

// A lane removed after every kind of change and added again saves exactly as the lane of the same
// slot in a master where it was only ever added: nothing of its use before survives the reset.
TEST(MasterLaneSet, ALaneAddedAgainSavesAsOneNeverChanged)
{
    // Saves one lane by itself, so that two masters can be compared byte for byte without what
    // differs between them, such as the master id.
    auto savedLane = [](Master& master, int laneIndex)
    {
        juce::MemoryBlock saved;
        EngineHooks::saveLane(master, laneIndex, saved);
        return saved;
    };
    // Both kinds of lane are tried: index 0, which is built with the master, and index 1, which is
    // built when its slot comes into use.
    for (const int laneIndex : {0, 1})
    {
        SCOPED_TRACE("lane " + std::to_string(laneIndex + 1));
        MasterRig fresh;
        fresh.master->addSingleLane(0);
        fresh.master->addSingleLane(0);

        MasterRig used;
        auto& master = *used.master;
        master.addSingleLane(0);
        master.addSingleLane(0);
        auto& lane = master.lane(laneIndex);
        ASSERT_EQ(lane.commands().setArrangement("0 A01\n16 B01\n"), 0);
        lane.commands().setSolo(true);
        lane.commands().setEnabled(false);
        ASSERT_TRUE(lane.commands().setLaneColourOverride(3));
        lane.commands().setRestSlot(12);
        lane.setDelayedStart(true, 4);
        lane.commands().setSongStopBar(32);
        lane.commands().setLiveTrackAssignment(R"({"track":2})");
        // This is the normalised value, the middle of the parameter's range, and not a channel
        // number.
        lane.parameterState().getParameter("channel")->setValueNotifyingHost(0.5f);
        // Guards the final comparison: had the changes not reached the saved form, equality after
        // the reset would prove nothing.
        ASSERT_NE(savedLane(master, laneIndex), savedLane(*fresh.master, laneIndex));

        master.removeSingleLane(laneIndex);
        // The removed slot is the lowest free one, so the addition must land in it again; in any
        // other slot the comparison would look at the wrong lane.
        ASSERT_EQ(master.addSingleLane(0), laneIndex);
        EXPECT_EQ(savedLane(master, laneIndex), savedLane(*fresh.master, laneIndex));
    }
}

// Slot 0 is the lowest free slot although lane 2 is in use, so the addition takes it, now with
// profile 6. The undo is dropped with it, since the lane it would bring back has been reset.
TEST(MasterLaneSet, RemovingLaneOneAndAddingTakesItBackResetAndForgetsTheUndo)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    ASSERT_EQ(master.lane(0).commands().setArrangement("0 A01\n16 B01\n"), 0);
    master.removeSingleLane(0);
    EXPECT_EQ(master.removedLane(), 0);
    EXPECT_EQ(master.addSingleLane(6), 0);
    EXPECT_EQ(master.lane(0).profileIndex(), 6);
    EXPECT_EQ(master.lane(0).status().cueCount, 0) << "lane 1 was reset from its blank state";
    EXPECT_EQ(master.removedLane(), -1);
    EXPECT_EQ(errorOf([&] { master.undoSingleLaneRemoval(); }), "Stop Live to undo the last lane removal.");
}

TEST(MasterLaneSet, UndoBringsTheRemovedLaneBackWithItsStateAndPort)
{
    MasterRig rig;
    auto& master = *rig.master;
    for (int i = 0; i < 4; ++i)
        master.addSingleLane(0);
    auto& lane4 = rig.lane(3);
    ASSERT_EQ(lane4.commands().setArrangement("0 A01\n8 A05\n"), 0);
    master.removeSingleLane(3);
    EXPECT_EQ(rig.ports->openCount(rig.lanePortId(3)), 0);
    // Read after the removal, so the higher revision checked below is due to the undo itself.
    const int revision = master.laneLayoutRevision();

    EXPECT_EQ(master.undoSingleLaneRemoval(), 3);
    EXPECT_TRUE(master.laneInUse(3));
    // The reference taken before the removal is still valid, because a lane out of use stays
    // built, and its two cues are back without any restore.
    EXPECT_EQ(lane4.status().cueCount, 2);
    EXPECT_EQ(rig.ports->openCount(rig.lanePortId(3)), 1);
    EXPECT_GT(master.laneLayoutRevision(), revision);
    // An undo works once: after it no removal is remembered, and a second call gets the same text
    // as a master where nothing was removed.
    EXPECT_EQ(errorOf([&] { master.undoSingleLaneRemoval(); }), "Stop Live to undo the last lane removal.");
}

// Choosing the profile the lane already has is accepted as no change. Once the lane holds a single
// cue, another profile is refused even with the host stopped, and the lane keeps profile 0.
TEST(LaneInstrument, ChangesOnlyWhileTheLaneHoldsNoMusic)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    EXPECT_NO_THROW(master.lane(0).selectInstrument(0)) << "the same profile is no change";
    ASSERT_EQ(master.lane(0).commands().setArrangement("0 A01\n"), 0);
    EXPECT_EQ(errorOf([&] { master.lane(0).selectInstrument(6); }),
              "Choose an instrument in a new empty lane while Live is stopped. Existing musical data stays unchanged.");
    EXPECT_EQ(master.lane(0).profileIndex(), 0);
}

// The lane starts from a direct route and channel 7, so that the change to host routing and
// channel 1 can be seen. The switch also closes the hardware port, which goes back to unselected.
TEST(LaneInstrument, SoftwareInstrumentTakesLeadZeroChannelOneAndHostRouting)
{
    MasterRig rig;
    rig.ports->addOutput("hw-1", "Hardware 1");
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    auto& lane = rig.lane(1);
    lane.setRouting(true, "hw-1");
    ASSERT_TRUE(lane.status().directRouting);
    lane.parameterState().getParameter("channel")->setValueNotifyingHost(
        lane.parameterState().getParameter("channel")->convertTo0to1(7.0f));

    lane.selectInstrument(6); // tr909
    EXPECT_EQ(parameterValue(lane, "lead"), 0.0f);
    EXPECT_EQ(parameterValue(lane, "channel"), 1.0f);
    EXPECT_FALSE(lane.status().directRouting);
    EXPECT_EQ(test::EngineHooks::hardwarePort(lane).status(), DirectMidiOutput::unselected);
    EXPECT_EQ(lane.texts().configuration().notes, Configuration::defaultNotes(6))
        << "default notes follow the instrument";

    // Going back does not bring the earlier settings with it: the direct route that was dropped
    // stays off until it is set again.
    lane.selectInstrument(0); // back to the Rytm: lead, channel and routing stay
    EXPECT_EQ(parameterValue(lane, "lead"), 0.0f);
    EXPECT_FALSE(lane.status().directRouting);
}

// Notes are replaced on an instrument change only while they are still the defaults of the old
// instrument; text the user wrote is kept.
TEST(LaneInstrument, UserNotesSurviveAnInstrumentChange)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    auto withNotes = master.lane(0).texts().configuration();
    withNotes.notes = "Kick on pad 3.";
    master.lane(0).commands().applyConfiguration(withNotes);
    master.lane(0).selectInstrument(5);
    EXPECT_EQ(master.lane(0).texts().configuration().notes, "Kick on pad 3.");
}

// The group fills slots 0 to 2 and the call goes to its last row, so the refusal covers rows other
// than the owner. The lane is empty and the host stopped, which leaves the group as the only
// reason.
TEST(LaneInstrument, ClockGroupRowsRefuseAnotherInstrument)
{
    MasterRig rig;
    rig.master->addLane(9);
    EXPECT_EQ(errorOf([&] { rig.lane(2).selectInstrument(0); }),
              "Remove the clock group before changing its instrument.");
}

// The lane set's operations and a lane's commands belong to the message thread: called on
// another thread, each meets the Debug build's message-thread assertion, which the test main
// turns into a failure of the running test. Refusals are caught on that thread.
TEST(MasterLaneSet, OperationsAndCommandsCalledOffTheMessageThreadFailTheirAssertion)
{
#if !(JUCE_DEBUG || JUCE_LOG_ASSERTIONS)
    // Without the assertions the expected failures would not occur and every case would fail, so
    // the test is skipped.
    GTEST_SKIP() << "the framework's assertions are off in this build";
#endif
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    auto& lane = master.lane(0);
    struct Case
    {
        const char* call;
        const char* file;
        std::function<void()> run;
    };
    // The master's calls are ones it refuses anyway: no valid profile, a free slot, nothing to
    // undo. Running on past the assertion therefore changes no lane.
    const Case cases[] = {
        {"Master::addSingleLane", "Master.cpp", [&] { master.addSingleLane(-1); }},
        {"Master::addLane", "Master.cpp", [&] { master.addLane(unresolvedProfileIndex); }},
        {"Master::removeSingleLane", "Master.cpp", [&] { master.removeSingleLane(3); }},
        {"Master::undoSingleLaneRemoval", "Master.cpp", [&] { master.undoSingleLaneRemoval(); }},
        {"LaneCommands::setRestSlot", "LaneCommands.cpp", [&] { lane.commands().setRestSlot(300); }},
        {"LaneCommands::setSongStopBar", "LaneCommands.cpp", [&] { lane.commands().setSongStopBar(-1); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        // The catch belongs inside the thread's function, because an exception that leaves it
        // would end the whole process.
        const auto offTheMessageThread = [&c]
        {
            try
            {
                c.run();
            }
            catch (const std::exception&)
            {
            }
        };
        // The variant for all threads is needed because the plain one sees only failures raised on
        // the test's own thread. The join is part of the statement, so the failure has been
        // recorded before the macro looks for it; the expected text has to match only a part of
        // the message.
        EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread(offTheMessageThread).join(),
                                               (std::string("JUCE Assertion failure in ") + c.file).c_str());
    }
    EXPECT_EQ(lanesInUse(master), (std::vector<int>{0})) << "nothing was changed";
}

} // namespace kestrova::tamberlin::test::master_lane_set_test
