// Lane selection and lane-editor hosting in the master window over a real plug-in: the cache of
// one editor per lane and its revision rule, the busy refusal, the default details, the bindings
// into the hosted arranger, the cue strip's forwarding, the shared view range, Help, and the view
// state the master keeps while the window is closed.

#include "tests/support/EngineHooks.h"
#include "tests/ui/master/MasterWindowRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrova::tamberlin::test::master_selection_test
{
namespace
{
// Both numbers are passed to addSingleLane. The tests below show how the lanes differ: a lane of
// profile 0 opens its details on the pattern page, one of profile 5 on the connections section of
// the setup page, and the latter's copy menu is empty.
constexpr int rytmProfile = 0, tr808Profile = 5;

// GoogleTest builds a new fixture for each test, so no lane, window or status text carries over.
// Lane arguments count from 0 while labels count from 1: rig.lane(1) is the lane shown as "Lane
// 2". Tests drive the window by calling timerCallback and the controls' callbacks directly.
class MasterSelection : public testing::Test
{
protected:
    // The lanes exist before any test calls rig.open(), so the window finds them as it is built. A
    // test that needs another set of lanes changes it before opening, or runs a tick afterwards.
    void SetUp() override
    {
        rig.master().addSingleLane(rytmProfile);  // lane 1
        rig.master().addSingleLane(tr808Profile); // lane 2
        rig.master().addSingleLane(rytmProfile);  // lane 3
    }

    // A Live request in flight on the lane editor's own bridge: nothing answers it while the
    // test does not run the message loop, so the bridge stays busy.
    static void holdLiveRequest(Editor& editor)
    {
        // The two assertions below return only from this helper when they fail. The calling test
        // runs on, with a bridge that may not be busy.
        auto request = juce::var(new juce::DynamicObject());
        request.getDynamicObject()->setProperty("op", "tracks");
        ASSERT_TRUE(editor.liveBridge().request(request));
        ASSERT_TRUE(editor.liveBridge().busy.load());
    }

    MasterWindowRig rig;
};

TEST_F(MasterSelection, TheFirstWindowSelectsTheLowestLaneAndLabelsItsEditor)
{
    // With index 0 gone before the window opens, indexes 1 and 2 remain. The lowest is 1, hence
    // the label "Lane 2": lanes keep their numbers when one before them is removed.
    rig.master().removeSingleLane(0);
    auto& window = rig.open();
    EXPECT_EQ(window.selectedLane(), 1);
    ASSERT_NE(window.currentEditor(), nullptr);
    EXPECT_EQ(window.currentEditor()->inspectorLabel(), "Lane 2 / Roland Cloud TR-808");
    // Addresses are compared, so the editor must work on the plug-in's own lane object and not on
    // an equal copy.
    EXPECT_EQ(&window.currentEditor()->lane(), &rig.lane(1));
    EXPECT_EQ(window.detailViewport.getViewedComponent(), window.currentEditor());
    EXPECT_EQ(window.cachedEditor(0), nullptr);
    EXPECT_TRUE(window.detailToggle.isEnabled());
    EXPECT_TRUE(window.helpButton.isEnabled());
}

TEST_F(MasterSelection, EachLaneKeepsOneEditorWhileItsRevisionStays)
{
    auto& window = rig.open();
    // Raw pointers serve here as identities: the same address after switching away and back means
    // the cache returned the editor it already had.
    auto* first = window.currentEditor();
    window.selectLane(1);
    auto* second = window.currentEditor();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(window.cachedEditor(0), first) << "the other lane's editor stays built";
    EXPECT_FALSE(first->isVisible());

    window.selectLane(0);
    EXPECT_EQ(window.currentEditor(), first);
    EXPECT_EQ(window.detailViewport.getViewedComponent(), first);

    // Selecting the selected lane again keeps its editor but binds it again.
    first->arranger().canEdit = nullptr;
    // The callback was emptied just above, so only a fresh binding can make it callable again. A
    // selectLane that returned early for the lane already selected would fail the next assertions.
    window.selectLane(0);
    EXPECT_EQ(window.currentEditor(), first);
    ASSERT_TRUE(first->arranger().canEdit);
    EXPECT_TRUE(first->arranger().canEdit());
    EXPECT_FALSE(second->arranger().canEdit()) << "a lane no longer selected may not edit";

    // Lanes that are not present are not selected, and nothing is said.
    window.showStatus({});
    // Lanes 0 to 2 exist. The values try one below the range, the first free index, a higher free
    // index and 8, one past the highest index used in these tests.
    for (const int absent : {-1, 3, 7, 8})
    {
        window.selectLane(absent);
        EXPECT_EQ(window.selectedLane(), 0);
    }
    EXPECT_TRUE(window.statusLabel.getText().isEmpty());
}

TEST_F(MasterSelection, ARestoredLaneGetsANewEditorWithinOneTick)
{
    auto& window = rig.open();
    auto* before = window.currentEditor();
    const int revision = rig.lane(0).status().laneRevision;
    // The view is saved before the restore so that it is part of the lane's state when the new
    // editor is built. That saved view is why detailsOpened(0) is already true after the tick,
    // although nobody opened the lower editor.
    rig.lane(0).commands().setEditorView(Editor::setupPage, Editor::playbackSection);
    rig.restoreState();
    // This is a precondition: if the restore left the revision as it was, the cached editor would
    // rightly stay and the checks below would mean nothing.
    ASSERT_NE(rig.lane(0).status().laneRevision, revision);
    window.timerCallback();
    EXPECT_NE(window.currentEditor(), before);
    EXPECT_EQ(window.editorCache().revision(0), rig.lane(0).status().laneRevision);
    EXPECT_TRUE(window.editorCache().detailsOpened(0)) << "taken afresh from the lane's saved editor view";

    // A second tick finds nothing stale.
    auto* rebuilt = window.currentEditor();
    window.timerCallback();
    EXPECT_EQ(window.currentEditor(), rebuilt);
}

TEST_F(MasterSelection, ABusyLaneRefusesASwitchButNotBeforeTheTargetIsChecked)
{
    auto& window = rig.open();
    holdLiveRequest(*window.currentEditor());
    window.showStatus({});

    window.selectLane(5); // not present: nothing happens, nothing is said
    EXPECT_TRUE(window.statusLabel.getText().isEmpty());
    EXPECT_EQ(window.selectedLane(), 0);

    window.selectLane(1);
    EXPECT_EQ(window.statusLabel.getText(), "Wait for the current transfer before switching lanes.");
    EXPECT_EQ(window.selectedLane(), 0);
    // The refusal comes before any editor is built for the target, so a refused switch leaves no
    // trace in the cache.
    EXPECT_EQ(window.cachedEditor(1), nullptr);
    EXPECT_TRUE(window.selectedLaneBusy());

    // A change of the lane set met while busy is not retried on every tick.
    rig.master().removeSingleLane(2);
    window.showStatus({});
    window.timerCallback();
    EXPECT_EQ(window.statusLabel.getText(), "Wait for the current transfer before switching lanes.");
    window.showStatus({});
    window.timerCallback();
    EXPECT_TRUE(window.statusLabel.getText().isEmpty());
}

TEST_F(MasterSelection, AnAuditionOrADiscoveryReadHoldsTheSwitchAsALiveRequestDoes)
{
    auto& window = rig.open();
    // The status is cleared before each attempt, as text left by an earlier refusal would
    // otherwise pass for a new one. Both the kept selection and the message are required.
    const auto switchRefused = [&]
    {
        window.showStatus({});
        window.selectLane(1);
        return window.selectedLane() == 0 &&
               window.statusLabel.getText() == "Wait for the current transfer before switching lanes.";
    };

    EngineHooks::setAuditionRunning(rig.lane(0), true);
    EXPECT_TRUE(window.selectedLaneBusy());
    EXPECT_TRUE(switchRefused()) << "an audition";
    // The audition is ended before the discovery read begins. Otherwise it alone could still hold
    // the lane, and the second half would prove nothing about discovery.
    EngineHooks::setAuditionRunning(rig.lane(0), false);
    EXPECT_FALSE(window.selectedLaneBusy());

    EngineHooks::awaitDiscoveryReply(rig.lane(0));
    EXPECT_TRUE(window.selectedLaneBusy());
    EXPECT_TRUE(switchRefused()) << "a discovery read awaiting its reply";
}

TEST_F(MasterSelection, TheLowerEditorOpensEachLanesDefaultDetailsOncePerBuild)
{
    auto& window = rig.open();
    window.toggleDetails();
    ASSERT_TRUE(window.detailsVisible());
    EXPECT_EQ(window.currentEditor()->currentPage(), Editor::patternEditorPage) << "a Rytm lane's pattern";

    window.selectLane(1);
    // The reference stays usable across the switches below because lane 1's revision does not
    // change, so its cached editor is kept.
    auto& roland = *window.currentEditor();
    EXPECT_EQ(roland.currentPage(), Editor::setupPage);
    EXPECT_EQ(roland.selectedSection(), Editor::connectionsSection);

    roland.showPage(Editor::arrangerPage);
    window.selectLane(0);
    window.selectLane(1);
    EXPECT_EQ(roland.currentPage(), Editor::arrangerPage) << "not forced to its details again";

    // Closing and opening again does not force them either.
    window.toggleDetails();
    window.toggleDetails();
    EXPECT_EQ(roland.currentPage(), Editor::arrangerPage);

    // A lane whose editor restores a saved view of its own is not pushed to the details.
    rig.lane(2).commands().setEditorView(Editor::setupPage, Editor::playbackSection);
    window.selectLane(2);
    EXPECT_EQ(window.currentEditor()->currentPage(), Editor::setupPage);
    EXPECT_EQ(window.currentEditor()->selectedSection(), Editor::playbackSection);
}

TEST_F(MasterSelection, TheHostedEditorsCloseButtonAndPageChangesDriveTheLowerArea)
{
    auto& window = rig.open();
    auto& editor = *window.currentEditor();
    ASSERT_TRUE(editor.hideDetailView);
    editor.hideDetailView(); // closed already: nothing
    EXPECT_FALSE(window.detailsVisible());
    editor.showDetailView();
    EXPECT_TRUE(window.detailsVisible());
    EXPECT_TRUE(window.detailViewport.isVisible());

    // The view is scrolled away from the top so that the reset caused by the page change can be
    // seen.
    window.detailViewport.setViewPosition(0, 200);
    editor.showPage(Editor::setupPage);
    EXPECT_EQ(window.detailViewport.getViewPosition(), juce::Point<int>(0, 0));

    editor.hideDetailView();
    EXPECT_FALSE(window.detailsVisible());
    EXPECT_FALSE(window.detailViewport.isVisible());
    EXPECT_FALSE(editor.isVisible());
}

TEST_F(MasterSelection, OpeningCueDetailsFocusesTheStripOrOpensTheLaneDetails)
{
    ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A01\n16 A02\n"), 0);
    auto& window = rig.open();
    auto& arranger = window.currentEditor()->arranger();
    ASSERT_TRUE(arranger.openCueDetails);

    // No cue selected: the lower editor opens on the lane's details.
    arranger.openCueDetails();
    EXPECT_TRUE(window.detailsVisible());
    EXPECT_EQ(window.currentEditor()->currentPage(), Editor::patternEditorPage);
    EXPECT_TRUE(window.editorCache().detailsOpened(0));

    // Another lane's arranger no longer opens anything.
    window.toggleDetails();
    window.selectLane(1);
    arranger.openCueDetails();
    EXPECT_FALSE(window.detailsVisible());
}

TEST_F(MasterSelection, EveryHostedArrangerGetsItsLanesCopyMenu)
{
    auto& window = rig.open();
    auto& rytm = window.currentEditor()->arranger();
    const auto items = itemsOf(rytm.copyMenu());
    ASSERT_FALSE(items.empty());
    // In these checks the item id is 2000 plus the target's lane index: 2002 is index 2, labelled
    // lane 3, and 2000 is index 0, the lane that owns the menu.
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const ShownItem& i) { return i.id == 2002; }))
        << "lane 1's menu offers the other Rytm lane, lane 3";
    EXPECT_FALSE(std::any_of(items.begin(), items.end(), [](const ShownItem& i) { return i.id == 2000; }))
        << "but not itself";
    EXPECT_EQ(window.patternCopies().copyMenuRevision(), rig.master().laneLayoutRevision());

    window.selectLane(1);
    EXPECT_EQ(window.currentEditor()->arranger().copyMenu().getNumItems(), 0) << "a TR-808 lane copies nothing";

    // Unbound, the menus offer nothing and a choice does nothing.
    window.copyMenu = nullptr;
    window.openPatternCopy = nullptr;
    EXPECT_EQ(rytm.copyMenu().getNumItems(), 0);
    rytm.copyPattern(2002);

    std::vector<std::pair<int, int>> opened;
    // Lane 1 is selected by now, yet the callback must receive 0, the lane whose arranger made the
    // choice. The single entry also shows that the choice made while unbound was dropped, not kept
    // for later.
    window.openPatternCopy = [&](int lane, int item) { opened.emplace_back(lane, item); };
    rytm.copyPattern(2002);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(0, 2002)) << "the captured lane goes with the choice";
}

