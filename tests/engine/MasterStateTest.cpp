// The saved plug-in state: what is written, what a restore accepts, clamps and keeps, and how a
// restore rebuilds the lane set.

#include "engine/Master.h"
#include "instruments/InstrumentProfile.h"
#include "tests/engine/MasterRig.h"
#include "tests/support/EngineHooks.h"

#include "tests/support/SavedTree.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::master_state_test
{
namespace
{

// A master's tree whose lane 1 carries the given properties.
juce::ValueTree masterTree(const std::vector<std::pair<const char*, juce::var>>& properties)
{
    // The flag is set before the given properties, so a test can override it by passing
    // primaryLaneCreated itself. There is no MasterLanes child, so the tree describes lane 1
    // alone.
    juce::ValueTree tree("TamberlinPrototype");
    tree.setProperty("primaryLaneCreated", true, nullptr);
    for (const auto& [name, value] : properties)
        tree.setProperty(name, value, nullptr);
    return tree;
}
} // namespace

TEST(MasterState, SavesOnlyLanesInUseAndRestoresTheSameSet)
{
    MasterRig rig;
    auto& master = *rig.master;
    // Five calls fill the indices 0 to 4; taking out 1 and 3 leaves 0, 2 and 4, a set with gaps
    // that a restore must not close up.
    for (int i = 0; i < 5; ++i)
        master.addSingleLane(0);
    master.removeSingleLane(1);
    master.removeSingleLane(3);
    ASSERT_EQ(rig.lane(2).commands().setArrangement("0 A01\n32 C03\n"), 0);

    const auto saved = stateOf(master);
    EXPECT_TRUE(static_cast<bool>(saved.getProperty("primaryLaneCreated")));
    const auto lanes = saved.getChildWithName("MasterLanes");
    ASSERT_TRUE(lanes.isValid());
    EXPECT_EQ(static_cast<int>(lanes.getProperty("version")), 1);
    // Three lanes are in use but only two are listed, because lane 1 is saved in the root itself.
    ASSERT_EQ(lanes.getNumChildren(), 2);
    // The saved index is one below the lane's own, as it leaves out lane 1: lane(2) is saved as 1
    // and lane(4) as 3.
    EXPECT_EQ(static_cast<int>(lanes.getChild(0).getProperty("index")), 1);
    EXPECT_EQ(static_cast<int>(lanes.getChild(1).getProperty("index")), 3);

    const auto block = binaryOf(saved);
    // This ends the master that rig.master and the reference above point to, so neither may be
    // used from here on. Without it the restored id would still be held and the other master would
    // keep its own.
    rig.engine.reset(); // free the master id
    MasterRig other;
    other.master->restoreState(block.getData(), static_cast<int>(block.getSize()));
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(other.master->laneInUse(index), index == 0 || index == 2 || index == 4) << "lane " << index + 1;
    EXPECT_EQ(other.master->currentMasterId(), lanes.getProperty("id").toString());
    // The port id is built from the current master id, so these checks also rely on the saved id
    // having been claimed.
    EXPECT_EQ(other.ports->openCount(other.lanePortId(2)), 1);
    EXPECT_EQ(other.ports->openCount(other.lanePortId(4)), 1);
    EXPECT_EQ(other.ports->openCount(other.lanePortId(1)), 0);
    EXPECT_EQ(other.lane(2).status().cueCount, 2);
}

TEST(MasterState, OnlyVersionOneRestoresSecondaryLanes)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    rig.master->addSingleLane(0);
    auto saved = stateOf(*rig.master);
    // The child returned here shares its data with saved, so the change lands in the tree that is
    // restored.
    saved.getChildWithName("MasterLanes").setProperty("version", 2, nullptr);

    MasterRig other;
    restore(*other.master, saved);
    // Lane 1 is read from the root and doesn't depend on the version of the MasterLanes child.
    EXPECT_TRUE(other.master->laneInUse(0));
    EXPECT_FALSE(other.master->laneInUse(1));
}

