// The lane's port for the windows, used as the windows use it: the status snapshot a refresh
// reads, the commands the lane row and the lane editor call, the shared versions of the pattern
// data and the BeatStep Pro draft, and the master's view state and group undo.

#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "tests/engine/MasterRig.h"
#include "tests/engine/lane/BspLaneRig.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/ErrorText.h"
#include "tests/support/SavedTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrova::tamberlin::test::lane_window_port_test
{
namespace
{
std::vector<HostBlock> playing(double tempo, int64_t samples)
{
    TransportStream stream(48000.0);
    stream.tempo(tempo).meter(4, 4).play(samples);
    return stream.fixedBlocks(512);
}
} // namespace

TEST(LaneWindowPort, StatusShowsWhatTheLastBlocksDid)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    auto& lane = rig.lane(0);
    ASSERT_EQ(lane.commands().setArrangement("4 A02\n"), 0);
    setParameter(lane, "channel", 3.0f);
    // Taken before the test has run any block, so it holds the starting values: no cue counted and
    // a host position of -1, which stands for no playing position.
    const auto before = lane.status();
    EXPECT_EQ(before.cuesSent, 0);
    EXPECT_EQ(before.hostPosition, -1.0);
    EXPECT_EQ(rig.master->preparedSampleRate(), 48000.0);
    EXPECT_EQ(rig.master->preparedBlockSize(), 512);

    // A stopped block comes first, so the lane sees the transport go from stopped to playing.
    rig.stopped();
    rig.run(playing(130.0, 48000 * 3)); // past the cue's send point at 3 quarter notes

    const auto status = lane.status();
    EXPECT_EQ(status.hostTempo, 130.0);
    EXPECT_EQ(status.barLength, 4.0);
    EXPECT_GE(status.hostPosition, 4.0);
    EXPECT_EQ(status.cuesSent, 1);
    // The cue is packed into one number, with the slot in the low seven bits and the channel above
    // them. Slots count from 0, so A02 is 1, and channel 3 adds 3 << 7 = 384, which gives 385.
    EXPECT_EQ(status.lastCue, 1 | (3 << 7)) << "slot A02 on channel 3";
    EXPECT_EQ(status.lastSendStatus, CueStatus::sentToHost);
    EXPECT_EQ(status.cueCount, 1);
    // Checks the lane's own counter against the events that really reached the host, so a cue
    // counted but not delivered would show here.
    EXPECT_EQ(programChanges(rig.hostEvents).size(), 1u);
}

TEST(LaneWindowPort, TheLaneRowSwitchesALaneOffAndOnAndTheHostSavesIt)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    auto& lane = rig.lane(0);
    ASSERT_EQ(lane.commands().setArrangement("4 A02\n"), 0);
    // Created after the lane and its arrangement are in place, so the counts below come from the
    // enable switches alone.
    const StateNotifications notifications(rig);

    lane.commands().setEnabled(false);
    EXPECT_FALSE(lane.status().enabled);
    // No block has run since the command, so both flags have to fall at once and may not wait for
    // the audio thread.
    EXPECT_FALSE(lane.status().playingEnabled);
    EXPECT_EQ(notifications.count(), 1);
    // Lane one's properties are read at the root of the saved tree; the test at the end of this
    // file looks up a further lane through laneStateIn.
    EXPECT_FALSE(static_cast<bool>(stateOf(*rig.master).getProperty("laneEnabled")));
    rig.stopped();
    rig.run(playing(120.0, 48000 * 3));
    EXPECT_TRUE(programChanges(rig.hostEvents).empty()) << "a switched-off lane sends nothing";

    lane.commands().setEnabled(true);
    EXPECT_EQ(notifications.count(), 2);
    // The recorder keeps events across runs, so it is emptied to make the count below belong to
    // the second run only.
    rig.hostEvents.clear();
    rig.stopped();
    rig.run(playing(120.0, 48000 * 3));
    EXPECT_EQ(programChanges(rig.hostEvents).size(), 1u);
}