TEST_F(MasterSelection, TheCueStripEditsTheSelectedCueThroughTheArranger)
{
    ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A01\n16 A02\n"), 0);
    auto& window = rig.open();
    auto& arranger = window.currentEditor()->arranger();
    arranger.select(1);
    window.timerCallback();
    EXPECT_TRUE(window.cueStrip.barEditor.isVisible());
    // Positions count quarter notes and bars count from 1, so the cue at 16 is at bar 16 / 4 + 1 =
    // 5. The box ids are one above the program number: A02 is program 1 and id 2.
    EXPECT_EQ(window.cueStrip.barEditor.getText(), "5");
    EXPECT_EQ(window.cueStrip.patternBox.getSelectedId(), 2);

    // Bar 7 becomes position (7 - 1) * 4 = 24. The strip changes the arrangement through the
    // arranger, so the lane's text and the arranger's must agree afterwards.
    window.cueStrip.onBarChanged("7");
    EXPECT_EQ(rig.lane(0).arrangement().arrangementText(), arranger.arrangementText());
    EXPECT_EQ(rig.lane(0).arrangement().parsedArrangement().cues[1].position, 24.0);
    EXPECT_EQ(window.cueStrip.barEditor.getText(), "7");
    EXPECT_EQ(window.statusLabel.getText(), arranger.statusLabel.getText());

    window.cueStrip.onPatternChanged(17);
    EXPECT_EQ(rig.lane(0).arrangement().parsedArrangement().cues[1].program, 17);
    EXPECT_EQ(window.cueStrip.patternBox.getSelectedId(), 18);

    // Surrounding spaces are trimmed. The name belongs to the pattern, not to the cue, so it lands
    // at index 17, the program chosen just before.
    window.cueStrip.onNameChanged("  Chorus  ");
    EXPECT_EQ(window.cueStrip.nameEditor.getText(), "Chorus");
    EXPECT_EQ(arranger.patternNames()[17], "Chorus");

    // A bad bar is refused by the arranger, whose status line the window shows.
    window.cueStrip.onBarChanged("nonsense");
    EXPECT_EQ(rig.lane(0).arrangement().parsedArrangement().cues[1].position, 24.0);
    // The text must not be empty, or the comparison below would also pass with two blank status
    // lines.
    EXPECT_FALSE(window.statusLabel.getText().isEmpty());
    EXPECT_EQ(window.statusLabel.getText(), arranger.statusLabel.getText());
}