TEST(MasterState, MasterIdFromTheStateIsCleanedAndTakenWhenFree)
{
    struct Case
    {
        const char* saved;
        const char* claimed;
    };
    // Slash and asterisk are dropped and dashes are kept. The second id has 45 characters and is
    // cut to its first 40, which removes "-tail".
    const Case cases[] = {
        {"ab/cd*ef", "abcdef"},
        {"0123456789012345678901234567890123456789-tail", "0123456789012345678901234567890123456789"},
        {"with-dash-9", "with-dash-9"},
    };
    for (const auto& c : cases)
    {
        // A new rig for each case; it ends with the round and gives its id back.
        MasterRig rig;
        auto tree = masterTree({});
        juce::ValueTree lanes("MasterLanes");
        lanes.setProperty("version", 1, nullptr);
        lanes.setProperty("id", c.saved, nullptr);
        tree.appendChild(lanes, nullptr);
        restore(*rig.master, tree);
        EXPECT_EQ(rig.master->currentMasterId(), c.claimed) << c.saved;
    }

    // Both masters must stay alive here: the saved id is refused only because first still holds
    // it.
    MasterRig first;
    MasterRig second;
    const auto own = second.master->currentMasterId();
    auto tree = masterTree({});
    juce::ValueTree lanes("MasterLanes");
    lanes.setProperty("version", 1, nullptr);
    lanes.setProperty("id", first.master->currentMasterId(), nullptr);
    tree.appendChild(lanes, nullptr);
    restore(*second.master, tree);
    EXPECT_EQ(second.master->currentMasterId(), own) << "an id another live instance holds is not taken";
}

TEST(MasterState, PropertiesAreClamped)
{
    struct Case
    {
        const char* property;
        juce::var saved;
        std::function<int(Lane&)> read;
        int expected;
    };
    const auto restSlot = [](Lane& p) { return p.status().restSlot; };
    const auto stopBar = [](Lane& p) { return p.status().stopBar; };
    const auto startBar = [](Lane& p) { return p.status().startBar; };
    // The slot is held to 0 to 127, so 300 becomes 127 and -4 becomes 0. The stop bar ends at
    // 32768 and the start bar begins at 0.
    const Case cases[] = {
        {"restSlot", 300, restSlot, 127},
        {"restSlot", -4, restSlot, 0},
        {"songStopCueBar", 99999, stopBar, 32768},
        {"rytmStartCueBar", -3, startBar, 0},
    };
    for (const auto& c : cases)
    {
        MasterRig rig;
        restore(*rig.master, masterTree({{c.property, c.saved}}));
        // Read from the running lane and not from a new save, so the test sees the value the lane
        // works with.
        EXPECT_EQ(c.read(rig.lane(0)), c.expected) << c.property << " " << c.saved.toString();
    }
}

TEST(MasterState, BeatStepProRowValuesAreClamped)
{
    struct Case
    {
        juce::var velocityHeight;
        int expectedHeight;
        juce::var group;
        int expectedGroup;
    };
    // Each row tests two values at once. A height of 10 is raised to 30 and 999 lowered to 300; a
    // group of 2000000 becomes 1000000 and -7 becomes 0. The last row lies inside both ranges and
    // stays as it is.
    const Case cases[] = {{10, 30, 2000000, 1000000}, {999, 300, -7, 0}, {120, 120, 42, 42}};
    for (const auto& c : cases)
    {
        MasterRig rig;
        restore(*rig.master, masterTree({{"instrumentProfile", "bsp-seq2"},
                                         {"bspVelocityHeight", c.velocityHeight},
                                         {"bspGroup", c.group}}));
        // Shows that the profile was recognised, since the two values below are read from a lane
        // of that kind.
        EXPECT_EQ(rig.lane(0).profileIndex(), 10);
        EXPECT_EQ(EngineHooks::bspLane(rig.lane(0)).velocityHeight(), c.expectedHeight);
        EXPECT_EQ(rig.lane(0).bspGroup(), c.expectedGroup);
    }
}

