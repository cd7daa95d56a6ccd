// The scroll-and-zoom strip: its range rule, the thumb's geometry, what the mouse does to the
// range and what it reports.

#include "ui/views/TimelineNavigator.h"
#include "tests/support/MouseEvents.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace kestrova::tamberlin::test::timeline_navigator_test
{
namespace
{
// A navigator at its starting range, bars 0 to 16 of 64, with its reports logged as start and
// length, not start and end. At 600 pixels a bar is 9.375 pixels wide and the thumb covers 0 to
// 150.
struct Strip
{
    explicit Strip(int width = 600, int height = 24)
    {
        navigator.setBounds(0, 0, width, height);
        navigator.onRangeChanged = [this](double start, double length) { reports.emplace_back(start, length); };
    }

    TimelineNavigator navigator;
    std::vector<std::pair<double, double>> reports;
};
} // namespace

TEST(TimelineNavigator, StartsAsTheArrangerExpects)
{
    TimelineNavigator navigator;
    EXPECT_EQ(navigator.getName(), "Timeline scroll and zoom");
    EXPECT_EQ(navigator.getTooltip(),
              "Drag the middle to scroll. Drag either end handle to zoom; the opposite end stays fixed.");
    EXPECT_EQ(navigator.totalBars(), 64.0);
    EXPECT_EQ(navigator.startBar(), 0.0);
    EXPECT_EQ(navigator.endBar(), 16.0);
    EXPECT_EQ(navigator.currentDrag(), TimelineNavigator::DragMode::none);
}

// The length is limited first, to between one bar and the total, because the latest start allowed
// is total - length. For 64, 60, 16 that is 48, so a start of 60 moves back to 48. A range set by
// the caller is not reported back to it, which keeps the two from answering each other.
TEST(TimelineNavigator, SetRangeClampsWithoutReporting)
{
    struct Case
    {
        double total, start, length;
        double wantTotal, wantStart, wantEnd;
    };
    const Case cases[] = {
        {0, 5, 20, 1, 0, 1},        // total at least 1, length at most total
        {64, 60, 16, 64, 48, 64},   // start moved back so the end stays inside
        {64, -3, 0.25, 64, 0, 1},   // at least one bar, never before the start
        {100, 10, 20, 100, 10, 30}, // taken as given
        {3.5, 1, 2, 3.5, 1, 3},
    };
    for (const auto& c : cases)
    {
        Strip strip;
        strip.navigator.setRange(c.total, c.start, c.length);
        EXPECT_EQ(strip.navigator.totalBars(), c.wantTotal) << c.total;
        EXPECT_EQ(strip.navigator.startBar(), c.wantStart) << c.total << " " << c.start;
        EXPECT_EQ(strip.navigator.endBar(), c.wantEnd) << c.total << " " << c.start;
        EXPECT_TRUE(strip.reports.empty());
    }
}

// The thumb's width is its share of the strip, but at least 32 pixels. Its position therefore maps
// the bars that can be scrolled onto the pixels left beside the thumb, and not bars onto the full
// width.
TEST(TimelineNavigator, ThumbMapsTheFreeRangeOntoTheFreePixels)
{
    Strip strip(500, 24);
    // One bar in 1000 would be half a pixel of 500, so the minimum of 32 applies.
    strip.navigator.setRange(1000, 0, 1);
    auto thumb = strip.navigator.thumb();
    EXPECT_FLOAT_EQ(thumb.getWidth(), 32.0f) << "never thinner than 32 pixels";
    EXPECT_FLOAT_EQ(thumb.getX(), 0.0f);
    EXPECT_FLOAT_EQ(thumb.getY(), 2.0f);
    EXPECT_FLOAT_EQ(thumb.getHeight(), 20.0f);

    // The start is at its limit of 999, so the thumb sits at 500 - 32 = 468. Placed by the full
    // width it would begin at 499.5 and run past the edge.
    strip.navigator.setRange(1000, 999, 1);
    thumb = strip.navigator.thumb();
    EXPECT_FLOAT_EQ(thumb.getRight(), 500.0f) << "the last bar puts the thumb flush with the right edge";

    // The width is 16 / 64 x 500 = 125, which leaves 375 free pixels for 48 free bars; a start of
    // 16 puts the thumb a third of the way along, at 125.
    strip.navigator.setRange(64, 16, 16);
    thumb = strip.navigator.thumb();
    EXPECT_FLOAT_EQ(thumb.getWidth(), 125.0f);
    EXPECT_FLOAT_EQ(thumb.getX(), 16.0f / 48.0f * 375.0f);

    // With all bars visible there is nothing to scroll, so the free range is 0 and must not be
    // divided by.
    strip.navigator.setRange(8, 0, 8);
    EXPECT_FLOAT_EQ(strip.navigator.thumb().getX(), 0.0f) << "everything visible";
    EXPECT_FLOAT_EQ(strip.navigator.thumb().getWidth(), 500.0f);

    Strip narrow(20, 24);
    EXPECT_FLOAT_EQ(narrow.navigator.thumb().getWidth(), 20.0f) << "never wider than the strip";
}

// Pixel 300 of 600 is bar 32. Centring 16 bars there gives 24 to 40, and the press goes straight
// on as a drag of the middle.
TEST(TimelineNavigator, ClickOutsideTheThumbCentresThereAndDraggingOnScrolls)
{
    Strip strip;
    auto& navigator = strip.navigator;
    const juce::Point<float> down(300.0f, 12.0f);
    navigator.mouseDown(mouseAt(navigator, down, down));
    EXPECT_EQ(navigator.startBar(), 24.0);
    EXPECT_EQ(navigator.endBar(), 40.0);
    ASSERT_EQ(strip.reports.size(), 1u);
    EXPECT_EQ(strip.reports[0], std::make_pair(24.0, 16.0));
    EXPECT_EQ(navigator.currentDrag(), TimelineNavigator::DragMode::middle);

    // Dragging moves by the bars per pixel of the whole strip: 30 pixels are 64 x 30 / 600 = 3.2
    // bars, counted from the press.
    navigator.mouseDrag(mouseAt(navigator, {330.0f, 12.0f}, down));
    EXPECT_DOUBLE_EQ(navigator.startBar(), 24.0 + 64.0 * 30.0 / 600.0);
    EXPECT_DOUBLE_EQ(navigator.endBar() - navigator.startBar(), 16.0);
    navigator.mouseDrag(mouseAt(navigator, {5000.0f, 12.0f}, down));
    EXPECT_EQ(navigator.startBar(), 48.0) << "scrolling stops at the end";
    EXPECT_EQ(navigator.endBar(), 64.0);
    navigator.mouseUp(mouseAt(navigator, {5000.0f, 12.0f}, down));
    EXPECT_EQ(navigator.currentDrag(), TimelineNavigator::DragMode::none);
    // One report from the press and one from each of the two drags; the release adds none.
    EXPECT_EQ(strip.reports.size(), 3u);

    Strip edge;
    const juce::Point<float> nearStart(10.0f, 12.0f);
    // Pixel 10 is about bar 1.07, and half the range before that would be below 0.
    edge.navigator.setRange(64, 30, 16);
    edge.navigator.mouseDown(mouseAt(edge.navigator, nearStart, nearStart));
    EXPECT_EQ(edge.navigator.startBar(), 0.0) << "centring stops at the song start";
}

// Each block grabs a handle of a fresh strip and drags it either well past its limit or by a known
// distance. The limits are one bar of length and the ends of the song.
TEST(TimelineNavigator, HandlesZoomWithTheOtherEndFixed)
{
    {
        Strip strip; // thumb 0..150
        dragAcross(strip.navigator, 145.0f, {-1000.0f});
        EXPECT_EQ(strip.navigator.startBar(), 0.0);
        EXPECT_EQ(strip.navigator.endBar(), 1.0) << "the right handle stops one bar past the start";
    }
    {
        Strip strip;
        // 75 pixels are 64 x 75 / 600 = 8 bars, so the end moves from 16 to 24.
        dragAcross(strip.navigator, 145.0f, {145.0f + 75.0f});
        EXPECT_DOUBLE_EQ(strip.navigator.endBar(), 24.0);
        EXPECT_EQ(strip.navigator.startBar(), 0.0);
    }
    {
        Strip strip;
        dragAcross(strip.navigator, 5.0f, {5000.0f});
        EXPECT_EQ(strip.navigator.startBar(), 15.0) << "the left handle stops one bar before the end";
        EXPECT_EQ(strip.navigator.endBar(), 16.0);
    }
    {
        Strip strip;
        strip.navigator.setRange(64, 32, 16);
        // The thumb starts at 32 / 48 x 450 = 300, and 3 pixels in is still on the left handle.
        // The start goes all the way to 0 while the end stays at 48, so the range grows from 16
        // bars to 48.
        dragAcross(strip.navigator, strip.navigator.thumb().getX() + 3.0f, {-5000.0f});
        EXPECT_EQ(strip.navigator.startBar(), 0.0);
        EXPECT_EQ(strip.navigator.endBar(), 48.0);
    }
}

// A press on the thumb changes nothing and stays silent, while a drag event reports the range even
// if it is the same as before, so a listener has to accept repeated values.
TEST(TimelineNavigator, EveryDragEventReportsEvenWithoutMovement)
{
    Strip strip;
    const juce::Point<float> down(70.0f, 12.0f); // the thumb's middle
    strip.navigator.mouseDown(mouseAt(strip.navigator, down, down));
    EXPECT_TRUE(strip.reports.empty()) << "a press on the thumb reports nothing";
    strip.navigator.mouseDrag(mouseAt(strip.navigator, down, down));
    strip.navigator.mouseDrag(mouseAt(strip.navigator, down, down));
    ASSERT_EQ(strip.reports.size(), 2u);
    EXPECT_EQ(strip.reports[1], std::make_pair(0.0, 16.0));
}

// The pixel distance is divided by the width, with 1 as the least divisor, so a strip that has not
// been laid out yet gives no infinity. Two pixels then stand for 128 bars. The press at 0 takes
// the left handle, which stops one bar before the end, at 15.
TEST(TimelineNavigator, StripsOfZeroOrOnePixelDivideByOne)
{
    for (const auto width : {0, 1})
    {
        Strip strip(width, 24);
        dragAcross(strip.navigator, 0.0f, {2.0f});
        EXPECT_TRUE(std::isfinite(strip.navigator.startBar())) << width;
        EXPECT_EQ(strip.navigator.startBar(), 15.0) << width;
        EXPECT_EQ(strip.navigator.endBar(), 16.0) << width;
    }
}

// Points 5 pixels in from either end of the thumb get the resize cursor. The height counts too: x
// 145 is on a handle at y 12 but not at y 1.
TEST(TimelineNavigator, CursorShowsResizeOnlyNearTheThumbsEnds)
{
    Strip strip; // thumb 0..150, y 2..22
    auto& navigator = strip.navigator;
    struct Case
    {
        juce::Point<float> at;
        bool resize;
    };
    const Case cases[] = {
        {{5.0f, 12.0f}, true},    {{145.0f, 12.0f}, true},
        {{70.0f, 12.0f}, false},  {{145.0f, 1.0f}, false}, // above the thumb
        {{300.0f, 12.0f}, false},                          // off the thumb
    };
    // Asked without making the cursors: the framework's dragging-hand cursor is decoded from a GIF
    // by a reader that indexes before its buffer, which the sanitizer build refuses.
    for (const auto& c : cases)
        EXPECT_EQ(navigator.cursorAt(c.at), c.resize ? juce::MouseCursor::LeftRightResizeCursor : grabCursor) << c.at.x;
}

// Samples the bare strip, the thumb and both grips on the middle row. Pixel 200 is well inside the
// thumb and away from the grips, so it shows the plain thumb colour.
TEST(TimelineNavigator, PaintsTheStripTheThumbAndItsGrips)
{
    Strip strip(600, 24);
    strip.navigator.setRange(64, 16, 16); // thumb x 150, width 150
    juce::Image image(juce::Image::ARGB, 600, 24, true);
    {
        // The context is gone before the pixels are read, so the image is complete by then.
        juce::Graphics g(image);
        strip.navigator.paint(g);
    }
    EXPECT_EQ(image.getPixelAt(400, 12), ui::panelColour);
    EXPECT_EQ(image.getPixelAt(200, 12), ui::lineColour.brighter(0.35f));
    EXPECT_EQ(image.getPixelAt(157, 12).getBrightness() > 0.8f, true) << "left grip at tx + 7";
    EXPECT_EQ(image.getPixelAt(295, 12).getBrightness() > 0.8f, true) << "right grip at tx + tw - 5";
}

} // namespace kestrova::tamberlin::test::timeline_navigator_test