TEST(LaneWindowPort, PreparePlaybackIsTakenByTheNextStoppedBlock)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    auto& lane = rig.lane(0);
    rig.stopped();

    // The hook sets the position directly, so the command can be tried as if Live stood at 8
    // without running blocks. Any refusal must also leave the pending flag down, or a later stop
    // would act on a command the user was told had failed.
    EngineHooks::setHostPosition(lane, 8.0);
    EXPECT_EQ(errorOf([&] { lane.commands().preparePlayback(); }), "Stop Live before preparing playback.");
    EXPECT_FALSE(lane.status().preparePlaybackPending);

    EngineHooks::setHostPosition(lane, -1.0);
    // With the position at -1 the command is accepted, but it only raises the pending flag. The
    // stopped block that follows does the work and lowers the flag, which is why the flag is read
    // on both sides of it.
    lane.commands().preparePlayback();
    EXPECT_TRUE(lane.status().preparePlaybackPending);
    rig.stopped();
    EXPECT_FALSE(lane.status().preparePlaybackPending);
}

TEST(LaneWindowPort, RefusedCommandsSayWhyAndChangeNothing)
{
    // One refused command: the call to make and the exact text the user gets. The name labels the
    // failing case in the test output.
    struct Case
    {
        const char* name;
        std::function<void(LaneCommands&)> command;
        const char* refusal;
    };
    // The numeric cases sit outside their ranges: 40000 and -1 for a Stop bar of 1 to 32768, and
    // 128 for a REST slot. Slots count from 0 over eight banks of sixteen, so H16 is 127 and 128
    // is the first value refused.
    const Case cases[] = {
        {"a Rytm lane links no patterns", [](LaneCommands& c) { c.setPatternLink(1); },
         "This instrument cannot link its patterns that way."},
        {"a Stop bar beyond the song", [](LaneCommands& c) { c.setSongStopBar(40000); },
         "Choose a Stop bar from 1 to 32768, or none."},
        {"a negative Stop bar", [](LaneCommands& c) { c.setSongStopBar(-1); },
         "Choose a Stop bar from 1 to 32768, or none."},
        {"a REST slot beyond H16", [](LaneCommands& c) { c.setRestSlot(128); }, "Choose a REST slot from A01 to H16."},
        {"a Live track record that is an array", [](LaneCommands& c) { c.setLiveTrackAssignment("[1]"); },
         "The Live track assignment is not a JSON object."},
        {"a Live track record that is no JSON", [](LaneCommands& c) { c.setLiveTrackAssignment("abc"); },
         "The Live track assignment is not a JSON object."},
        // Objects to the framework's lenient reader, but no record to the door its readers use.
        {"a Live track record with a key twice",
         [](LaneCommands& c) { c.setLiveTrackAssignment(R"({"id": "7", "id": "8"})"); },
         "The Live track assignment is not a JSON object."},
        {"a Live track record nested too deep",
         [](LaneCommands& c)
         { c.setLiveTrackAssignment("{\"a\": [[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]}"); },
         "The Live track assignment is not a JSON object."},
        {"a velocity lane on a Rytm lane", [](LaneCommands& c) { c.setBspVelocityHeight(100); },
         "Only a BeatStep Pro row has a velocity lane."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MasterRig rig;
        rig.master->addSingleLane(0);
        // The whole saved state is compared byte for byte around the call, so a command that
        // stored part of its input before refusing would fail here. Each case gets a fresh rig, so
        // none can hide behind an earlier one.
        const auto before = binaryOf(stateOf(*rig.master));
        EXPECT_EQ(errorOf([&] { c.command(rig.lane(0).commands()); }), c.refusal);
        EXPECT_EQ(binaryOf(stateOf(*rig.master)), before);
    }

    // A BeatStep Pro row does have a velocity lane, so this call gets past the instrument check
    // and meets the range check: 20 is under the minimum of 30, and the default height stays.
    BspGroupRig group;
    EXPECT_EQ(errorOf([&] { group.drum().commands().setBspVelocityHeight(20); }),
              "Choose a velocity height from 30 to 300 pixels.");
    EXPECT_EQ(EngineHooks::bspLane(group.drum()).velocityHeight(), BspLaneData::defaultVelocityHeight);
}

TEST(LaneWindowPort, OnlyLaneOneIsNotASecondaryLane)
{
    MasterRig rig;
    EXPECT_FALSE(rig.lane(0).status().secondaryLane) << "before it is in use";
    rig.master->addSingleLane(0);
    const int second = rig.master->addSingleLane(5);
    // A group takes three lanes in a row and the call returns the first, hence group + 1 and group
    // + 2 below.
    const int group = rig.master->addLane(9);
    EXPECT_FALSE(rig.lane(0).status().secondaryLane);
    for (const int k : {second, group, group + 1, group + 2})
        EXPECT_TRUE(rig.lane(k).status().secondaryLane) << k;
    // The flag follows the lane's index and not its use: lane index 0 was no secondary lane before
    // it was added, and this one stays secondary after removal.
    rig.master->removeSingleLane(second);
    EXPECT_TRUE(rig.lane(second).status().secondaryLane) << "out of use";
}

TEST(LaneWindowPort, AGroupsSettingsAreTheOwnersFromEveryRow)
{
    BspGroupRig group;
    // The settings go in through rows that do not own the group, and must then read the same from
    // all three.
    group.seq2().commands().setPatternLink(static_cast<int>(BspLinkMode::absolute));
    group.drum().commands().setSongStopBar(9);
    group.drum().commands().setBspVelocityHeight(120);

    for (int row = 0; row < 3; ++row)
    {
        SCOPED_TRACE(row);
        const auto status = group.lane(row).status();
        EXPECT_EQ(status.bspPatternLink, static_cast<int>(BspLinkMode::absolute));
        EXPECT_EQ(status.stopBar, 9);
        // The status could fetch the owner's value while the row saved a stale one of its own, so
        // the saved tree of each row is checked as well.
        const auto saved = savedTreeOfLane(group.master(), row);
        EXPECT_EQ(static_cast<int>(saved.getProperty("bspPatternLink")), static_cast<int>(BspLinkMode::absolute));
        EXPECT_EQ(static_cast<int>(saved.getProperty("songStopCueBar")), 9);
    }
    EXPECT_EQ(group.seq1().status().stopBar, 9);
    EXPECT_EQ(static_cast<int>(savedTreeOfLane(group.master(), 2).getProperty("bspVelocityHeight")), 120);
}

TEST(LaneWindowPort, LiveTrackAssignmentAndRestSlotComeBackWithTheState)
{
    const juce::String record = "{\"epoch\":\"set-1\",\"id\":\"7\",\"name\":\"Drums\"}";
    MasterRig rig;
    rig.master->addSingleLane(0);
    // The second lane is the one tested, so the record and the slot have to travel in a further
    // lane's part of the state and not in lane one's.
    rig.master->addSingleLane(0);
    rig.lane(1).commands().setLiveTrackAssignment(record);
    rig.lane(1).commands().setRestSlot(17);
    const auto saved = stateOf(*rig.master);

    // A new master shares nothing with the first, so whatever it shows can only have come from the
    // saved tree. Slot 17 is B02, counted from 0.
    MasterRig restored;
    restore(*restored.master, saved);
    EXPECT_EQ(restored.lane(1).texts().liveTrackAssignment(), record);
    EXPECT_EQ(restored.lane(1).status().restSlot, 17);

    // An empty value clears the assignment; it is not refused as broken JSON the way "abc" is.
    restored.lane(1).commands().setLiveTrackAssignment({});
    EXPECT_EQ(restored.lane(1).texts().liveTrackAssignment(), juce::String());
}

TEST(LaneWindowPort, TheWindowsKeepTheirViewState)
{
    MasterRig rig;
    EXPECT_FALSE(rig.master->windowView().editorViewSaved);
    EXPECT_EQ(rig.master->windowView().selectedLane, -1);
    // The fields are, in order, the saved mark, the details switch, the detail height and the
    // selected lane. Lane 3 is not in use here, yet the selection is kept as given.
    rig.master->setWindowView({true, true, 240, 3});
    const auto view = rig.master->windowView();
    EXPECT_TRUE(view.editorViewSaved);
    EXPECT_TRUE(view.detailsVisible);
    EXPECT_EQ(view.detailHeight, 240);
    EXPECT_EQ(view.selectedLane, 3);

    for (int lane = 0; lane < 3; ++lane)
        rig.master->addSingleLane(0);
    auto& lane = rig.lane(2);
    // Each lane has its own editor view with its own saved mark, so saving the master's window
    // view above must not have set it.
    EXPECT_FALSE(lane.texts().editorView().saved);
    lane.commands().setEditorView(2, 4);
    EXPECT_TRUE(lane.texts().editorView().saved);
    EXPECT_EQ(lane.texts().editorView().page, 2);
    EXPECT_EQ(lane.texts().editorView().setupSection, 4);
}

TEST(LaneWindowPort, PatternDataIsOneSharedVersionUntilItChanges)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    auto& store = rig.lane(0).rytmStore();
    const auto first = store.patternData();
    // Read after the first version was handed out, so the bytes copied to build it are already
    // counted and any growth would come from the second call.
    const auto copied = store.patternDataBytesCopied();
    const auto again = store.patternData();
    EXPECT_EQ(again.get(), first.get()) << "an unchanged store hands out the same version";
    EXPECT_EQ(store.patternDataBytesCopied(), copied);

    const juce::String draft = juce::String::repeatedString("1", 768);
    store.setPatternDraft(3, draft);
    // The first version is still held here, so its memory cannot be reused and a different address
    // proves a new version. Readers may keep an old one for as long as they like, because a change
    // builds another and leaves theirs alone.
    const auto changed = store.patternData();
    EXPECT_NE(changed.get(), first.get());
    EXPECT_GT(changed->revision, first->revision);
    EXPECT_EQ(changed->drafts.at(3), draft);
    EXPECT_TRUE(first->drafts.empty()) << "a version handed out never changes";
}