TEST(MasterState, LegacyStartBar)
{
    struct Case
    {
        std::vector<std::pair<const char*, juce::var>> properties;
        int expected;
    };
    // Older states name the bar itself or only a yes or no, where yes means bar 17 and no means 0.
    // When the current name is there too, it wins: 4 and not 9.
    const Case cases[] = {
        {{{"rytmStartBar", 9}}, 9},
        {{{"delayedRytmStart", true}}, 17},
        {{{"delayedRytmStart", false}}, 0},
        {{{"rytmStartBar", 9}, {"rytmStartCueBar", 4}}, 4},
    };
    for (const auto& c : cases)
    {
        MasterRig rig;
        restore(*rig.master, masterTree(c.properties));
        EXPECT_EQ(rig.lane(0).status().startBar, c.expected);
        const auto saved = stateOf(*rig.master);
        EXPECT_FALSE(saved.hasProperty("rytmStartBar")) << "the legacy name is never written";
    }
}

TEST(MasterState, UnreadableOrForeignDataChangesNothing)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    rig.master->addSingleLane(0);
    const int revision = rig.master->laneLayoutRevision();

    const char garbage[] = "not a state at all";
    // sizeof counts the closing zero as well, so 19 bytes are handed over. They fail as a block,
    // before there is a tree to look at.
    rig.master->restoreState(garbage, sizeof(garbage));
    // This one is a readable tree and is turned away only by the name of its root.
    restore(*rig.master, juce::ValueTree("SomethingElse"));
    EXPECT_TRUE(rig.master->laneInUse(1));
    EXPECT_EQ(rig.master->laneLayoutRevision(), revision);
}

TEST(MasterState, SaveRestoreSaveKeepsEveryValueAndUnknownData)
{
    MasterRig rig;
    // The output has to exist before the routing names it, so that the direct port can be opened.
    rig.ports->addOutput("hw-1", "Hardware 1");
    auto& master = *rig.master;
    master.addSingleLane(0);
    // Profile 6, which is saved under its name "tr909" and not as a number.
    master.addSingleLane(6);
    master.lane(0).setRouting(true, "hw-1");
    master.lane(0).setDelayedStart(true, 3);
    master.lane(0).rytmStore().saveNativeSettings("rytm-in", "rytm-out", 5);
    master.lane(0).commands().setLaneColourOverride(2);
    master.lane(0).commands().setSolo(true);
    ASSERT_EQ(master.lane(0).commands().setArrangement("0 A01\n16 B03\n"), 0);
    ASSERT_EQ(rig.lane(1).commands().setArrangement("4 A02\n"), 0);

    auto saved = stateOf(master);
    // Neither the property nor the child is known to the master. It has to carry both through a
    // restore and write them again.
    saved.setProperty("propertyFromAFutureVersion", "kept", nullptr);
    juce::ValueTree future("ChildFromAFutureVersion");
    future.setProperty("kept", 5, nullptr);
    saved.appendChild(future, nullptr);
    const auto first = binaryOf(saved);
    // After this trip through the binary form the values are texts, just as in a tree read back
    // from a save. The typed values set above would not compare alike with those.
    saved = juce::ValueTree::fromXml(
        *juce::AudioProcessor::getXmlFromBinary(first.getData(), static_cast<int>(first.getSize())));

    const auto savedLane = laneStateIn(saved, 0);
    EXPECT_EQ(savedLane.getProperty("instrumentProfile").toString(), "tr909");
    EXPECT_EQ(savedLane.getProperty("arrangement").toString(), "4 A02\n");
    // The override was set as the number 2 and is saved as a name, so the saved text doesn't
    // depend on the order of the colours.
    EXPECT_EQ(saved.getProperty("laneColourOverride").toString(), "amber");
    EXPECT_EQ(saved.getProperty("midiRouting").toString(), "direct");
    EXPECT_EQ(saved.getProperty("midiOutputId").toString(), "hw-1");

    // Frees the master id, which the loop below compares along with the lanes' data. The reference
    // master is no longer valid after this.
    rig.engine.reset();
    MasterRig other;
    // The same device has to be there again before the restore, or the direct port would have
    // nothing to open.
    other.ports->addOutput("hw-1", "Hardware 1");
    other.master->restoreState(first.getData(), static_cast<int>(first.getSize()));
    EXPECT_EQ(test::EngineHooks::hardwarePort(other.lane(0)).status(), DirectMidiOutput::ready);
    EXPECT_EQ(other.lane(1).profileIndex(), 6);

    const auto again = stateOf(*other.master);
    // Compares by name and as text, so the order of the properties may change. The count after the
    // loop rules out properties that a restore added.
    for (int i = 0; i < saved.getNumProperties(); ++i)
    {
        const auto name = saved.getPropertyName(i);
        EXPECT_EQ(again.getProperty(name).toString(), saved.getProperty(name).toString()) << name.toString();
    }
    EXPECT_EQ(again.getNumProperties(), saved.getNumProperties());
    EXPECT_TRUE(again.getChildWithName("ChildFromAFutureVersion")
                    .isEquivalentTo(saved.getChildWithName("ChildFromAFutureVersion")))
        << "an unread child survives";
    EXPECT_TRUE(laneStateIn(again, 0).isEquivalentTo(savedLane));
}

