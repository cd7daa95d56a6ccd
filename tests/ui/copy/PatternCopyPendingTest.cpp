// A copy whose request, read or device job is still pending when the window closes, the lanes
// change or the user cancels: the late result is dropped and writes to no lane that changed, a
// device job already running finishes or stops as its worker says with its backup kept, and the
// Drum Rack check stops a copy whose Live kit changed before anything reaches the device.

#include "live/LiveTrackRecord.h"
#include "tests/support/EngineHooks.h"
#include "tests/transfer/RytmFixtures.h"
#include "tests/ui/copy/CopyFlowsRig.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::pattern_copy_pending_test
{
namespace
{
// Four notes on track 0, at steps 0, 4, 8 and 12. The hand-built pattern is encoded and decoded
// again, so the tests work with a pattern in the form that decoding yields and not with fields set
// only here.
NativePattern fourKicks()
{
    auto native = emptyPattern(21);
    for (int step = 0; step < 16; step += 4)
        addTrig(native, 0, step, 110, 14);
    return NativePattern::decode(native.encode(-1));
}

// triggerClick only posts the click, so the button's handler has not run until the posted messages
// are pumped. A failing ASSERT returns from this helper alone; the calling test goes on.
void clickAndPump(juce::Button& button)
{
    button.triggerClick();
    ASSERT_TRUE(pumpPostedMessages());
}

// Counts the backup files by name at any depth below root, so 1 means that exactly one pattern
// backup was written and 0 that the copy never got as far as saving one.
int backupFolders(const juce::File& root)
{
    return root.findChildFiles(juce::File::findFiles, true, "Before-drum-pattern.json").size();
}

// Each test starts a copy through the lane menu, holds it at one point (a delayed Live reply, a
// BSP read, a running device job), then closes, changes or cancels something and pumps messages
// until the outcome is there. GoogleTest builds a new fixture, and so a new rig, for every test.
class PatternCopyPendingThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Slots count from 0 here while cues name them from A01, so slot 2 is the A03 of the cue
        // below. The slot is filled before it is read, since the lane copies from what that read
        // brought in.
        copy.rytmDevice->setSlot(2, fourKicks());
        copy.readRytmSlot(2);
        copy.setCues(CopyFlowsRig::rytmLane, "16 A03\n");
    }

    // The copy window of Rytm lane 4's cue into the BeatStep Pro DRUM lane.
    PatternCopyView& openBspCopy()
    {
        // Whatever window is open before the choice is handed to windowAfter, so that an older
        // window is not taken for the one this choice opens.
        auto* before = copy.flows->patternCopyDialog();
        copy.choose(CopyFlowsRig::rytmLane, 2002);
        auto* window = copy.windowAfter(before, 10000);
        // A window without kit entries, such as a refusal, cannot serve these tests. It throws
        // because the ASSERT macros need a void function and there would be no view to return; the
        // status text says why the copy stopped.
        if (window == nullptr || window->view().kitBox.getNumItems() == 0)
            throw std::runtime_error("no copy window: " + copy.status.toStdString());
        return window->view();
    }

    // The message-only window that a refusal opens, once it is there.
    juce::String problemShown()
    {
        // Any open window ends this wait, so call it only when none was open before the copy
        // started. The placeholder text makes the caller's comparison fail readably instead of
        // dereferencing a null dialog.
        if (!pumpUntil([&] { return copy.flows->patternCopyDialog() != nullptr; }, 10000))
            return "(no window)";
        EXPECT_EQ(copy.view().titleLabel.getText(), "Copy pattern needs attention");
        return copy.view().preview.getText();
    }

    // A Live clip read for the Rytm lane whose reply arrives after `change`.
    void clipReadOutlivedBy(const std::function<void()>& change)
    {
        // The patterns and the undo count are taken before the request, because a late reply could
        // do harm in two ways: by altering the pattern or by leaving an undo step behind.
        const auto natives = copy.rytm().rytmStore().nativePatterns();
        const auto steps = copy.rytm().rytmStore().patternUndoCount();
        copy.live->planNextRequest({LiveScriptSimulator::Answer{}.after(150)});
        copy.choose(CopyFlowsRig::rytmLane, 5000);
        // The change must come after Live has the request and before its delayed answer. Without
        // this wait the lane could change before anything was asked, and the test would take
        // another path.
        ASSERT_TRUE(copy.live->waitForRequests(1));

        change();
        EXPECT_EQ(problemShown(), "Destination lane changed. Start the copy again.");
        EXPECT_EQ(copy.status, "Destination lane changed. Start the copy again.");
        EXPECT_EQ(copy.rytm().rytmStore().nativePatterns().at(2).edited, natives.at(2).edited);
        EXPECT_EQ(copy.rytm().rytmStore().patternUndoCount(), steps);
        EXPECT_EQ(copy.rytm().arrangement().arrangementText(), "16 A03\n");
    }

    // Counts block writes alone. Reads of the device do not show up here, so 0 proves that nothing
    // was stored even when the copy has already read the drum map.
    int deviceWrites() const { return copy.bspDevice->count(BspSimulator::Kind::blockWrite); }

    CopyFlowsRig copy;
};
} // namespace

