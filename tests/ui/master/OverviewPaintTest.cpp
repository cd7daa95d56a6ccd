// What the overview paints on a real master: cue boxes by their pattern cycle and the distance of
// the cue three further on, their labels, the Start and Stop markers, the loop guides of known
// cycles, the cursor and the play position, a muted lane; and overviews whose view, bar length,
// strip or cues leave nothing to divide by.

#include "engine/lane/LaneBsp.h"
#include "tests/engine/lane/BspLaneRig.h"
#include "tests/support/EngineHooks.h"
#include "tests/ui/master/OverviewTimelineRig.h"
#include "ui/look/Drawing.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kestrova::tamberlin::test::overview_paint_test
{
namespace
{
const juce::Colour plainCue{0xffeef3f6};
const juce::Colour timelineBackground{0xff191c20};

// Pixels of the label area of a box that differ clearly from the same box drawn by
// ui::drawEvent with the given label.
int labelDifference(const juce::Image& painted, juce::Rectangle<int> box, const juce::String& label,
                    juce::Colour colour)
{
    juce::Image expected(juce::Image::ARGB, painted.getWidth(), painted.getHeight(), true);
    {
        juce::Graphics g(expected);
        g.setColour(timelineBackground);
        g.fillRect(box.expanded(4));
        ui::drawEvent(g, box.getX() + 3, box, box.getBottom() + 40, label, colour, false);
    }
    const juce::Rectangle<int> text(box.getX() + 14, box.getY() + 2, box.getWidth() - 19, box.getHeight() - 4);
    int differing = 0;
    for (int y = text.getY(); y < text.getBottom(); ++y)
        for (int x = text.getX(); x < text.getRight(); ++x)
        {
            const auto a = painted.getPixelAt(x, y);
            const auto b = expected.getPixelAt(x, y);
            if (std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
                    std::abs(a.getBlue() - b.getBlue()) >
                90)
                ++differing;
        }
    return differing;
}

// Whether a loop guide covers the middle of a bar (0-based) on a cue line: the pixel differs from
// the same column at the row's top, where only the background and the bar lines are, and is no
// cue box.
bool guideAt(const juce::Image& image, double pixelsPerBar, double bar, int top, int lineY)
{
    const auto x = static_cast<int>(OverviewRig::left + pixelsPerBar * (bar + 0.5));
    return image.getPixelAt(x, lineY + 4) != image.getPixelAt(x, top + 1) && !lit(image, x, lineY + 4);
}
} // namespace

class OverviewPaint : public testing::Test, public OverviewRig
{
protected:
    void SetUp() override
    {
        master().addSingleLane(0); // lane 1: Rytm
        master().addSingleLane(0); // lane 2: Rytm
    }
};

TEST_F(OverviewPaint, ALabelBoxIsAsWideAsTheRoomBeforeTheCueThreeFurtherOn)
{
    struct Case
    {
        const char* name;
        juce::String fourthCue; // the cue three further on, quarter notes; empty for none
        int labelWidth;
    };
    // 25 pixels per quarter note: the fourth cue lies 40, 42, 100, 155 and 156 pixels on.
    const Case cases[] = {
        {"closer than 42 pixels", "1.6", 36}, {"at 42 pixels", "1.68", 36},   {"100 pixels on", "4", 94},
        {"155 pixels on", "6.2", 149},        {"156 pixels on", "6.24", 150}, {"no fourth cue", {}, 150},
    };
    for (const auto& c : cases)
    {
        arrange(0, "0 A01\n0.25 A02\n0.5 A03\n" + (c.fourthCue.isEmpty() ? juce::String() : c.fourthCue + " A04\n"));
        const auto image = paint();
        const auto y = cueY(0, 0);
        // The box's fill runs from its left end to its right one, less the rounded outline.
        EXPECT_NEAR(litRight(image, left + 3, y + 2) + 3, c.labelWidth - 1, 2) << c.name;
        EXPECT_NEAR(litDown(image, left + c.labelWidth - 4, y + 1) + 1, 22, 2) << c.name;
    }
}

TEST_F(OverviewPaint, AKnownCycleDrawsATallBoxOverOneCycleClippedToTheTimeline)
{
    struct Case
    {
        const char* name;
        std::optional<double> cycle;
        double viewStart;
        int height;
        int lowerWidth; // the lit width under the label box, 0 for none
    };
    const Case cases[] = {
        {"unknown cycle", std::nullopt, 0.0, 22, 0},
        {"a one-bar cycle", 4.0, 0.0, 34, 100},
        {"a two-bar cycle", 8.0, 0.0, 34, 200},
        {"a cycle begun before the view", 4.0, 0.5, 34, 50},
    };
    for (const auto& c : cases)
    {
        OverviewRig fresh;
        fresh.master().addSingleLane(0);
        fresh.arrange(0, "0 A01\n");
        if (c.cycle)
            fresh.knowCycle(0, 0, *c.cycle);
        fresh.timeline.viewStartBar = c.viewStart;
        fresh.timeline.viewEndBar = c.viewStart + 8.0;
        const auto image = fresh.paint();
        const auto y = cueY(0, 0);
        // Between the grips and the label.
        EXPECT_NEAR(litDown(image, left + 11, y + 1) + 1, c.height, 2) << c.name;
        EXPECT_NEAR(litRight(image, left, y + 28), c.lowerWidth, 2) << c.name;
    }
}

TEST_F(OverviewPaint, CueLabelsTellTheSlotHowItsCycleIsKnownAndItsName)
{
    struct Case
    {
        const char* name;
        std::function<void(OverviewRig&)> setUp;
        juce::String label;
        std::vector<juce::String> wrong;
    };
    const Case cases[] = {
        {"unknown cycle", [](OverviewRig&) {}, "A01 [?]", {"A01", "A01 [cached]"}},
        {"a cycle kept from before",
         [](OverviewRig& r) { r.knowCycle(0, 0, 4.0, false); },
         "A01 [cached]",
         {"A01", "A01 [?]"}},
        {"a cycle read from the device",
         [](OverviewRig& r) { r.knowCycle(0, 0, 4.0, true); },
         "A01",
         {"A01 [cached]", "A01 [?]"}},
        {"a named slot",
         [](OverviewRig& r) { r.lane(0).rytmStore().setPatternNames(R"({"A01": "Intro"})"); },
         "A01 [?]  Intro",
         {"A01 [?]", "A01  Intro"}},
    };
    for (const auto& c : cases)
    {
        OverviewRig fresh;
        fresh.master().addSingleLane(0);
        fresh.arrange(0, "0 A01\n");
        c.setUp(fresh);
        const auto image = fresh.paint();
        const juce::Rectangle<int> box(left, cueY(0, 0), c.label.contains("[?]") ? 150 : 100, 22);
        const auto difference = labelDifference(image, box, c.label, plainCue);
        EXPECT_LT(difference, 12) << c.name;
        for (const auto& other : c.wrong)
            EXPECT_GT(labelDifference(image, box, other, plainCue), difference + 20) << c.name << " vs " << other;
    }
}

TEST_F(OverviewPaint, ACueLabelFollowsARenameOfItsSlotAfterAnEarlierPaint)
{
    OverviewRig fresh;
    fresh.master().addSingleLane(0);
    fresh.arrange(0, "0 A01\n");
    fresh.lane(0).rytmStore().setPatternNames(R"({"A01": "Intro"})");
    const juce::Rectangle<int> box(left, cueY(0, 0), 150, 22);
    EXPECT_LT(labelDifference(fresh.paint(), box, "A01 [?]  Intro", plainCue), 12);

    fresh.lane(0).rytmStore().setPatternNames(R"({"A01": "Verse"})");
    const auto image = fresh.paint();
    const auto renamed = labelDifference(image, box, "A01 [?]  Verse", plainCue);
    EXPECT_LT(renamed, 12);
    EXPECT_GT(labelDifference(image, box, "A01 [?]  Intro", plainCue), renamed + 20);
}

TEST_F(OverviewPaint, BeatStepProCuesShowTheirPatternAndWhetherItsLengthWasRead)
{
    OverviewRig fresh;
    fresh.master().addLane(9); // lanes 1 to 3: SEQ 1, SEQ 2, DRUM
    // SEQ 1: one cue alone (a wide label), DRUM: four cues close together (narrow labels).
    fresh.arrange(0, "0 A01\n");
    fresh.arrange(2, "0 A01\n0.25 A02\n0.5 A03\n1.6 A04\n");
    const auto colourOf = [&](int k) { return fresh.lane(k).displayLaneColour(); };

    auto image = fresh.paint();
    const juce::Rectangle<int> wide(left, cueY(0, 0), 150, 22), narrow(left, cueY(2, 0), 36, 22);
    EXPECT_LT(labelDifference(image, wide, "Pattern 1 [?]", colourOf(0)), 12);
    EXPECT_GT(labelDifference(image, wide, "P1", colourOf(0)), 30);
    EXPECT_LT(labelDifference(image, narrow, "P1", colourOf(2)), 6);
    EXPECT_GT(labelDifference(image, narrow, "Pattern 1 [?]", colourOf(2)), 10);

    // Lengths from a project: the rows' cycles are known.
    fresh.lane(0).bsp().importBspProject(wholeBspProject(), "Set.beatsteppro");
    ASSERT_TRUE(fresh.lane(0).patterns().patternCycle(0).has_value());
    image = fresh.paint();
    const auto boxWidth = static_cast<int>(std::lround(100.0 * *fresh.lane(0).patterns().patternCycle(0) / 4.0));
    const juce::Rectangle<int> box(left, cueY(0, 0), boxWidth, 22);
    if (boxWidth > 99)
        EXPECT_LT(labelDifference(image, box, "Pattern 1 [read]", colourOf(0)), 12) << boxWidth;
    else
        EXPECT_LT(labelDifference(image, box, "P1", colourOf(0)), 6) << boxWidth;
}

TEST_F(OverviewPaint, StartAndStopOnOneBarStackTheStopBoxBelow)
{
    struct Case
    {
        const char* name;
        int startBar;
        int stopBar;
        int stopY; // below the row's top
    };
    const Case cases[] = {{"on one bar", 3, 3, 27}, {"on different bars", 3, 6, 3}};
    for (const auto& c : cases)
    {
        OverviewRig fresh;
        fresh.master().addSingleLane(0);
        fresh.lane(0).setDelayedStart(true, c.startBar);
        fresh.lane(0).commands().setSongStopBar(c.stopBar);
        const auto image = fresh.paint();
        const auto top = rowTop(0);
        const auto startX = static_cast<int>(barX(c.startBar));
        const auto stopX = static_cast<int>(barX(c.stopBar));
        // Between the grips and the label, each box shows its own colour.
        const auto green = image.getPixelAt(startX + 12, top + 3 + 11);
        const auto red = image.getPixelAt(stopX + 12, top + c.stopY + 11);
        EXPECT_GT(green.getGreen(), green.getRed() + 40) << c.name;
        EXPECT_GT(red.getRed(), red.getGreen() + 80) << c.name;
        // Each box is 22 pixels high and 100 wide.
        EXPECT_NEAR(litDown(image, stopX + 12, top + c.stopY + 1) + 1, 22, 2) << c.name;
        EXPECT_NEAR(litRight(image, stopX + 3, top + c.stopY + 2) + 3, 99, 2) << c.name;
    }
}

TEST_F(OverviewPaint, LoopGuidesRepeatTheCycleFromTheCueOrTheStartBarUpToTheNextCueAndTheStopBar)
{
    struct Case
    {
        const char* name;
        bool delayed;
        int startBar;
        int stopBar;
        bool secondCue;          // at bar 6
        std::vector<int> guides; // the bars (0-based) covered on the first cue's line, of 1 to 7
    };
    const Case cases[] = {
        {"from the cycle after the cue to the next cue", false, 0, 0, true, {1, 2, 3, 4}},
        {"to the Stop bar", false, 0, 4, true, {1, 2}},
        {"from a delayed start's Start bar", true, 3, 0, true, {2, 3, 4}},
        {"none while a delayed start has no Start bar", true, 0, 0, true, {}},
        {"to the view's end", false, 0, 0, false, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases)
    {
        OverviewRig fresh;
        fresh.master().addSingleLane(0);
        fresh.arrange(0, c.secondCue ? "0 A01\n20 A02\n" : "0 A01\n");
        fresh.knowCycle(0, 0, 4.0);
        fresh.lane(0).setDelayedStart(c.delayed, c.startBar);
        fresh.lane(0).commands().setSongStopBar(c.stopBar);
        const auto image = fresh.paint();
        for (int bar = 1; bar < 8; ++bar)
        {
            const auto expected = std::find(c.guides.begin(), c.guides.end(), bar) != c.guides.end();
            EXPECT_EQ(guideAt(image, pixelsPerBar, bar, rowTop(0), cueY(0, 0)), expected) << c.name << ", bar " << bar;
        }
    }
}

TEST_F(OverviewPaint, NoLoopGuideIsDrawnForACycleNarrowerThanFourPixels)
{
    // 400 bars over 800 pixels: 2 pixels a bar.
    for (const auto& [cycle, drawn] : {std::pair{4.0, false}, std::pair{8.0, true}})
    {
        OverviewRig fresh;
        fresh.master().addSingleLane(0);
        fresh.arrange(0, "0 A01\n");
        fresh.knowCycle(0, 0, cycle);
        fresh.timeline.viewEndBar = 400.0;
        const auto image = fresh.paint();
        int covered = 0;
        for (int bar = 10; bar < 390; ++bar)
            covered += guideAt(image, 2.0, bar, rowTop(0), cueY(0, 0)) ? 1 : 0;
        if (drawn)
            EXPECT_GT(covered, 100) << cycle;
        else
            EXPECT_EQ(covered, 0) << cycle;
    }
}

TEST_F(OverviewPaint, TheCursorShowsOnTheSelectedLaneAndThePlayPositionOnEveryLane)
{
    selected = 1;
    // A cue on each lane keeps the empty timeline's hint, which the refresh shows, out of the rows.
    arrange(0, "0 A01\n");
    arrange(1, "0 A01\n");
    timeline.cursorBar = 3.5;                         // x 556
    EngineHooks::setHostPosition(lane(0), 4.0 * 5.0); // bar 6, x 806
    view().sync(); // the window's refresh reads the play position that the overview draws
    const auto image = paint();
    // The line lies on the edge between two pixel columns; bar 7's middle shows the row bare.
    const auto cursorPixels = [&](int row)
    {
        int n = 0;
        for (int y = rowTop(row); y < rowTop(row) + 146; ++y)
            n += image.getPixelAt(556, y) != image.getPixelAt(956, y) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(cursorPixels(0), 0) << "not on a lane that is not selected";
    // Dashes of 4 pixels and gaps of 3 over 146 pixels.
    EXPECT_NEAR(cursorPixels(1), 146 * 4 / 7, 8);
    for (const auto row : {0, 1})
        for (const auto y : {rowTop(row) + 1, rowTop(row) + 140})
            EXPECT_EQ(image.getPixelAt(806, y), ui::accentColour) << row << ", " << y;

    EngineHooks::setHostPosition(lane(0), -1.0);
    view().sync();
    const auto stopped = paint();
    EXPECT_NE(stopped.getPixelAt(806, rowTop(0) + 1), ui::accentColour) << "no play position while stopped";
}

TEST_F(OverviewPaint, ALaneThatDoesNotPlayIsDrawnFaded)
{
    arrange(0, "0 A01\n");
    arrange(1, "0 A01\n");
    lane(1).commands().setEnabled(false);
    const auto image = paint();
    const auto playing = image.getPixelAt(left + 30, cueY(0, 0) + 3);
    const auto faded = image.getPixelAt(left + 30, cueY(1, 0) + 3);
    EXPECT_GT(playing.getBrightness(), 0.8f);
    EXPECT_NEAR(faded.getBrightness(), 0.4f * playing.getBrightness() + 0.6f * ui::backgroundColour.getBrightness(),
                0.05f);
}

// Views with no span, bar lengths of 0 or below, strips of 0 and 1 pixel and cues far outside the
// song divide by nothing and overflow no integer (the sanitized build reports any that does);
// where the view cannot place a cue, nothing is hit and nothing lights up.
TEST_F(OverviewPaint, DegenerateViewsPaintAndHitTestWithoutDividingByNothing)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        int width;
        double v0;
        double v1;
        double barLength;
        bool placesCues;
    };
    const Case cases[] = {
        {"V1 = V0", width, 4.0, 4.0, 4.0, false},
        {"V1 before V0", width, 8.0, 4.0, 4.0, false},
        {"a bar length of 0", width, 0.0, 8.0, 0.0, false},
        {"a negative bar length", width, 0.0, 8.0, -4.0, false},
        {"a strip 0 pixels wide", 316, 0.0, 8.0, 4.0, false},
        {"a strip 1 pixel wide", 317, 0.0, 8.0, 4.0, true},
        {"an endless view", width, 0.0, inf, 4.0, false},
        {"a view far into the song", width, 1e15, 1e15 + 8.0, 4.0, true},
        {"an ordinary view", width, 0.0, 8.0, 4.0, true},
    };
    for (const auto& c : cases)
    {
        OverviewRig fresh;
        fresh.master().addSingleLane(0);
        fresh.master().addSingleLane(0);
        // Lane 1 from its installed text, lane 2 from its arranger, whose cues lie anywhere.
        fresh.arrange(0, "0 A01\n4 A02\n1000000000000 A03\n");
        fresh.knowCycle(0, 0, 4.0);
        fresh.knowCycle(0, 2, 1e300);
        Arrangement far;
        for (const auto position : {0.0, 4.0, 1e12, 1e300, std::numeric_limits<double>::max()})
            far.cues[far.count++] = {position, 0};
        auto& arranger = fresh.selectWithEditor(1);
        arranger.setArrangement(far);
        arranger.setStartBar(ArrangerView::maxMarkerBar);
        arranger.setStopBar(1);
        fresh.knowCycle(1, 0, 4.0);
        fresh.timeline.viewStartBar = c.v0;
        fresh.timeline.viewEndBar = c.v1;
        fresh.timeline.cursorBar = 1e300;
        EngineHooks::setBarLength(fresh.lane(0), c.barLength);
        EngineHooks::setHostPosition(fresh.lane(0), 1e300);
        fresh.resize(c.width);

        const auto image = fresh.paint();
        for (const auto row : {0, 1})
        {
            for (const auto x : {c.width - 11, left + 1, left - 1})
            {
                const juce::Point<int> at{x, cueY(row, 0) + 5};
                const auto shape = fresh.view().cursorAt(at);
                if (!c.placesCues)
                {
                    EXPECT_EQ(shape, juce::MouseCursor::NormalCursor) << c.name << ", x " << x;
                }
            }
            if (!c.placesCues)
            {
                EXPECT_FALSE(lit(image, left + 3, cueY(row, 0) + 3)) << c.name << ", row " << row;
            }
            for (const auto x : {0.0f, 305.0f, 306.0f, static_cast<float>(c.width - 10), 1e9f, -1e9f})
            {
                const juce::Point<float> at{x, static_cast<float>(cueY(row, 0) + 5)};
                fresh.press(at);
                fresh.drag({x + 1e9f, at.y});
                fresh.release({x - 1e9f, at.y + 1e9f});
                fresh.doubleClick(at);
                fresh.press(at, OverviewRig::rightButton());
                fresh.release(at);
                while (fresh.seams.menus.hasOpenMenu())
                    fresh.seams.menus.dismiss();
            }
        }
        EXPECT_GE(fresh.timeline.cursorBar, 1.0) << c.name;
    }
}

} // namespace kestrova::tamberlin::test::overview_paint_test
