// The arranger and the Rytm step editor bound to a real lane by the lane editor's wiring: what
// the views publish lands in the lane and reaches the host as one notification per command, and
// what changes in the lane shows in the views after the editor's refresh.

#include "engine/lane/LaneBsp.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/PluginBspGroupRig.h"
#include "tests/support/PluginRig.h"
#include "tests/support/RepaintCount.h"
#include "tests/ui/lane/WiredViews.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace kestrova::tamberlin::test::view_wiring_arranger_test
{
namespace
{
// addSingleLane takes an instrument number: 0 is the Rytm, which here becomes lane 0. Tests below
// pass 5 and 6 for other instruments.
struct RytmLane : PluginRig
{
    RytmLane() { master->addSingleLane(0); }
    Lane& rytm() { return lane(0); }
};
} // namespace

TEST(ViewWiringThreads, EachArrangerCommandLandsInTheLaneAndTellsTheHostOnce)
{
    RytmLane rig;
    WiredViews views(rig.rytm());
    auto& arranger = views.arranger;
    arranger.setHardwareStopEditable(true); // as the refresh allows it for a Rytm with a Stop cue
    arranger.setStartCueEditable(true);
    // Made after the views are wired, so it counts what the steps cause and not what the wiring
    // does.
    HostCount host(*rig.plugin);

    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::function<bool(Lane&)> landed;
    };
    const std::vector<Step> steps{
        {"add A01 at bar 1",
         [&]
         {
             views.at("1");
             arranger.performCueAction(ArrangerView::addPatternCueBase + 0);
         },
         [](Lane& lane) { return lane.arrangement().arrangementText() == "0 A01\n" && lane.status().cueCount == 1; }},
        {"add B03 at bar 5",
         [&]
         {
             views.at("5");
             arranger.performCueAction(ArrangerView::addPatternCueBase + 18);
         },
         [](Lane& lane) { return lane.arrangement().arrangementText() == "0 A01\n16 B03\n"; }},
        {"name the selected cue's pattern",
         [&]
         {
             // The cue just added is the selected one, so the name goes to B03. Passing false
             // keeps the text field from announcing the change, which leaves renameSelected as the
             // one command.
             arranger.nameEditor.setText("Break", false);
             arranger.renameSelected();
         },
         [](Lane& lane) { return lane.rytmStore().patternNames() == "{\"B03\": \"Break\"}"; }},
        {"Stop at bar 9",
         [&]
         {
             views.at("9");
             WiredViews::click(arranger.setStopButton);
         },
         [](Lane& lane) { return lane.status().stopBar == 9; }},
        {"Start at bar 3",
         [&]
         {
             views.at("3");
             WiredViews::click(arranger.setStartButton);
         },
         [](Lane& lane) { return lane.status().startBar == 3 && !lane.status().delayedStart; }},
        {"delete the selected cue",
         [&]
         {
             arranger.select(0);
             arranger.performCueAction(ArrangerView::deleteCueAction);
         },
         [](Lane& lane) { return lane.arrangement().arrangementText() == "16 B03\n"; }},
        {"undo the deletion", [&] { arranger.performCueAction(ArrangerView::undoAction); },
         [](Lane& lane) { return lane.arrangement().arrangementText() == "0 A01\n16 B03\n"; }},
    };

    for (const auto& step : steps)
    {
        const int refreshesBefore = views.refreshes;
        step.act();
        EXPECT_TRUE(step.landed(rig.rytm())) << step.what;
        // take hands over what the host was told since the last call and starts again, so each
        // step is judged by itself.
        EXPECT_EQ(host.take(), toldOnce) << step.what;
        EXPECT_GT(views.refreshes, refreshesBefore) << step.what << ": the editor refreshes after a command";
    }
}

TEST(ViewWiringThreads, ARefusedArrangementKeepsTheLanesAndTellsTheHostNothing)
{
    PluginRig rig;
    rig.master->addSingleLane(0);
    auto& tr808 = rig.lane(rig.master->addSingleLane(5)); // eight slots
    WiredViews views(tr808);
    views.at("1");
    // Slot 7 is A08, the last of the eight. The A09 below is one past it, and the second refused
    // text puts two cues on the same position.
    views.arranger.performCueAction(ArrangerView::addPatternCueBase + 7);
    ASSERT_EQ(tr808.arrangement().arrangementText(), "0 A08\n");
    HostCount host(*rig.plugin);
    const int refreshesBefore = views.refreshes;

    // A text the lane refuses, as a publish carries it: a slot the instrument lacks, then a
    // text that does not parse.
    for (const auto* refused : {"0 A09\n", "0 A01\n0 A02\n"})
    {
        // Called directly, so that the bad text reaches the wiring without any of the view's own
        // checks in between.
        views.arranger.onArrangementChanged(refused);
        EXPECT_EQ(tr808.arrangement().arrangementText(), "0 A08\n") << refused;
        EXPECT_EQ(tr808.status().cueCount, 1) << refused;
        EXPECT_EQ(host.take(), toldNothing) << refused;
    }
    EXPECT_EQ(views.refreshes, refreshesBefore + 2) << "a refused text refreshes too";
}