TEST_F(MasterSelection, TheNavigatorRangeReachesEveryCachedArranger)
{
    auto& window = rig.open();
    // Visiting lanes 1 and 2 builds their editors. The loop below dereferences cachedEditor for
    // all three lanes and relies on this.
    window.selectLane(1);
    window.selectLane(2);
    ASSERT_TRUE(window.navigator.onRangeChanged);
    // The arguments are a start and a length in bars: 4 + 8 gives the end bar 12. The arranger
    // holds its start in quarter notes, so 4 bars become 16.0, while its visible length stays in
    // bars.
    window.navigator.onRangeChanged(4.0, 8.0);
    EXPECT_EQ(window.sharedTimeline().viewStartBar, 4.0);
    EXPECT_EQ(window.sharedTimeline().viewEndBar, 12.0);
    for (const int lane : {0, 1, 2})
    {
        auto& arranger = window.cachedEditor(lane)->arranger();
        EXPECT_EQ(arranger.firstVisiblePosition(), 16.0) << lane;
        EXPECT_EQ(arranger.barsVisible(), 8.0) << lane;
    }

    // An editor built later takes the range when its lane is selected.
    rig.master().addSingleLane(tr808Profile);
    window.selectLane(3);
    EXPECT_EQ(window.currentEditor()->arranger().firstVisiblePosition(), 16.0);
    EXPECT_EQ(window.currentEditor()->arranger().barsVisible(), 8.0);

    // A negative length counts as zero, so the end equals the start, 2, and does not fall to -1.
    window.navigator.onRangeChanged(2.0, -3.0);
    EXPECT_EQ(window.sharedTimeline().viewEndBar, 2.0);
}