TEST_F(PatternCopyPendingThreads, AWindowClosedWhileItsDrumRackRequestIsPendingDropsTheReply)
{
    copy.live->planNextRequest({LiveScriptSimulator::Answer{}.after(200)});
    copy.choose(CopyFlowsRig::rytmLane, 2002);
    // Once the simulator has heard the request, the drum map read is over and the reply is held
    // back by its delay. That is the moment at which the flows are destroyed below.
    ASSERT_TRUE(pumpUntil([&] { return !copy.live->heard().empty(); }, 10000)) << "after the drum map read";
    ASSERT_EQ(copy.status, "Reading Live Drum Rack pad names...");
    const auto statuses = copy.statuses.size();

    copy.flows.reset();
    // The reply has to leave after the flows are gone, and the pump then gives a late callback its
    // chance to run. Checking the counts without these two waits would pass even if the reply were
    // still on its way.
    ASSERT_TRUE(copy.live->waitForSent(1));
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(copy.statuses.size(), statuses) << "nothing reaches the closed window";
    EXPECT_EQ(copy.parent.getNumChildComponents(), 0);
    EXPECT_EQ(readLiveTrackRecord(copy.drum().texts().liveTrackAssignment()).getDynamicObject()->getProperties().size(),
              0)
        << "the sound destination stays unchosen";

    // The next window's flows start afresh.
    copy.makeFlows();
    copy.choose(CopyFlowsRig::rytmLane, 2002);
    ASSERT_NE(copy.windowAfter(nullptr, 10000), nullptr) << copy.status;
}

TEST_F(PatternCopyPendingThreads, ALiveClipReadForALaneRemovedMeanwhileWritesNothing)
{
    clipReadOutlivedBy([this] { copy.rig->master->removeSingleLane(CopyFlowsRig::rytmLane); });
}

TEST_F(PatternCopyPendingThreads, ALiveClipReadForALaneSetChangedMeanwhileWritesNothing)
{
    // The returned 5 confirms that the lane was really added. The source lane itself stays, which
    // shows that any change to the set of lanes ends the copy, not just the loss of the lane in
    // use.
    clipReadOutlivedBy([this] { ASSERT_EQ(copy.rig->master->addSingleLane(0), 5); });
}

TEST_F(PatternCopyPendingThreads, ALaneSetChangedDuringTheDrumMapReadEndsTheCopy)
{
    copy.choose(CopyFlowsRig::rytmLane, 2002);
    // The status shows the map read as pending. No messages are pumped between the choice and the
    // added lane, so the change falls inside the read; problemShown then pumps until the refusal
    // appears.
    ASSERT_EQ(copy.status, "Reading BSP drum MIDI map; no pattern-bank scan...");
    ASSERT_EQ(copy.rig->master->addSingleLane(0), 5);

    EXPECT_EQ(problemShown(), "Lane changed during MIDI-map read. Start Copy again.");
    EXPECT_TRUE(copy.heardOps().empty()) << "no Drum Rack request follows";
}