TEST(ViewWiringThreads, MarkerBarsGoToTheGroupOwnerWithinTheirRange)
{
    PluginBspGroupRig group;
    WiredViews drum(group.drum());
    // If the owner were not delayed to begin with, the check below that a click on Start leaves
    // the switch alone would say nothing.
    ASSERT_TRUE(group.seq1().status().delayedStart) << "a BeatStep Pro group starts delayed";
    HostCount host(*group.rig->plugin);

    struct Case
    {
        int bar;
        int stored;
    };
    // Bars are held to 0 through 32768: 40000 becomes 32768 and -5 becomes 0. The order matters
    // for the last one, since 0 after 32768 is a change and is told to the host, while the
    // repeated 0 below is not.
    for (const auto& c : {Case{12, 12}, Case{40000, 32768}, Case{-5, 0}})
    {
        drum.arranger.onStopBarChanged(c.bar);
        EXPECT_EQ(group.seq1().status().stopBar, c.stored) << c.bar;
        EXPECT_EQ(host.take(), toldOnce) << c.bar;
    }
    drum.arranger.onStopBarChanged(0);
    EXPECT_EQ(host.take(), toldNothing) << "the same Stop bar again changes nothing";

    drum.at("4");
    const int refreshesBefore = drum.refreshes;
    WiredViews::click(drum.arranger.setStartButton);
    EXPECT_EQ(group.seq1().status().startBar, 4);
    EXPECT_TRUE(group.seq1().status().delayedStart) << "the owner's start switch stays as it was";
    EXPECT_EQ(host.take(), toldOnce);
    EXPECT_GT(drum.refreshes, refreshesBefore);
}

TEST(ViewWiringThreads, SelectingACueQueuesATimingReadOnlyWhereTheLaneNeedsOne)
{
    RytmLane rig;
    auto& rytm = rig.rytm();
    RytmPatternStore::LibraryInfo fresh;
    fresh.cycle = 16.0;
    fresh.steps = 64;
    fresh.fresh = true;
    auto stale = fresh;
    stale.fresh = false;
    // Slot 1 gets a current record and slot 2 one that is not current; slot 0 is left without any.
    EngineHooks::putLibraryRecord(rytm, 1, fresh);
    EngineHooks::putLibraryRecord(rytm, 2, stale);

    WiredViews views(rytm);
    // Cue index and slot agree: the cue at bar 1 is cue 0 on slot 0, and so on, so a number in the
    // cases below stands for both.
    for (const auto& [bar, slot] : {std::pair{"1", 0}, {"2", 1}, {"3", 2}})
    {
        views.at(bar);
        views.arranger.performCueAction(ArrangerView::addPatternCueBase + slot);
    }
    views.pump->forgetTimingSlots();

    struct Case
    {
        const char* what;
        std::size_t cue;
        bool refreshLength;
        std::set<int> pending;
        std::set<int> forced;
    };
    const std::vector<Case> cases{
        {"a slot without a record", 0, false, {0}, {}},
        {"a slot with a current record", 1, false, {}, {}},
        {"a slot whose record is not current", 2, false, {2}, {}},
        {"Refresh pattern length on a current record", 1, true, {1}, {1}},
    };
    for (const auto& c : cases)
    {
        // Adding a cue selects it and may queue a read, and the case before may have queued one
        // too; the sets are emptied so that a case shows just its own.
        views.pump->forgetTimingSlots();
        views.arranger.select(c.cue);
        if (c.refreshLength)
            views.arranger.performCueAction(ArrangerView::refreshPatternLengthAction);
        // A plain selection fills the pending set alone. Refresh pattern length puts the slot in
        // both sets, which is how a read is asked for although the record is current.
        EXPECT_EQ(views.pump->pendingTimingSlots(), c.pending) << c.what;
        EXPECT_EQ(views.pump->forcedTimingSlots(), c.forced) << c.what;
    }

    // The same selections on another instrument queue nothing.
    auto& tr909 = rig.lane(rig.master->addSingleLane(6));
    WiredViews other(tr909);
    other.at("1");
    other.arranger.performCueAction(ArrangerView::addPatternCueBase + 3);
    other.arranger.select(0);
    other.arranger.performCueAction(ArrangerView::refreshPatternLengthAction);
    EXPECT_TRUE(other.pump->pendingTimingSlots().empty());
    EXPECT_TRUE(other.pump->forcedTimingSlots().empty());
}