TEST_F(MasterSelection, HelpOpensTheMasterTopicOrTogglesTheHostedHelp)
{
    auto& window = rig.open();
    auto& editor = *window.currentEditor();
    window.helpButton.onClick();
    EXPECT_TRUE(editor.helpVisible());
    EXPECT_TRUE(window.detailsVisible()) << "the editor asks to be shown";

    window.helpButton.onClick();
    EXPECT_FALSE(editor.helpVisible()) << "open, Help runs the editor's own Help button";
}

TEST_F(MasterSelection, TheViewStateComesBackWhenTheWindowOpensAgain)
{
    {
        auto& window = rig.open();
        window.selectLane(2);
        window.toggleDetails();
        window.detailDivider.onDragStart();
        window.detailDivider.onDrag(-80);
        EXPECT_GT(window.detailHeight(), 0);
    }
    // The height is read before closing, since it is compared with that of the window built next.
    // The inner blocks keep a window reference from being used after rig.close().
    const int height = rig.editor().detailHeight();
    rig.close();
    {
        auto& window = rig.open();
        EXPECT_EQ(window.selectedLane(), 2);
        EXPECT_TRUE(window.detailsVisible());
        EXPECT_EQ(window.detailHeight(), height);
        EXPECT_TRUE(window.detailViewport.isVisible());
    }
    rig.close();

    // The stored lane was removed meanwhile: the lowest present lane is selected.
    rig.master().removeSingleLane(2);
    rig.master().removeSingleLane(0);
    auto& window = rig.open();
    EXPECT_EQ(window.selectedLane(), 1);
    EXPECT_EQ(window.detailHeight(), height);
}