TEST(MasterState, LaneWithoutItsDefinitionStaysUnresolvedAndIsSavedBackUnchanged)
{
    MasterRig rig;
    const char* slotIds = R"(["a","b"])";
    // The profile name is given without any definition for it, so the lane can't find its
    // instrument.
    restore(*rig.master, masterTree({{"instrumentProfile", "tb303"},
                                     {"instrumentSlotIds", slotIds},
                                     {"bspGroup", 12},
                                     {"arrangement", "0 A02\n"}}));
    auto& master = *rig.master;
    EXPECT_EQ(master.lane(0).profileIndex(), unresolvedProfileIndex);
    EXPECT_EQ(master.lane(0).texts().definitionProblem(), "The saved definition is missing or unsupported.");
    // One cue is counted although the profile is unresolved, so the user's arrangement isn't lost
    // along with the definition.
    EXPECT_EQ(master.lane(0).status().cueCount, 1) << "its arrangement is installed against the unresolved profile";

    const auto saved = stateOf(master);
    // The name, slot ids and group come back as they were read, so a later restore that does find
    // the definition has all it needs.
    EXPECT_EQ(saved.getProperty("instrumentProfile").toString(), "tb303");
    EXPECT_EQ(saved.getProperty("instrumentSlotIds").toString(), slotIds);
    EXPECT_EQ(static_cast<int>(saved.getProperty("bspGroup")), 12);
    // The lane has a cue, but without a definition it can't be tied to a slot id, so no cue list
    // is written.
    EXPECT_FALSE(saved.hasProperty("instrumentCues"));
}

TEST(MasterState, BuiltInLaneWritesNoDefinitionProperties)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A01\n"), 0);
    const auto saved = stateOf(*rig.master);
    for (const auto* name :
         {"instrumentDefinition", "instrumentDefinitionDigest", "instrumentSlotIds", "instrumentCues"})
        EXPECT_FALSE(saved.hasProperty(name)) << name;
    EXPECT_EQ(saved.getProperty("instrumentProfile").toString(), "rytm");
}