TEST(LaneWindowPort, TheBspDraftIsOneSharedVersionUntilItChanges)
{
    BspGroupRig group;
    EXPECT_EQ(group.drum().bsp().bspDraftVersion().draft, nullptr);
    // The draft is imported through SEQ 1, the owner, and then read through the other two rows,
    // which have to hand out the owner's version and not one of their own.
    group.seq1().bsp().importBspDraft(bspSnapshot(0, 0), "Test.beatsteppro", 0, false, 0);
    const auto first = group.drum().bsp().bspDraftVersion();
    ASSERT_NE(first.draft, nullptr);
    // The copy counter is taken after the first read, so it stays put only if the read through SEQ
    // 2 makes no new copy.
    const int copies = EngineHooks::bspLane(group.seq1()).draftVersionCopies();
    const auto again = group.seq2().bsp().bspDraftVersion();
    EXPECT_EQ(again.draft.get(), first.draft.get());
    EXPECT_EQ(again.revision, first.revision);
    EXPECT_EQ(EngineHooks::bspLane(group.seq1()).draftVersionCopies(), copies);

    // An edit inside withDraft is enough to retire the shared version: the next read through any
    // row gets a new revision and a new object, while the one held in first stays alive.
    EngineHooks::bspLane(group.seq1())
        .withDraft([](auto& draft, auto&) { draft->set(BspProjectDraft::key(0, 99, 0, -1, -1), 12); });
    const auto edited = group.drum().bsp().bspDraftVersion();
    EXPECT_NE(edited.revision, first.revision);
    EXPECT_NE(edited.draft.get(), first.draft.get());
}