TEST_F(PatternCopyPendingThreads, ASourceCueMovedDuringTheBspReadEndsTheCopy)
{
    copy.setCues(CopyFlowsRig::drumLane, "0 A01\n");
    copy.choose(CopyFlowsRig::drumLane, 2003);
    ASSERT_EQ(copy.status, "Reading the BSP source drum pattern directly over USB...");
    // The same pattern A01 moves from bar 0 to bar 4. The slot that was read is still the right
    // one, yet the copy ends, because the bar for the new cue came from the old position.
    copy.setCues(CopyFlowsRig::drumLane, "4 A01\n");

    EXPECT_EQ(problemShown(), "Source cue changed during BSP read. Start Copy again.");
    EXPECT_TRUE(copy.heardOps().empty());
    EXPECT_EQ(copy.rytm().arrangement().arrangementText(), "16 A03\n");
}

TEST_F(PatternCopyPendingThreads, ADeviceCopyRunningWhenTheWindowClosesFinishesInTheLaneWithItsBackup)
{
    auto& view = openBspCopy();
    clickAndPump(view.copyButton);
    // The job must be running before the flows are destroyed. From then on the lane, not the
    // window, carries it to the end and adds the cue.
    ASSERT_TRUE(copy.drum().status().bspTransferBusy);
    const auto statuses = copy.statuses.size();

    copy.flows.reset();
    ASSERT_TRUE(copy.bspFinished());
    EXPECT_EQ(copy.drum().arrangement().arrangementText(), "16.0000000000 A01\n") << "the verified copy gets its cue";
    EXPECT_EQ(static_cast<int>(readLiveTrackRecord(copy.drum().texts().liveTrackAssignment())["copy_slot"]), 0);
    EXPECT_EQ(backupFolders(copy.root), 1);
    EXPECT_EQ(copy.statuses.size(), statuses) << "the closed window hears nothing";
}

TEST_F(PatternCopyPendingThreads, ACancelledDeviceCopyEndsAsItsWorkerSaysAndKeepsItsBackup)
{
    auto& view = openBspCopy();
    clickAndPump(view.copyButton);
    // The wait ends at the first block write, or when the copy is over if that comes sooner. The
    // cancel may therefore land during the transfer or too late, and both outcomes are accepted
    // below.
    ASSERT_TRUE(pumpUntil([&] { return deviceWrites() > 0 || !view.busy(); }, 10000));
    view.cancel();
    if (view.busy())
    {
        EXPECT_EQ(view.preview.getText(), "Cancelling transfer; waiting for the device operation to finish...");
    }
    ASSERT_TRUE(pumpUntil([&] { return !view.busy(); }, 10000));
    ASSERT_TRUE(pumpPostedMessages());

    EXPECT_EQ(backupFolders(copy.root), 1) << "the slot was backed up before its first write";
    // An open window means the cancel or a failure ended the job, so no cue may exist. A closed
    // one means the pattern was verified before the cancel took hold, so the cue must be there.
    // The backup exists either way.
    if (copy.windowOpen())
    {
        EXPECT_TRUE(view.preview.getText().endsWith(" No cue was added.")) << view.preview.getText();
        EXPECT_EQ(copy.drum().arrangement().arrangementText(), "");
    }
    else
    {
        EXPECT_EQ(copy.status, "BSP pattern stored and verified; cue added at the source bar.");
        EXPECT_EQ(copy.drum().arrangement().arrangementText(), "16.0000000000 A01\n");
    }
}

TEST_F(PatternCopyPendingThreads, ADrumRackWhosePadsChangedStopsTheCopyBeforeTheDevice)
{
    auto& view = openBspCopy();
    // Entry 1 is the external hardware, so id 2 is the first Drum Rack. The synchronous
    // notification runs the window's handler before this returns, which is why the lane's record
    // can be read on the next line.
    view.kitBox.setSelectedId(2, juce::sendNotificationSync);
    const auto record = readLiveTrackRecord(copy.drum().texts().liveTrackAssignment());
    EXPECT_EQ(record["rack"].toString(), "rack-1");
    EXPECT_EQ(record["rack_snapshot"].toString(), "pads-1");
    EXPECT_EQ(record["id"].toString(), "track-1") << "the lane follows the rack's Live track";
    EXPECT_FALSE(record.hasProperty("sound_map"));

    auto set = copy.live->liveSet();
    // The lane recorded pads-1 when the rack was chosen. Giving the same rack a new snapshot makes
    // the check on Copy fail by comparison, although the rack and its track are still present.
    set.tracks[0].racks[0].snapshot = "pads-2";
    copy.live->setLiveSet(set);
    clickAndPump(view.copyButton);
    ASSERT_TRUE(pumpUntil([&] { return !view.busy(); }, 10000));
    EXPECT_EQ(view.preview.getText(), "The Live kit or pad assignments changed. Close this window and open Copy "
                                      "again to refresh the mapping.");
    EXPECT_EQ(deviceWrites(), 0);
    EXPECT_EQ(backupFolders(copy.root), 0);

    // With the pads as they were, the check passes and the copy reaches the device.
    set.tracks[0].racks[0].snapshot = "pads-1";
    copy.live->setLiveSet(set);
    clickAndPump(view.copyButton);
    ASSERT_TRUE(pumpUntil([&] { return !view.busy(); }, 15000));
    EXPECT_FALSE(copy.windowOpen()) << view.preview.getText();
    EXPECT_EQ(copy.drum().arrangement().arrangementText(), "16.0000000000 A01\n");
}