TEST(MasterState, RestoreReleasesOldClaimsBeforeTheRestoredLanesClaim)
{
    juce::MemoryBlock stateWithGroupInLaneOne;
    {
        MasterRig source;
        source.ports->addOutput("bsp", "BeatStep Pro");
        // Profile 9 takes three lanes at once. Here they start at lane 1, while the rig below
        // starts the same group at lane 2.
        source.master->addLane(9); // lanes 1 to 3, lane 1 owns the group
        source.lane(0).setRouting(true, "bsp");
        source.master->saveState(stateWithGroupInLaneOne);
    }

    MasterRig rig;
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    // Filling lane 1 first pushes the group to lanes 2 to 4, so the output's present owner is not
    // the lane that claims it after the restore.
    master.addSingleLane(0);
    master.addLane(9); // lanes 2 to 4 own "bsp" now
    rig.lane(1).setRouting(true, "bsp");
    // Unless lane 2 really holds the port at this point, the restore would have no conflict to
    // solve and the test would prove nothing.
    ASSERT_EQ(test::EngineHooks::hardwarePort(rig.lane(1)).status(), DirectMidiOutput::ready);

    master.restoreState(stateWithGroupInLaneOne.getData(), static_cast<int>(stateWithGroupInLaneOne.getSize()));
    EXPECT_EQ(master.lane(0).profileIndex(), 9);
    // If the old lanes let go only after the new ones had claimed, lane 1 would find its output
    // owned by lane 2 and stay without a port.
    EXPECT_FALSE(test::EngineHooks::outputOwnedElsewhere(master.lane(0)));
    EXPECT_EQ(test::EngineHooks::hardwarePort(master.lane(0)).status(), DirectMidiOutput::ready);
    // Exactly one opening is left: the old one was closed and the restored lane opened its own.
    EXPECT_EQ(rig.ports->openCount("bsp"), 1);
}

TEST(MasterState, SavedVirtualOutputIdOpensNoPort)
{
    MasterRig rig;
    restore(*rig.master, masterTree({{"midiRouting", "direct"}, {"midiOutputId", "virtual:Another App"}}));
    EXPECT_EQ(rig.ports->openCount("virtual:Another App"), 0);
    EXPECT_NE(test::EngineHooks::hardwarePort(rig.lane(0)).status(), DirectMidiOutput::ready);
    // The id can't be used here but is still saved as it was, so a save doesn't wipe the user's
    // choice.
    EXPECT_EQ(stateOf(*rig.master).getProperty("midiOutputId").toString(), "virtual:Another App");
}

TEST(MasterState, RestoreWaitsForTheAudioThreadAndGivesUpWithoutChangingLanes)
{
    MasterRig rig;
    // Set before the restore, which otherwise would wait out the production limit; now it gives up
    // after 20 ms.
    rig.master->setLaneSetTiming(shortSettle);
    rig.master->addSingleLane(0);
    rig.master->addSingleLane(0);
    // Neither lane 1 nor a MasterLanes child: a restore that goes through leaves no lane in use,
    // which is easy to tell from one that gave up.
    const auto empty = binaryOf(masterTree({{"primaryLaneCreated", false}}));
    EngineHooks::holdAudioThread(*rig.master, EngineHooks::AudioStage::lane, true, 0); // never leaves lane 2
    // Returns while the audio thread is still held. The lanes may be taken apart only once that
    // thread has left them, so both stay as they were.
    rig.master->restoreState(empty.getData(), static_cast<int>(empty.getSize()));
    EXPECT_TRUE(rig.master->laneInUse(0));
    EXPECT_TRUE(rig.master->laneInUse(1));
    EngineHooks::holdAudioThread(*rig.master, EngineHooks::AudioStage::lane, false, 0);
    // The same block goes through once the hold is released, so it was the waiting and not the
    // state that stopped the first attempt.
    rig.master->restoreState(empty.getData(), static_cast<int>(empty.getSize()));
    EXPECT_FALSE(rig.master->laneInUse(0));
    EXPECT_FALSE(rig.master->laneInUse(1));
}

} // namespace kestrova::tamberlin::test::master_state_test