TEST(LaneWindowPort, TheGroupUndoBringsBackEveryRemovedRow)
{
    BspGroupRig group;
    auto& master = group.master();
    // The owner, lane 0, goes last. The group can be recorded only once its lanes are out of use,
    // so the removals come before rememberRemovedGroup.
    for (const int lane : {2, 1, 0})
        master.removeSingleLane(lane);
    master.rememberRemovedGroup({0, 1, 2});
    EXPECT_EQ(master.removedGroupLanes(), (std::vector<int>{0, 1, 2}));

    for (const int lane : master.removedGroupLanes())
    {
        // Undo brings back one lane per call, so the loop names the lane each time. The owner
        // returns first, and at the end DRUM must point to it again.
        master.chooseRemovedLane(lane);
        EXPECT_EQ(master.undoSingleLaneRemoval(), lane);
    }
    for (int lane = 0; lane < 3; ++lane)
        EXPECT_TRUE(master.laneInUse(lane)) << lane;
    EXPECT_EQ(group.drum().bspOwner(), &group.seq1());
    // All three lanes are back in use by now, so lane 1 can neither be recorded as removed nor
    // chosen for another undo.
    EXPECT_EQ(errorOf([&] { master.rememberRemovedGroup({1}); }),
              "Remove the clock group's lanes before recording them for undo.");
    EXPECT_EQ(errorOf([&] { master.chooseRemovedLane(1); }), "Stop Live to undo the last lane removal.");
}

