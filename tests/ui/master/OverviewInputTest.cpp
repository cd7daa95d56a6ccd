// The overview's mouse and keys on a real master with real lane editors: which row a point lies
// in, the pointer over cues, presses that move the cursor and select cues in the lane's arranger,
// cue and marker drags carried out by the arranger, the marker and lane menus, double-clicks and
// keys, all in the arranger's own coordinates.

#include "engine/lane/LaneCommands.h"
#include "tests/ui/master/OverviewTimelineRig.h"
#include "ui/views/TimelineNavigator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrova::tamberlin::test::overview_input_test
{
namespace
{
bool hasItem(const std::vector<ShownItem>& items, const juce::String& text)
{
    return std::any_of(items.begin(), items.end(), [&](const ShownItem& item) { return item.text == text; });
}
} // namespace

class OverviewInput : public testing::Test, public OverviewRig
{
protected:
    void SetUp() override
    {
        master().addSingleLane(0); // lane 1: Rytm
        master().addSingleLane(0); // lane 2: Rytm
    }

    // A point on the first cue line of a row at a 1-based bar.
    static juce::Point<float> onLine(int row, double bar, int k = 0)
    {
        return {barX(bar), static_cast<float>(cueY(row, k) + 8)};
    }
};

TEST_F(OverviewInput, RowsFollowThePresentLanesInIndexOrder)
{
    master().addSingleLane(0); // lane 3
    master().removeSingleLane(1);
    struct Case
    {
        int y;
        int lane;
    };
    // Lanes 1 and 3 are present: rows 0 and 1.
    for (const auto c : {Case{0, -1}, Case{29, -1}, Case{30, 0}, Case{177, 0}, Case{178, 2}, Case{325, 2},
                         Case{326, -1}, Case{2000, -1}})
        EXPECT_EQ(view().laneAtY(c.y), c.lane) << c.y;
}

TEST_F(OverviewInput, ThePointerBecomesAHandOverAnInstalledCueBox)
{
    arrange(1, "0 A01\n8 A02\n");
    knowCycle(1, 1, 8.0); // the second cue's box is 34 pixels high and two bars wide
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        bool hand;
    };
    const Case cases[] = {
        {"on the first cue's label box", onLine(1, 1.2), true},
        {"on empty timeline", onLine(1, 5.0), false},
        {"left of the timeline, level with the cue", {300.0f, onLine(1, 1.2).y}, false},
        {"on the lower part of a tall box", {barX(4.5), static_cast<float>(cueY(1, 1) + 30)}, true},
        {"below a short box", {barX(1.2), static_cast<float>(cueY(1, 0) + 26)}, false},
        {"on the same place in a lane without cues", onLine(0, 1.2), false},
        {"on the ruler", {barX(1.2), 10.0f}, false},
    };
    // Asked without making the cursors: the framework's dragging-hand cursor is decoded from a GIF
    // by a reader that indexes before its buffer, which the sanitizer build refuses.
    for (const auto& c : cases)
        EXPECT_EQ(view().cursorAt(c.at.toInt()) == grabCursor, c.hand) << c.name;

    // A move shows the pointer's cursor and clears the overview's own tooltip.
    view().setTooltip("Left from before");
    move(onLine(1, 5.0));
    EXPECT_EQ(view().getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    EXPECT_TRUE(view().getTooltip().isEmpty());
}

TEST_F(OverviewInput, APressOnTheTimelineMovesTheCursorAndSelectsTheCueInTheArranger)
{
    arrange(0, "0 A01\n8 A02\n");
    auto& arranger = selectWithEditor(0);

    press(onLine(0, 3.4, 1));
    EXPECT_EQ(timeline.cursorBar, 3.0);
    EXPECT_EQ(arranger.selection(), std::optional<std::size_t>(1));
    EXPECT_EQ(arranger.barEditor.getText(), "3");
    EXPECT_EQ(cuePropertySyncs, 1);
    EXPECT_EQ(windowRepaints, 1);
    release(onLine(0, 3.4, 1));
    // The arranger shows the shared view.
    EXPECT_EQ(arranger.firstVisiblePosition(), 0.0);
    EXPECT_EQ(arranger.barsVisible(), 8.0);

    // On empty timeline: no cue, the cursor at the bar pressed.
    press(onLine(0, 6.7));
    release(onLine(0, 6.7));
    EXPECT_EQ(timeline.cursorBar, 6.0);
    EXPECT_EQ(arranger.selection(), std::nullopt);
    EXPECT_EQ(arranger.barEditor.getText(), "6");
}

TEST_F(OverviewInput, APressOnAnotherLaneSelectsItAndARefusedSelectionDoesNothing)
{
    arrange(1, "0 A01\n");
    selectWithEditor(0);
    auto& second = arranger(1);

    press(onLine(1, 1.2));
    release(onLine(1, 1.2));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(second.selection(), std::optional<std::size_t>(0));

    refuseSelection = true;
    timeline.cursorBar = 2.0;
    press(onLine(0, 5.5));
    EXPECT_EQ(selectRequests, 2);
    EXPECT_EQ(selected, 1) << "the window kept lane 2";
    EXPECT_EQ(timeline.cursorBar, 2.0);
    EXPECT_EQ(cuePropertySyncs, 1);
    EXPECT_EQ(second.selection(), std::optional<std::size_t>(0));
}

TEST_F(OverviewInput, ACueDraggedThroughTheOverviewIsMovedByTheArranger)
{
    arrange(0, "0 A01\n16 A02\n");
    auto& arranger = selectWithEditor(0);
    ASSERT_GT(arranger.getWidth(), 0);

    press(onLine(0, 1.5));
    drag(onLine(0, 2.5));
    drag(onLine(0, 3.5));
    // While it moves the overview draws the cue where it would go.
    auto image = paint();
    EXPECT_TRUE(lit(image, static_cast<int>(barX(3.0)) + 3, cueY(0, 0) + 2));
    EXPECT_FALSE(lit(image, static_cast<int>(barX(1.0)) + 3, cueY(0, 0) + 2));
    EXPECT_EQ(lane(0).arrangement().parsedArrangement().cues[0].position, 0.0)
        << "nothing published before the release";

    release(onLine(0, 3.5));
    const auto installed = lane(0).arrangement().parsedArrangement();
    ASSERT_EQ(installed.count, 2u);
    EXPECT_EQ(installed.cues[0].position, 8.0);
    EXPECT_EQ(installed.cues[1].position, 16.0);
}

TEST_F(OverviewInput, ACueDragReleasedOutsideThePressedRowGoesToTheArrangerBelowItsBand)
{
    arrange(0, "0 A01\n16 A02\n");
    selectWithEditor(0);
    press(onLine(0, 1.5));
    drag(onLine(0, 3.5));
    release(onLine(1, 3.5));
    EXPECT_EQ(lane(0).arrangement().parsedArrangement().cues[0].position, 0.0)
        << "a release outside the cue row moves nothing";
}

TEST_F(OverviewInput, AMarkerDragReleasedOutsideThePressedRowIsCanceled)
{
    struct Case
    {
        const char* name;
        juce::Point<float> release;
        int startBar;
    };
    const auto row = static_cast<float>(rowTop(0) + 10);
    const Case cases[] = {
        {"over the row", {barX(5.5), row}, 5},         {"over another lane's row", {barX(5.5), row + 148.0f}, 3},
        {"over the ruler", {barX(5.5), 10.0f}, 3},     {"on the right margin", {static_cast<float>(width - 5), row}, 3},
        {"over the row's controls", {300.0f, row}, 3},
    };
    for (const auto& c : cases)
    {
        OverviewRig fresh;
        fresh.master().addSingleLane(0);
        fresh.master().addSingleLane(0);
        fresh.lane(0).setDelayedStart(true, 3);
        auto& arranger = fresh.selectWithEditor(0);
        ASSERT_EQ(arranger.startMarkerBar(), 3);

        fresh.press({barX(3.5), row});
        ASSERT_EQ(arranger.markerBeingDragged(), 1) << c.name;
        fresh.drag({barX(5.5), row});
        EXPECT_EQ(arranger.startMarkerBar(), 5) << c.name;
        fresh.drag(c.release);
        fresh.release(c.release);
        EXPECT_EQ(arranger.markerBeingDragged(), 0) << c.name;
        EXPECT_EQ(arranger.startMarkerBar(), c.startBar) << c.name;
        EXPECT_EQ(fresh.lane(0).status().startBar, c.startBar) << c.name;
    }
}

TEST_F(OverviewInput, ARightClickOnAStackedMarkerOpensThatMarkersMenu)
{
    struct Case
    {
        const char* name;
        int boxY; // below the row's top
        const char* item;
    };
    for (const auto& c :
         {Case{"the lower box", 27, "Delete Stop marker"}, Case{"the upper box", 3, "Delete Start marker"}})
    {
        OverviewRig fresh;
        fresh.master().addSingleLane(0);
        fresh.lane(0).setDelayedStart(true, 4);
        fresh.lane(0).commands().setSongStopBar(4);
        auto& arranger = fresh.selectWithEditor(0);
        fresh.press({barX(4.6), static_cast<float>(rowTop(0) + c.boxY + 11)}, OverviewRig::rightButton());
        ASSERT_TRUE(fresh.seams.menus.hasOpenMenu()) << c.name;
        const auto items = fresh.seams.menus.openItems();
        EXPECT_TRUE(hasItem(items, c.item)) << c.name;
        EXPECT_TRUE(hasItem(items, "Bar 4")) << c.name;
        EXPECT_EQ(arranger.barEditor.getText(), "4") << c.name;
        EXPECT_EQ(fresh.cuePropertySyncs, 0) << c.name;
        EXPECT_EQ(arranger.markerBeingDragged(), 0) << c.name;
        fresh.seams.menus.dismiss();
    }
}

TEST_F(OverviewInput, TheControlAreaOpensTheLaneMenuOnARightClickAndSelectsOnALeftClick)
{
    selectWithEditor(0);
    const juce::Point<float> controls{120.0f, static_cast<float>(rowTop(1) + 70)};

    press(controls, rightButton());
    release(controls);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(laneMenus, 1);
    EXPECT_EQ(cuePropertySyncs, 0) << "the rows are not refreshed for the menu";
    EXPECT_FALSE(seams.menus.hasOpenMenu()) << "no cue menu";

    timeline.cursorBar = 2.0;
    press(controls);
    release(controls);
    EXPECT_EQ(laneMenus, 1);
    EXPECT_EQ(cuePropertySyncs, 1);
    EXPECT_EQ(timeline.cursorBar, 2.0) << "the cursor stays";

    // A press on a row's title button reaches the overview in the title's own coordinates.
    auto& title = view().row(0).titleButton;
    ASSERT_FALSE(title.getBounds().isEmpty());
    const juce::Point<float> onTitle{10.0f, 10.0f};
    view().mouseDown(mouseAt(title, onTitle, onTitle, leftButton()));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(cuePropertySyncs, 2);
    EXPECT_EQ(laneMenus, 1);
}

TEST_F(OverviewInput, ADoubleClickAddsACueAtTheClickedBarOrOpensTheSelectedCuesDetails)
{
    arrange(0, "0 A01\n");
    auto& arranger = selectWithEditor(0);

    // On an empty spot: the press before it put the cursor on bar 4.
    press(onLine(0, 4.3));
    release(onLine(0, 4.3));
    doubleClick(onLine(0, 4.3));
    auto installed = lane(0).arrangement().parsedArrangement();
    ASSERT_EQ(installed.count, 2u);
    EXPECT_EQ(installed.cues[1].position, 12.0);
    EXPECT_EQ(detailsOpened, -1);

    // On the selected cue: the lane's details.
    press(onLine(0, 1.3));
    release(onLine(0, 1.3));
    ASSERT_EQ(arranger.selection(), std::optional<std::size_t>(0));
    const auto syncs = cuePropertySyncs;
    doubleClick(onLine(0, 1.3));
    EXPECT_EQ(detailsOpened, 0);
    EXPECT_EQ(lane(0).arrangement().parsedArrangement().count, 2u);
    EXPECT_EQ(cuePropertySyncs, syncs + 1);

    // Over the controls nothing happens.
    doubleClick({200.0f, onLine(0, 1.3).y});
    EXPECT_EQ(cuePropertySyncs, syncs + 1);
}

TEST_F(OverviewInput, KeysGoToTheSelectedLanesArranger)
{
    arrange(0, "0 A01\n8 A02\n");
    EXPECT_FALSE(view().keyPressed(juce::KeyPress(juce::KeyPress::deleteKey))) << "no editor of the lane";

    selectWithEditor(0);
    press(onLine(0, 3.2, 1));
    release(onLine(0, 3.2, 1));
    EXPECT_TRUE(view().keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    const auto installed = lane(0).arrangement().parsedArrangement();
    ASSERT_EQ(installed.count, 1u);
    EXPECT_EQ(installed.cues[0].position, 0.0);
    EXPECT_FALSE(view().keyPressed(juce::KeyPress('q')));
}

} // namespace kestrova::tamberlin::test::overview_input_test