TEST_F(PatternCopyPendingThreads, CancellingWhileTheDrumRackCheckIsPendingSendsNothing)
{
    auto& view = openBspCopy();
    view.kitBox.setSelectedId(2, juce::sendNotificationSync);
    // The delay applies to the rack check that Copy makes first. It leaves time to cancel while
    // the view is busy but the device has not been asked for anything.
    copy.live->planNextRequest({LiveScriptSimulator::Answer{}.after(150)});
    clickAndPump(view.copyButton);
    ASSERT_TRUE(view.busy());
    view.cancel();

    ASSERT_TRUE(pumpUntil([&] { return !view.busy(); }, 5000));
    EXPECT_TRUE(copy.windowOpen());
    EXPECT_EQ(view.preview.getText(), "Copy cancelled before sending. No cue was added.");
    EXPECT_EQ(deviceWrites(), 0);
    EXPECT_EQ(copy.drum().arrangement().arrangementText(), "");

    // The cancel was for that try: the next one passes the check and reaches the device.
    clickAndPump(view.copyButton);
    ASSERT_TRUE(pumpUntil([&] { return !view.busy(); }, 15000));
    EXPECT_FALSE(copy.windowOpen()) << view.preview.getText();
    EXPECT_GT(deviceWrites(), 0);
    EXPECT_EQ(copy.drum().arrangement().arrangementText(), "16.0000000000 A01\n");
}

TEST_F(PatternCopyPendingThreads, ARytmPreviewRefusesWhatTheApplyWouldRefuse)
{
    // This cue sits at bar 16, the bar of the source cue A03, so a copy into any slot but A02
    // would need a second cue at that bar.
    copy.setCues(CopyFlowsRig::otherRytmLane, "16 A02\n");
    auto* before = copy.flows->patternCopyDialog();
    copy.choose(CopyFlowsRig::rytmLane, 2004);
    auto* window = copy.windowAfter(before);
    ASSERT_NE(window, nullptr);
    auto& view = window->view();

    struct Case
    {
        int slotId;
        const char* refusal;
    };
    const Case cases[] = {
        {1, "The destination already has a different cue at this bar. Move or remove it before copying."},
        {2, nullptr}, // slot A02, the cue's own: only the slot was never read
    };
    // The order of the cases matters: the loop leaves A02 selected, and the steps after it fill
    // that slot and expect the preview to accept it.
    for (const auto& c : cases)
    {
        view.slotBox.setSelectedId(c.slotId, juce::sendNotificationSync);
        if (c.refusal != nullptr)
        {
            EXPECT_EQ(view.preview.getText(), c.refusal) << c.slotId;
        }
        else
        {
            EXPECT_TRUE(view.preview.getText().startsWith("Read this Rytm slot first")) << view.preview.getText();
        }
        EXPECT_FALSE(view.copyButton.isEnabled()) << c.slotId;
    }
    // Index 1 is A02. The record goes straight into the lane without the window hearing of it, so
    // refresh has to be called before the button and the text can change.
    EngineHooks::putNativeRecord(copy.lane(CopyFlowsRig::otherRytmLane), 1, {dumpOf(rytmPattern(1, 4, false)), {}});
    view.refresh();
    EXPECT_TRUE(view.copyButton.isEnabled()) << view.preview.getText();
    EXPECT_TRUE(view.preview.getText().contains("\n1 existing cues already reference this destination slot."))
        << view.preview.getText();
}

} // namespace kestrova::tamberlin::test::pattern_copy_pending_test