TEST(LaneWindowPort, AGroupWithoutAllItsRowsShowsItCannotRun)
{
    BspGroupRig group;
    group.rig->stopped();
    EXPECT_FALSE(group.seq2().status().clockGroupBlocked);
    group.master().removeSingleLane(1);
    // The test runs a stopped block after each change to the lane set and before it reads the
    // flag.
    group.rig->stopped();
    EXPECT_TRUE(group.drum().status().clockGroupBlocked) << "the SEQ 2 row is missing";
    // No lane is chosen first, so undo takes the one removed last, the SEQ 2 row.
    group.master().undoSingleLaneRemoval();
    group.rig->stopped();
    EXPECT_FALSE(group.drum().status().clockGroupBlocked);
}

// A host saving on another thread is not held while the lane set waits for the audio thread, and
// what it saves is the lane set as the last whole operation left it.
TEST(LaneSetThreads, ASaveDuringALaneSetWaitIsNotHeldAndSeesTheWholeSet)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    rig.master->addSingleLane(0);
    // Keeps the audio thread inside its lane stage, so the removal below stays in its wait until
    // the host thread lets go.
    EngineHooks::holdAudioThread(*rig.master, EngineHooks::AudioStage::lane, true, 0);

    // The removal on the message thread; the host saves on a thread of its own.
    std::atomic<bool> removalEnded{false};
    juce::MemoryBlock saved;
    bool savedDuringTheWait = false;
    std::thread host(
        [&]
        {
            // The removal takes the lane out of use before it waits.
            while (rig.master->laneInUse(1))
                std::this_thread::yield();
            rig.master->saveState(saved);
            // True only if the removal was still waiting when the save returned. The hold is
            // lifted after this line, so that release cannot be what let the removal end early.
            savedDuringTheWait = !removalEnded.load();
            EngineHooks::holdAudioThread(*rig.master, EngineHooks::AudioStage::lane, false, 0);
        });
    // The error is caught as text, since an exception leaving the test with the host thread still
    // joinable would end the process.
    const auto removalError = errorOf([&] { rig.master->removeSingleLane(1); });
    removalEnded.store(true);
    host.join();

    EXPECT_TRUE(savedDuringTheWait) << "the save waited for the lane set";
    // Index 0 means the first lane after lane one, which is the lane being removed. It was already
    // out of use when the save began, yet the save has to hold the set from before the removal,
    // not a half-changed one.
    EXPECT_TRUE(laneStateIn(treeOf(saved), 0).isValid()) << "the lane being removed is still saved";
    EXPECT_EQ(removalError, "(no error)");
    EXPECT_FALSE(rig.master->laneInUse(1));
    EXPECT_FALSE(laneStateIn(stateOf(*rig.master), 0).isValid());
}

} // namespace kestrova::tamberlin::test::lane_window_port_test