TEST_F(MasterSelection, RemovingEveryLaneClearsTheSelectionAndClosesTheLowerEditor)
{
    auto& window = rig.open();
    window.toggleDetails();
    // The lanes go while the window is open with its lower editor shown, so the tick must drop the
    // editor and close the area. A selection of -1 means no lane.
    for (const int lane : {0, 1, 2})
        rig.master().removeSingleLane(lane);
    window.timerCallback();
    EXPECT_EQ(window.selectedLane(), -1);
    EXPECT_EQ(window.currentEditor(), nullptr);
    EXPECT_FALSE(window.detailsVisible());
    EXPECT_TRUE(window.emptyLanesLabel.isVisible());
    EXPECT_FALSE(window.navigator.isVisible());
    EXPECT_FALSE(window.detailToggle.isEnabled());
}

TEST_F(MasterSelection, ClosingTheWindowWithEditorsShownLeavesNothingBehind)
{
    auto& window = rig.open();
    window.toggleDetails();
    // Each switch with the lower editor open builds another editor, so three are cached and an
    // About window is open when the window closes. The view state is then read from the master,
    // which outlives the window.
    window.selectLane(1);
    window.selectLane(2);
    window.openAbout();
    ASSERT_NE(window.aboutWindow(), nullptr);
    rig.close();
    EXPECT_EQ(rig.master().windowView().selectedLane, 2);
    EXPECT_TRUE(rig.master().windowView().detailsVisible);
    // The lane editors stored their pages in their lanes as they went.
    EXPECT_TRUE(rig.lane(1).texts().editorView().saved);
}

} // namespace
} // namespace kestrova::tamberlin::test::master_selection_test

namespace kestrova::tamberlin::test::master_selection_test
{
namespace
{
// The unnamed namespace reopened here is the same one as above within this source file, so the
// fixture is still visible.
TEST_F(MasterSelection, TheOverviewRowsSelectTheirLanesAndTheOverviewGrowsWithTheLanes)
{
    auto& window = rig.open();
    auto& overview = window.laneOverview();
    EXPECT_EQ(window.overviewViewport.getViewedComponent(), &overview);
    EXPECT_EQ(overview.getHeight(), window.overviewViewport.getHeight()) << "three rows fit";

    overview.row(2).titleButton.onClick();
    EXPECT_EQ(window.selectedLane(), 2);
    EXPECT_EQ(&window.currentEditor()->lane(), &rig.lane(2));

    for (int lane = 3; lane < 8; ++lane)
        rig.master().addSingleLane(tr808Profile);
    window.timerCallback();
    // Eight lanes at 148 each plus 30 make 1214, more than the viewport shows, so the height now
    // follows the lane count. With three lanes it was stretched to fill the viewport. The width
    // stays at what the viewport can show, so only vertical scrolling is needed.
    EXPECT_EQ(overview.getHeight(), 148 * 8 + 30);
    EXPECT_EQ(overview.getWidth(), window.overviewViewport.getMaximumVisibleWidth());
}
} // namespace
} // namespace kestrova::tamberlin::test::master_selection_test