TEST(ViewWiringThreads, EditPatternOpensTheSlotOnThePatternEditorPage)
{
    RytmLane rig;
    WiredViews views(rig.rytm());
    views.at("2");
    views.arranger.performCueAction(ArrangerView::addPatternCueBase + 37); // C06
    views.arranger.performCueAction(ArrangerView::editPatternAction);
    // Slot 37 is 2 * 16 + 5, the sixth of bank C. The box's ids count from 1, so the slot has id
    // 38.
    EXPECT_EQ(views.rytmEditor.slotBox.getSelectedId(), 38);
    EXPECT_EQ(views.detailViewsShown, 1);
    EXPECT_EQ(views.helpHidden, 1);
    EXPECT_EQ(views.pagesShown, std::vector<int>{ViewWiring::patternEditorPage});
}

TEST(ViewWiringThreads, EditPatternOnABeatStepProRowShowsThePatternFromItsFirstStep)
{
    PluginBspGroupRig group;
    group.seq2().bsp().importBspDraft(wholeBspProject(), "song.beatsteppro", -1, false, 1);
    WiredViews seq2(group.seq2());
    struct Case
    {
        int slot;
        int patternId;
    };
    // The box's id is the slot plus 1, held to 16: slot 20 would give 21 and becomes 16, slot 0
    // gives 1 and slot 6 gives 7.
    for (const auto& c : {Case{20, 16}, Case{0, 1}, Case{6, 7}})
    {
        // Moves away from the first step, so that the 0 found after the call must come from the
        // call.
        seq2.bspEditor.setSelectedStep(5);
        seq2.arranger.editPattern(c.slot); // as the Edit pattern draft button calls it
        EXPECT_EQ(seq2.bspEditor.patternBox.getSelectedId(), c.patternId) << c.slot;
        EXPECT_EQ(seq2.bspEditor.selectedStep(), 0) << c.slot;
        EXPECT_EQ(seq2.pagesShown.back(), ViewWiring::patternEditorPage);
    }
    // Sets the box silently, so the click is what opens the pattern. The slot is taken from the
    // box, and id 3 comes back as pattern 3.
    seq2.arranger.slotBox.setSelectedId(3, juce::dontSendNotification);
    WiredViews::click(seq2.arranger.editDraftButton);
    EXPECT_EQ(seq2.bspEditor.patternBox.getSelectedId(), 3);
}

TEST(ViewWiringThreads, StepEditsBecomeTheLanesDraftsWithAnUndoSnapshotEach)
{
    RytmLane rig;
    auto& rytm = rig.rytm();
    WiredViews views(rytm);
    HostCount host(*rig.plugin);
    views.rytmEditor.selectSlot(5);
    EXPECT_EQ(views.rytmEditor.readDraft(5), "") << "a slot never edited has no draft";
    // The view fills the gap: with no draft in the lane it shows a full-length grid of '0', while
    // the lane goes on storing nothing.
    EXPECT_EQ(views.rytmEditor.currentDraft(), juce::String::repeatedString("0", PatternEditorView::draftLength));

    views.rytmEditor.selectStep(3);
    views.rytmEditor.editStep(3, false);
    const auto drafts = rytm.rytmStore().patternDrafts();
    ASSERT_EQ(drafts.count(5), 1u);
    EXPECT_EQ(drafts.at(5), views.rytmEditor.currentDraft());
    EXPECT_EQ(drafts.at(5)[views.rytmEditor.characterOf(3)], '1');
    EXPECT_EQ(rytm.rytmStore().patternUndo().size(), 1u);
    EXPECT_EQ(host.take(), toldOnce);

    views.rytmEditor.editStep(3, true); // removes it: an all-off draft is no draft
    EXPECT_EQ(rytm.rytmStore().patternDrafts().count(5), 0u);
    // Taking the step away is an edit too: the draft disappears, but the undo list grows to 2 and
    // the host is told again.
    EXPECT_EQ(rytm.rytmStore().patternUndo().size(), 2u);
    EXPECT_EQ(host.take(), toldOnce);
}

