/*
 * Converts between bars, quarter-note positions and pixels on the overview timeline, and builds
 * and hit-tests the cue and marker boxes on it. The constructor settles one scale, ppb, which
 * stays 0 when the view cannot be drawn; the mappings test it through placesBars or
 * placesPositions and return early. Rounded offsets are clamped before timelineLeft is added, and
 * boxes are then cut or shifted to fit. Nothing changes after construction, so calls may come in
 * any order.
 */
#include "ui/master/TimelineGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrova::tamberlin
{
namespace
{

// Far beyond any screen, well inside an int even after a timeline's x is added.
constexpr double offsetLimit = 1073741824.0; // 2^30

double clampOffset(double value) noexcept
{
    // std::clamp would pass NaN through, and converting NaN to int is undefined, so it goes to the
    // far left.
    if (std::isnan(value))
        return -offsetLimit;
    return std::clamp(value, -offsetLimit, offsetLimit);
}

// round, halves to even (the framework's roundToInt), after the clamp.
int roundClamped(double value) noexcept
{
    return static_cast<int>(std::nearbyint(clampOffset(value)));
}

bool finite(double value) noexcept
{
    return std::isfinite(value);
}

juce::Rectangle<int> box(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) noexcept
{
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

} // namespace

TimelineGeometry::TimelineGeometry(int width, double viewStartBar, double viewEndBar, double barLength) noexcept
    : overviewWidth(width), v0(finite(viewStartBar) ? viewStartBar : 0.0), v1(finite(viewEndBar) ? viewEndBar : 0.0),
      quarterNotesPerBar(finite(barLength) && barLength > 0.0 ? barLength : 0.0), ppb(0.0)
{
    // Two finite ends can still lie an infinite span apart, so the span is tested too. Width 1116
    // with bars 0 to 8 gives 800 pixels and ppb 100.
    const auto span = v1 - v0;
    if (finite(viewStartBar) && finite(viewEndBar) && finite(span) && span > 0.0 && timelineWidth() > 0)
    {
        const auto perBar = static_cast<double>(timelineWidth()) / span;
        if (finite(perBar) && perBar > 0.0)
            ppb = perBar;
    }
}

int TimelineGeometry::timelineWidth() const noexcept
{
    return std::max(overviewWidth - timelineLeft - rightMargin, 0);
}

int TimelineGeometry::offsetOfBar(double bar) const noexcept
{
    if (!placesBars())
        return 0;
    return roundClamped(ppb * (bar - v0));
}

int TimelineGeometry::xOfPosition(double quarterNotes) const noexcept
{
    if (!placesPositions())
        return timelineLeft;
    return roundClamped(ppb * (quarterNotes / quarterNotesPerBar - v0)) + timelineLeft;
}

double TimelineGeometry::exactXOfBar(double bar) const noexcept
{
    if (!placesBars())
        return timelineLeft;
    return timelineLeft + clampOffset(ppb * (bar - v0));
}

double TimelineGeometry::barAtX(double x) const noexcept
{
    // Bars having an x implies a timeline width above 0, so the division below needs no check of
    // its own.
    if (!placesBars())
        return v0;
    const auto bar = v0 + (v1 - v0) * (x - timelineLeft) / timelineWidth();
    return finite(bar) ? bar : v0;
}

int TimelineGeometry::cursorBarAtX(int x) const noexcept
{
    // Clamping first keeps the cast and the + 1 inside an int. Bar 2.7 gives 3; bar -0.5 truncates
    // to 0 and gives 1.
    const auto whole = std::trunc(std::clamp(barAtX(x), -offsetLimit, offsetLimit));
    return std::max(static_cast<int>(whole) + 1, 1);
}

int TimelineGeometry::rowTopAtY(int y) noexcept
{
    // Integer division drops the remainder: y 200 gives 170 / 148 = 1, so the top is 178. A y
    // within the ruler gives the first row's top.
    return (y - rulerHeight) / rowPitch * rowPitch + rulerHeight;
}

int TimelineGeometry::cueLineY(int top, std::size_t cue) noexcept
{
    // Cues take three lines in turn, at 53, 79 and 105 below the top, so cue 3 shares cue 0's
    // line.
    return top + 53 + 26 * static_cast<int>(cue % 3);
}

int TimelineGeometry::laneAtY(int y, const std::vector<int>& presentLanes) noexcept
{
    // Without this test a y just above the rows would truncate to row 0.
    if (y < rulerHeight)
        return -1;
    const auto row = static_cast<std::size_t>((y - rulerHeight) / rowPitch);
    return row < presentLanes.size() ? presentLanes[row] : -1;
}

juce::Rectangle<int> TimelineGeometry::cueHandle(const Arrangement& arrangement, std::size_t cue, int top,
                                                 const CycleOf& cycleOf) const
{
    const auto count = std::min(arrangement.count, maxArrangementCues);
    if (!placesPositions() || cue >= count)
        return {};
    const auto& entry = arrangement.cues[cue];
    const auto p = entry.position;
    if (!finite(p))
        return {};
    const auto L = quarterNotesPerBar;
    const std::int64_t W = overviewWidth;
    const std::int64_t right = W - rightMargin;
    const int offset = roundClamped(ppb * (p / L - v0));
    const std::int64_t x = static_cast<std::int64_t>(offset) + timelineLeft;
    if (x >= right)
        return {};

    // The label may run up to the next cue on the same line, three further on, less a gap of 6: a
    // distance of 100 gives 94. Widths stay within 36 to 150.
    std::int64_t labelWidth = 150;
    if (cue + 3 < count && finite(arrangement.cues[cue + 3].position))
    {
        const std::int64_t m = roundClamped(ppb * (arrangement.cues[cue + 3].position - p) / L);
        labelWidth = m < 42 ? 36 : (m < 156 ? m - 6 : 150);
    }
    const std::int64_t y = cueLineY(top, cue);

    // A known cycle gives a 34 pixel high box as long as the cycle, cut at both timeline edges.
    // With ppb 100, a one-bar cycle starting half a bar before the view spans 256 to 356 and keeps
    // 306 to 356.
    const auto cycle = cycleOf ? cycleOf(entry.program) : std::nullopt;
    if (cycle && finite(*cycle) && *cycle > 0.0)
    {
        if (v0 >= p / L + *cycle / L)
            return {};
        const auto left = std::max<std::int64_t>(x, timelineLeft);
        const auto end = std::min<std::int64_t>(x + roundClamped(ppb * *cycle / L), right);
        return box(left, y, std::max<std::int64_t>(end - left, 1), 34);
    }
    // Without a cycle there is no length to show, so a cue that starts left of the view has no
    // box.
    if (offset < 0)
        return {};
    // A label near the right edge moves left to stay whole: at width 1116 a 150 pixel label starts
    // no further right than 956.
    const auto w = std::max<std::int64_t>(std::min<std::int64_t>(timelineWidth(), labelWidth), 1);
    return box(std::min<std::int64_t>(std::max<std::int64_t>(W - w - rightMargin, timelineLeft), x), y, w, 22);
}

std::optional<std::size_t> TimelineGeometry::cueAt(juce::Point<int> point, const Arrangement& arrangement, int top,
                                                   const CycleOf& cycleOf) const
{
    // Later cues win where boxes overlap. Testing before the decrement lets the unsigned index
    // stop at 0, also for an empty arrangement.
    for (auto k = std::min(arrangement.count, maxArrangementCues); k-- > 0;)
        if (cueHandle(arrangement, k, top, cycleOf).contains(point))
            return k;
    return std::nullopt;
}

int TimelineGeometry::markerWidth() const noexcept
{
    return std::max(std::min(overviewWidth, 416) - timelineLeft - rightMargin, 1);
}

int TimelineGeometry::markerMaxX() const noexcept
{
    return std::max(overviewWidth - markerWidth() - rightMargin, timelineLeft);
}

juce::Rectangle<int> TimelineGeometry::markerBox(int bar, int top, bool lowered) const
{
    if (bar <= 0 || !placesBars())
        return {};
    // Bar 1 is the 0-based bar 0, hence the - 1.
    const int offset = offsetOfBar(static_cast<double>(bar) - 1.0);
    const std::int64_t x = static_cast<std::int64_t>(offset) + timelineLeft;
    if (offset < 0 || x >= overviewWidth - rightMargin)
        return {};
    return box(std::min<std::int64_t>(markerMaxX(), x), top + 3 + (lowered ? 24 : 0), markerWidth(), 22);
}

std::vector<double> TimelineGeometry::steppedBars(double minimumSpacing) const
{
    std::vector<double> bars;
    if (!placesBars())
        return bars;
    // With ppb 5 and a spacing of 70 the step grows 1, 4, 16, as 16 bars take 80 pixels. Starting
    // on a multiple of the step keeps the same bars marked while the view scrolls.
    double step = 1.0;
    while (ppb * step < minimumSpacing && finite(step * 4.0))
        step *= 4.0;
    // The spacing bounds the count; the cap also ends the walk where the step no longer moves a
    // bar at the magnitude of the view.
    const auto cap = static_cast<std::size_t>(timelineWidth() / minimumSpacing) + 2;
    const auto first = step * std::ceil(v0 / step);
    for (std::size_t i = 0; i <= cap; ++i)
    {
        // Multiplying from the first bar avoids the rounding error that repeated adding would
        // build up.
        const auto bar = first + static_cast<double>(i) * step;
        if (!(bar < v1) || (!bars.empty() && bar <= bars.back()))
            break;
        bars.push_back(bar);
    }
    return bars;
}

std::vector<double> TimelineGeometry::rulerBars() const
{
    return steppedBars(70.0);
}

std::vector<double> TimelineGeometry::barLineBars() const
{
    return steppedBars(10.0);
}

std::vector<double> TimelineGeometry::beatLinePositions() const
{
    std::vector<double> positions;
    // At 4 quarter notes per bar the lines appear from ppb 112.
    if (!placesPositions() || ppb / quarterNotesPerBar < 28.0)
        return positions;
    const auto end = v1 * quarterNotesPerBar;
    const auto cap = static_cast<std::size_t>(timelineWidth() / 28) + 2;
    const auto first = std::ceil(v0 * quarterNotesPerBar);
    for (std::size_t i = 0; i <= cap; ++i)
    {
        const auto q = first + static_cast<double>(i);
        if (!(q < end) || (!positions.empty() && q <= positions.back()))
            break;
        positions.push_back(q);
    }
    return positions;
}

TimelineGeometry::ArrangerView TimelineGeometry::arrangerView(double arrangerQuarterNotesPerBar) const noexcept
{
    // The start is converted with the arranger's own bar length, while the visible span stays in
    // bars.
    const auto start = v0 * arrangerQuarterNotesPerBar;
    const auto bars = v1 - v0;
    return {finite(start) ? start : 0.0, finite(bars) ? bars : 0.0};
}

float TimelineGeometry::arrangerX(double x, int arrangerWidth) const noexcept
{
    if (timelineWidth() <= 0)
        return 0.0f;
    const auto mapped = (x - timelineLeft) * arrangerWidth / timelineWidth();
    return static_cast<float>(clampOffset(mapped));
}

TimelineGeometry::ArrangerPoints TimelineGeometry::toArranger(juce::Point<int> point, bool overRow, int pressX,
                                                              int arrangerWidth) const noexcept
{
    // Both points use the same scale, so a drag keeps its proportions; the press always stays in
    // the band, wherever the pointer goes.
    return {{arrangerX(point.x, arrangerWidth), overRow ? arrangerBandY : arrangerBelowY},
            {arrangerX(pressX, arrangerWidth), arrangerBandY}};
}

} // namespace kestrova::tamberlin
