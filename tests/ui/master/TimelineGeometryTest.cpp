// The overview timeline's geometry: bars and positions to x and back, rows, cue and marker boxes,
// hit-testing, the ruler's and rows' steps and the translation into the arranger, on ordinary
// views and on views that have no span, no bar length, no width or cues far outside the song.

#include "ui/master/TimelineGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

namespace kestrova::tamberlin::test::timeline_geometry_test
{
namespace
{

using R = juce::Rectangle<int>;

// Builds an arrangement from positions in quarter notes, all in one slot. The order of the list
// becomes the cue index, which decides a cue's line and which box lies on top. There is no bounds
// check, so keep the list within the capacity of `cues`.
Arrangement cuesAt(std::initializer_list<double> positions, int slot = 0)
{
    Arrangement arrangement;
    for (const auto p : positions)
        arrangement.cues[arrangement.count++] = {p, slot};
    return arrangement;
}

// Makes a cycle lookup that ignores its argument and gives the same answer for each cue; nullopt
// stands for a cycle that is not known.
TimelineGeometry::CycleOf cycle(std::optional<double> quarterNotes)
{
    return [quarterNotes](int) { return quarterNotes; };
}

// 1000 pixels of timeline over bars 4 to 14: 100 pixels a bar, 4 quarter notes a bar.
TimelineGeometry standard()
{
    // The controls take 306 pixels on the left and a margin 10 on the right: 1316 - 306 - 10 =
    // 1000. Bars count from 0 here, so the view starts at the fifth bar of the song.
    return {1316, 4.0, 14.0, 4.0};
}

// 30 pixels of ruler plus one row of 148.
constexpr int T = 178; // the second row's top

} // namespace

// Checks both directions of the mapping, x = 306 + (bar - 4) * 100 in the standard view, with a
// position first divided by the 4 quarter notes of a bar.
TEST(TimelineGeometry, MapsBarsAndPositionsToX)
{
    const auto g = standard();
    EXPECT_EQ(g.timelineWidth(), 1000);
    EXPECT_EQ(g.timelineRight(), 1306);
    EXPECT_DOUBLE_EQ(g.pixelsPerBar(), 100.0);
    EXPECT_EQ(g.xOfBar(4.0), 306);
    EXPECT_EQ(g.xOfBar(5.5), 456);
    EXPECT_EQ(g.xOfBar(2.0), 106) << "before the view: left of the timeline";
    EXPECT_EQ(g.xOfPosition(20.0), 406) << "bar 5";
    EXPECT_DOUBLE_EQ(g.barAtX(406.0), 5.0);
    EXPECT_DOUBLE_EQ(g.barAtX(1306.0), 14.0);
    // x 406 is bar 5.0 counted from 0, so 6 counted from 1; x 455 is bar 5.49 and still gives 6.
    EXPECT_EQ(g.cursorBarAtX(406), 6) << "the press's bar, 1-based";
    EXPECT_EQ(g.cursorBarAtX(455), 6);
    EXPECT_EQ(TimelineGeometry(1316, 0.0, 10.0, 4.0).cursorBarAtX(306), 1);

    // Halves round to even, as the framework's roundToInt does: 1.5 pixels a bar.
    const TimelineGeometry halves(319, 0.0, 2.0, 4.0);
    struct Case
    {
        double bar;
        int offset;
    };
    // The strip is 319 - 316 = 3 pixels for 2 bars. Bar 1 lies at 1.5 and goes to 2, bar 3 at 4.5
    // goes to 4, bar 5 at 7.5 goes to 8. The offsets count from the timeline's left edge, not from
    // the component's.
    for (const auto c : {Case{1.0, 2}, Case{3.0, 4}, Case{5.0, 8}, Case{-1.0, -2}})
        EXPECT_EQ(halves.offsetOfBar(c.bar), c.offset) << c.bar;
}

TEST(TimelineGeometry, RowsFollowThePresentLanes)
{
    // Rows are packed: lanes 0, 2 and 5 take rows 0, 1 and 2, so a row number must not be used as
    // a lane number.
    const std::vector<int> present{0, 2, 5};
    struct Case
    {
        int y;
        int lane;
    };
    // The y values sit on both sides of each row edge. Row r covers 30 + 148r up to, but not
    // including, 30 + 148(r + 1): 177 is the last pixel of row 0, 473 the last of row 2, and 474
    // belongs to no lane.
    for (const auto c : {Case{0, -1}, Case{29, -1}, Case{30, 0}, Case{177, 0}, Case{178, 2}, Case{326, 5}, Case{473, 5},
                         Case{474, -1}, Case{5000, -1}})
        EXPECT_EQ(TimelineGeometry::laneAtY(c.y, present), c.lane) << c.y;
    EXPECT_EQ(TimelineGeometry::laneAtY(100, {}), -1);

    EXPECT_EQ(TimelineGeometry::rowTop(2), 326);
    EXPECT_EQ(TimelineGeometry::rowTopAtY(200), 178);
    EXPECT_EQ(TimelineGeometry::rowTopAtY(178), 178);
    for (const auto& [k, y] : {std::pair<std::size_t, int>{0, T + 53}, {1, T + 79}, {2, T + 105}, {3, T + 53}})
        EXPECT_EQ(TimelineGeometry::cueLineY(T, k), y) << k;
}

// Covers both kinds of box: a label of limited width when the cycle is unknown, and a box as long
// as the cycle when it is known.
TEST(TimelineGeometry, CueBoxesStaggerAndSpanTheirCycle)
{
    const auto g = standard();
    const auto unknown = cycle(std::nullopt);
    struct Case
    {
        const char* name;
        Arrangement cues;
        std::size_t cue;
        TimelineGeometry::CycleOf cycleOf;
        R box;
    };
    // Cue k shares its line with cue k + 3, so an unknown cue's label ends 6 pixels before that
    // one, within 36 to 150 pixels. A cue at 24 is 100 pixels on and leaves 94; one at 21.6 is 40
    // pixels on and would leave 34, so 36 applies; 156 pixels leave the full 150. A known cycle of
    // 8 quarter notes is 2 bars, or 200 pixels. The one from position 8 runs from x 106 to 506, of
    // which 306 to 506 is in view.
    const Case cases[] = {
        {"unknown cycle: a 22 pixel label box", cuesAt({20.0}), 0, unknown, {406, T + 53, 150, 22}},
        {"the fourth cue 100 pixels later", cuesAt({20.0, 22.0, 23.0, 24.0}), 0, unknown, {406, T + 53, 94, 22}},
        {"the fourth cue closer than 42 pixels", cuesAt({20.0, 20.5, 21.0, 21.6}), 0, unknown, {406, T + 53, 36, 22}},
        {"the fourth cue 156 pixels away", cuesAt({20.0, 21.0, 22.0, 26.24}), 0, unknown, {406, T + 53, 150, 22}},
        {"the second cue on the second line", cuesAt({20.0, 24.0}), 1, unknown, {506, T + 79, 150, 22}},
        {"near the right edge the label moves in", cuesAt({55.0}), 0, unknown, {1156, T + 53, 150, 22}},
        {"unknown and before the view: none", cuesAt({12.0}), 0, unknown, {}},
        {"at the timeline's end: none", cuesAt({56.0}), 0, unknown, {}},
        {"known cycle: a 34 pixel box over one cycle", cuesAt({20.0}), 0, cycle(8.0), {406, T + 53, 200, 34}},
        {"known cycle from before the view, clipped", cuesAt({8.0}), 0, cycle(16.0), {306, T + 53, 200, 34}},
        {"known cycle ending at the view's start: none", cuesAt({8.0}), 0, cycle(8.0), {}},
        {"known cycle clipped at the right", cuesAt({52.0}), 0, cycle(32.0), {1206, T + 53, 100, 34}},
        {"a zero cycle counts as unknown", cuesAt({20.0}), 0, cycle(0.0), {406, T + 53, 150, 22}},
        {"no such cue", cuesAt({20.0}), 1, unknown, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g.cueHandle(c.cues, c.cue, T, c.cycleOf), c.box) << c.name;
}

// Probes points where boxes overlap, on the same line and between neighbouring lines, since the
// order of the cues decides which one a press picks up.
TEST(TimelineGeometry, HitTestFindsTheLastCueUnderThePoint)
{
    const auto g = standard();
    // The cues start at x 306, 356, 381 and 406, and the cycle of 32 quarter notes makes each box
    // 800 pixels long.
    const auto cues = cuesAt({16.0, 18.0, 19.0, 20.0}); // cue 3 shares cue 0's line, inside its cycle
    const auto known = cycle(32.0);
    EXPECT_EQ(g.cueAt({450, T + 60}, cues, T, known), std::optional<std::size_t>(3)) << "the later box is on top";
    EXPECT_EQ(g.cueAt({350, T + 60}, cues, T, known), std::optional<std::size_t>(0));
    EXPECT_EQ(g.cueAt({600, T + 85}, cues, T, known), std::optional<std::size_t>(3))
        << "34 pixel boxes reach into the next line; the last cue wins";
    // Ten pixels further down the first line's boxes have ended and the third line, at T + 105,
    // has not begun, so cue 1 is alone here.
    EXPECT_EQ(g.cueAt({600, T + 95}, cues, T, known), std::optional<std::size_t>(1));
    EXPECT_EQ(g.cueAt({600, T + 40}, cues, T, known), std::nullopt) << "above the box lines";
    EXPECT_EQ(g.cueAt({350, T + 60 + 148}, cues, T, known), std::nullopt) << "another row";
    EXPECT_EQ(g.cueAt({350, T + 60}, Arrangement{}, T, known), std::nullopt);
}

// Markers take 1-based bars, unlike the view's own limits: bar 5 is the view's start at 4.0, and
// bar 15 is its end at 14.0 and gets no box.
TEST(TimelineGeometry, MarkerBoxesSitAtTheirBar)
{
    const auto g = standard();
    EXPECT_EQ(g.markerWidth(), 100);
    EXPECT_EQ(g.markerMaxX(), 1206);
    struct Case
    {
        const char* name;
        int bar;
        bool lowered;
        R box;
    };
    // A lowered marker sits 24 pixels below the other, so two markers on one bar do not cover each
    // other. Bar 14 starts at x 1206, exactly the largest x a 100 pixel marker may have.
    const Case cases[] = {
        {"at the view's start", 5, false, {306, T + 3, 100, 22}},
        {"a Stop on the Start bar", 5, true, {306, T + 27, 100, 22}},
        {"near the end, moved in", 14, false, {1206, T + 3, 100, 22}},
        {"before the view", 4, false, {}},
        {"at the view's end", 15, false, {}},
        {"none", 0, false, {}},
        {"far beyond the song", 32768, false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g.markerBox(c.bar, T, c.lowered), c.box) << c.name;

    // Only 84 pixels of timeline remain, less than a full marker, so the marker shrinks to fit and
    // its one possible x is 306. Bar 4 would start at 369 and is moved back.
    const TimelineGeometry narrow(400, 0.0, 4.0, 4.0);
    EXPECT_EQ(narrow.markerWidth(), 84);
    EXPECT_EQ(narrow.markerMaxX(), 306);
    EXPECT_EQ(narrow.markerBox(4, T, false), R(306, T + 3, 84, 22));
}

// Lines and labels are thinned by their distance in pixels, so the same code serves a view of 5
// bars and one of 100.
TEST(TimelineGeometry, StepsGrowUntilLabelsAndLinesHaveRoom)
{
    const auto g = standard(); // 100 pixels a bar
    // The view's end is excluded: bar 14 gets no label.
    EXPECT_EQ(g.rulerBars(), (std::vector<double>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_TRUE(g.beatLinePositions().empty()) << "25 pixels a quarter note";

    const TimelineGeometry wide(1316, 0.0, 100.0, 4.0); // 10 pixels a bar
    // Labels on neighbouring bars would be 10 pixels apart; a step of 16 bars puts 160 pixels
    // between them. Bar lines need less room and still appear at each bar.
    EXPECT_EQ(wide.rulerBars(), (std::vector<double>{0, 16, 32, 48, 64, 80, 96}));
    EXPECT_EQ(wide.barLineBars().size(), 100u);

    const TimelineGeometry close(1316, 1.5, 6.5, 4.0); // 200 pixels a bar, 50 a quarter note
    // The view starts in the middle of a bar, so the first label is at the next whole bar.
    EXPECT_EQ(close.rulerBars(), (std::vector<double>{2, 3, 4, 5, 6}));
    const auto beats = close.beatLinePositions();
    // Beat lines are positions in quarter notes. The view runs from 1.5 * 4 = 6 to 6.5 * 4 = 26
    // with the end excluded, which gives 6 to 25, or 20 lines.
    ASSERT_EQ(beats.size(), 20u);
    EXPECT_EQ(beats.front(), 6.0);
    EXPECT_EQ(beats.back(), 25.0);
}

// Mouse events on the overview are handed to an arranger of another width, so x has to be scaled
// and y replaced by a fixed height.
TEST(TimelineGeometry, TranslatesOverviewPointsIntoTheArranger)
{
    const auto g = standard();
    const auto view = g.arrangerView(3.0);
    // The start uses the bar length passed in, 4 * 3 = 12, not the 4 quarter notes the geometry
    // was built with.
    EXPECT_DOUBLE_EQ(view.viewStart, 12.0) << "in the arranger's quarter notes";
    EXPECT_DOUBLE_EQ(view.visibleBars, 10.0);

    // With an arranger 500 pixels wide, x 806 is 500 of 1000 pixels in and becomes 250; the press
    // at 406 becomes 50. The flag says whether the point is in the pressed row and selects y 110
    // or 250.
    const auto over = g.toArranger({806, T + 60}, true, 406, 500);
    EXPECT_EQ(over.position, juce::Point<float>(250.0f, 110.0f));
    EXPECT_EQ(over.mouseDown, juce::Point<float>(50.0f, 110.0f));
    const auto below = g.toArranger({206, T + 300}, false, 406, 500);
    // x is not clamped: 100 pixels left of the timeline becomes -50.
    EXPECT_EQ(below.position, juce::Point<float>(-50.0f, 250.0f)) << "outside the pressed row: below the band";
}

// Puts each unusable view through the whole interface. Queries must return finite, bounded values
// even when nothing can be placed.
TEST(TimelineGeometry, DegenerateViewsNeitherDivideByZeroNorOverflow)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        int width;
        double v0;
        double v1;
        double barLength;
        bool placesBars;
        bool placesPositions;
    };
    // Placing a position needs a bar length on top of all that placing a bar needs, so the three
    // bad bar lengths turn off just the second flag. With a span of 1e-310, 1000 pixels divided by
    // it would exceed the largest double. Widths 316 and 317 are the two sides of the limit 306 +
    // 10.
    const Case cases[] = {
        {"V1 = V0", 1316, 4.0, 4.0, 4.0, false, false},
        {"V1 before V0", 1316, 8.0, 4.0, 4.0, false, false},
        {"a span too small to divide by", 1316, 0.0, 1e-310, 4.0, false, false},
        {"a bar length of 0", 1316, 0.0, 16.0, 0.0, true, false},
        {"a negative bar length", 1316, 0.0, 16.0, -4.0, true, false},
        {"a bar length that is no number", 1316, 0.0, 16.0, nan, true, false},
        {"a strip 0 pixels wide", 316, 0.0, 16.0, 4.0, false, false},
        {"a strip 1 pixel wide", 317, 0.0, 16.0, 4.0, true, true},
        {"an overview narrower than the controls", 120, 0.0, 16.0, 4.0, false, false},
        {"no width at all", 0, 0.0, 16.0, 4.0, false, false},
        {"a view start that is no number", 1316, nan, 16.0, 4.0, false, false},
        {"an endless view", 1316, 0.0, inf, 4.0, false, false},
        {"a view far into the song", 1316, 1e15, 1e15 + 16.0, 4.0, true, true},
    };
    // At usual scales these positions give x values far beyond the range of an int, so they must
    // be limited before they are converted.
    const auto farCues = cuesAt({-1e300, -1e12, 0.0, 8.0, 1e12, 1e300});
    for (const auto& c : cases)
    {
        const TimelineGeometry g(c.width, c.v0, c.v1, c.barLength);
        EXPECT_EQ(g.placesBars(), c.placesBars) << c.name;
        EXPECT_EQ(g.placesPositions(), c.placesPositions) << c.name;
        EXPECT_TRUE(std::isfinite(g.pixelsPerBar()) && g.pixelsPerBar() >= 0.0) << c.name;
        EXPECT_TRUE(std::isfinite(g.barAtX(800.0))) << c.name;
        EXPECT_GE(g.cursorBarAtX(800), 1) << c.name;
        EXPECT_GE(g.markerWidth(), 1) << c.name;

        // A cycle of 1e300 quarter notes reaches into any view from anywhere; the others do not.
        for (const auto endless : {false, true})
            for (const auto& cycleOf :
                 endless ? std::vector{cycle(1e300)} : std::vector{cycle(std::nullopt), cycle(16.0)})
                for (std::size_t k = 0; k < farCues.count; ++k)
                {
                    const auto box = g.cueHandle(farCues, k, T, cycleOf);
                    // An empty box is a valid answer, and its coordinates mean nothing.
                    if (box.isEmpty())
                        continue;
                    EXPECT_GE(box.getX(), 306) << c.name << ", cue " << k;
                    // An overview too narrow for a timeline has no right edge past 306, so the
                    // limit is at least 307, room for one pixel.
                    EXPECT_LE(box.getRight(), std::max(c.width - 10, 307)) << c.name << ", cue " << k;
                    // With ordinary cycles, only the cues at 0 and 8 may have a box; the view that
                    // starts at 1e15 is exempt.
                    EXPECT_TRUE(endless || std::abs(farCues.cues[k].position) < 1e12 || c.v0 > 1e14)
                        << c.name << ": a cue far outside the song has no box, cue " << k;
                }
        // The largest int checks that turning a 1-based bar into a position does not overflow.
        for (const int bar : {1, 2, 32768, std::numeric_limits<int>::max()})
        {
            const auto box = g.markerBox(bar, T, false);
            EXPECT_TRUE(box.isEmpty() || (box.getX() >= 306 && box.getRight() <= std::max(c.width - 10, 307)))
                << c.name << ", bar " << bar;
        }
        // These limits keep a bad view from producing an endless list: at 1316 pixels at most 21
        // labels, 134 bar lines and 50 beat lines.
        EXPECT_LE(g.rulerBars().size(), static_cast<std::size_t>(std::max(c.width, 0) / 70 + 3)) << c.name;
        EXPECT_LE(g.barLineBars().size(), static_cast<std::size_t>(std::max(c.width, 0) / 10 + 3)) << c.name;
        EXPECT_LE(g.beatLinePositions().size(), static_cast<std::size_t>(std::max(c.width, 0) / 28 + 3)) << c.name;

        const auto view = g.arrangerView(4.0);
        EXPECT_TRUE(std::isfinite(view.viewStart) && std::isfinite(view.visibleBars)) << c.name;
        const auto points = g.toArranger({800, T}, true, 700, 500);
        EXPECT_TRUE(std::isfinite(points.position.x) && std::isfinite(points.mouseDown.x)) << c.name;
    }

    const TimelineGeometry one(317, 0.0, 16.0, 4.0);
    // The timeline's width overrides the 36 pixel minimum of a label, so the box is 1 pixel wide.
    EXPECT_EQ(one.cueHandle(cuesAt({0.0}), 0, T, cycle(std::nullopt)), R(306, T + 53, 1, 22))
        << "a 1 pixel strip still shows a cue at its start";
    // One pixel in is the full width of this strip and maps to the arranger's full 500; with no
    // strip at all the next line expects 0 instead of a division by zero.
    EXPECT_EQ(one.toArranger({307, T}, true, 306, 500).position.x, 500.0f);
    EXPECT_EQ(TimelineGeometry(316, 0.0, 16.0, 4.0).toArranger({307, T}, true, 306, 500).position.x, 0.0f);
}

} // namespace kestrova::tamberlin::test::timeline_geometry_test