TEST(ViewWiringThreads, LaneChangesShowInTheViewsAfterTheRefresh)
{
    RytmLane rig;
    auto& rytm = rig.rytm();
    WiredViews views(rytm);
    views.at("1");
    views.arranger.performCueAction(ArrangerView::addPatternCueBase + 0);
    // Bar 3 is position (3 - 1) * 4 = 8, which together with slot 4 makes the {8.0, 4} removed
    // below.
    views.at("3");
    views.arranger.performCueAction(ArrangerView::addPatternCueBase + 4);
    const auto published = views.arranger.undoSteps();

    // An edit made elsewhere (a copied cue taken back) shows once the refresh runs.
    EngineHooks::removeCopiedCue(rytm, {8.0, 4});
    EXPECT_EQ(views.arranger.cues().count, 2u) << "not before the refresh";
    views.wiring->refreshViews();
    ASSERT_EQ(views.arranger.cues().count, 1u);
    EXPECT_EQ(views.arranger.cues().cues[0].program, 0);
    EXPECT_LT(views.arranger.undoSteps(), published) << "the lane's cues replace the view's history";
    // The wiring remembers the edit count it has taken in, so that a later refresh can tell
    // whether the lane's cues have changed since.
    EXPECT_EQ(views.wiring->seenArrangementEdits(), rytm.status().arrangementEditCount);

    // A change of the pattern store (a read result): names, drafts and markers come back in.
    auto draft = juce::String::repeatedString("0", PatternEditorView::draftLength);
    draft = draft.replaceSection(views.rytmEditor.characterOf(0), 1, "2");
    rytm.rytmStore().setPatternNames("{\"A01\": \"Intro\"}");
    rytm.rytmStore().setPatternDraft(0, draft);
    rytm.setDelayedStart(true, 7);
    rytm.commands().setSongStopBar(12);
    views.rytmEditor.slotBox.setSelectedId(1, juce::dontSendNotification);
    // The refresh goes by counts of changes, so the store's count is raised to have it take in the
    // names and drafts set above.
    EngineHooks::countStoreChange(rytm);
    views.wiring->refreshViews();
    EXPECT_EQ(views.arranger.namesText(), "{\"A01\": \"Intro\"}");
    EXPECT_EQ(views.rytmEditor.currentDraft(), draft);
    EXPECT_EQ(views.arranger.startMarkerBar(), 7);
    EXPECT_EQ(views.arranger.stopMarkerBar(), 12);

    // A marker being dragged stays with the pointer; the other one follows the lane.
    ASSERT_TRUE(views.arranger.beginMarkerDrag(false));
    // The drag holds the Start marker: the lane goes to 9 but the view stays at 7, while Stop
    // follows the lane from 12 to 14.
    rytm.setDelayedStart(true, 9);
    rytm.commands().setSongStopBar(14);
    EngineHooks::countStoreChange(rytm);
    views.wiring->refreshViews();
    EXPECT_EQ(views.arranger.startMarkerBar(), 7);
    EXPECT_EQ(views.arranger.stopMarkerBar(), 14);
    views.arranger.cancelMarkerDrag();

    // A change of instrument gives the arranger the instrument's slots.
    EngineHooks::removeCopiedCue(rytm, {0.0, 0});
    rytm.rytmStore().setPatternNames("{}");
    rytm.rytmStore().setPatternDraft(0, {});
    rytm.selectInstrument(5);
    views.wiring->refreshViews();
    EXPECT_EQ(views.arranger.instrument(), 5);
    EXPECT_EQ(views.arranger.slotBox.getNumItems(), 8);
}

TEST(ViewWiringThreads, ARefreshWithNothingNewRepaintsNothing)
{
    PluginBspGroupRig group;
    group.seq1().bsp().importBspDraft(wholeBspProject(), "song.beatsteppro", -1, false, 0);
    for (auto* lane : {&group.seq1(), &group.drum()})
    {
        WiredViews views(*lane);
        views.at("1");
        views.arranger.performCueAction(ArrangerView::addPatternCueBase + 2);
        // The first refresh takes in the new cue, and settle lets repaints already asked for go
        // through. Counting starts after that, or they would be charged to the idle ticks.
        views.wiring->refreshViews();
        WiredViews::settle();
        RepaintCount arranger(views.arranger), rytm(views.rytmEditor), bsp(views.bspEditor);
        for (int tick = 0; tick < 3; ++tick)
            views.wiring->refreshViews();
        EXPECT_EQ(arranger.take(), 0);
        EXPECT_EQ(rytm.take(), 0);
        EXPECT_EQ(bsp.take(), 0);

        // A moved position must repaint the arranger, which also shows that the counter works and
        // that the zeros above mean something.
        EngineHooks::setHostPosition(*lane, 2.0);
        views.wiring->refreshViews();
        EXPECT_GT(arranger.take(), 0) << "the play position moved";
        // Puts the position back before the other lane of the group has its turn.
        EngineHooks::setHostPosition(*lane, -1.0);
    }
}

} // namespace kestrova::tamberlin::test::view_wiring_arranger_test
