#pragma once

#include "engine/timing/TimingTypes.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{

// Where things lie on the master window's overview timeline: one timeline shared by all lane
// rows, drawn from x = 306 to the overview's width less 10 over the view's bars [V0, V1), under a
// 30 pixel ruler, with lane rows 148 pixels apart. It maps bars and positions (quarter notes)
// to x, places cue and marker boxes, hit-tests them and translates an overview point into the
// arranger's own coordinates.
//
// Every figure is computed in double and clamped before it becomes an int, so a view with no
// span (V1 <= V0), a bar length of 0 or below, a timeline of no width or a cue far outside the
// song neither divides by zero nor overflows: such a view places no cue boxes, and a position
// far off the timeline lies far off it. Any thread; it holds only numbers.
class TimelineGeometry
{
public:
    static constexpr int timelineLeft = 306;
    static constexpr int rightMargin = 10;
    static constexpr int rulerHeight = 30;
    static constexpr int rowPitch = 148;
    static constexpr int rowHeight = 146;
    // The arranger's y inside its timeline band, and one below it.
    static constexpr float arrangerBandY = 110.0f;
    static constexpr float arrangerBelowY = 250.0f;

    // width: the overview's width W; viewStartBar, viewEndBar: V0 and V1 (0-based bars);
    // barLength: quarter notes per bar L.
    TimelineGeometry(int width, double viewStartBar, double viewEndBar, double barLength) noexcept;

    int width() const noexcept { return overviewWidth; }
    // W - 316, 0 when the overview is narrower than that.
    int timelineWidth() const noexcept;
    // The x where the timeline ends (W - 10).
    int timelineRight() const noexcept { return overviewWidth - rightMargin; }
    // Pixels per bar, 0 for a view without span or width.
    double pixelsPerBar() const noexcept { return ppb; }
    // Whether bars have an x at all (the view has a span), and positions too (and the bar length
    // is above 0).
    bool placesBars() const noexcept { return ppb > 0.0; }
    bool placesPositions() const noexcept { return placesBars() && quarterNotesPerBar > 0.0; }
    double viewStart() const noexcept { return v0; }
    double viewEnd() const noexcept { return v1; }
    double barLength() const noexcept { return quarterNotesPerBar; }

    // round(ppb x (bar - V0)), rounded half to even and clamped to +-2^30; 0 without bars.
    int offsetOfBar(double bar) const noexcept;
    // The x of a bar and of a position in quarter notes (offset + 306).
    int xOfBar(double bar) const noexcept { return offsetOfBar(bar) + timelineLeft; }
    int xOfPosition(double quarterNotes) const noexcept;
    // The unrounded x of a bar, clamped as above.
    double exactXOfBar(double bar) const noexcept;
    // The bar at an x: V0 + (V1 - V0) (x - 306) / (W - 316); V0 without width.
    double barAtX(double x) const noexcept;
    // The 1-based bar a press at x puts the cursor on: the whole part of barAtX plus 1, at least 1.
    int cursorBarAtX(int x) const noexcept;

    // Rows: the top of the r-th present lane's row, and the y of cue k's box line in a row.
    static int rowTop(int row) noexcept { return rulerHeight + rowPitch * row; }
    static int rowTopAtY(int y) noexcept;
    static int cueLineY(int rowTop, std::size_t cue) noexcept;
    // The lane index of the row at y among the present lanes (in index order), -1 for none.
    static int laneAtY(int y, const std::vector<int>& presentLanes) noexcept;

    // The box of cue k of an arrangement in the row at rowTop, empty when it has none; cycleOf
    // gives a slot's pattern cycle in quarter notes, or nothing when it is unknown.
    using CycleOf = std::function<std::optional<double>(int slot)>;
    juce::Rectangle<int> cueHandle(const Arrangement& arrangement, std::size_t cue, int rowTop,
                                   const CycleOf& cycleOf) const;
    // The last cue (searching from the last to the first) whose box contains the point.
    std::optional<std::size_t> cueAt(juce::Point<int> point, const Arrangement& arrangement, int rowTop,
                                     const CycleOf& cycleOf) const;

    // Marker boxes: width min(W, 416) - 316, at least 1; the largest left edge.
    int markerWidth() const noexcept;
    int markerMaxX() const noexcept;
    // The box of a Start or Stop marker at bar (1-based, 0 none) in the row at rowTop; lowered
    // puts it 24 pixels down (a Stop on the Start bar). Empty when the bar lies outside the view.
    juce::Rectangle<int> markerBox(int bar, int rowTop, bool lowered) const;

    // The ruler's bar numbers and the row's bar lines: the 0-based bars from the view's start
    // below its end, every step bars, the step growing by 4 until labels lie 70 and lines 10
    // pixels apart. Empty without bars.
    std::vector<double> rulerBars() const;
    std::vector<double> barLineBars() const;
    // The lane's beat lines (whole quarter notes) once a quarter note is 28 pixels wide.
    std::vector<double> beatLinePositions() const;

    // The translation of an overview point into the selected lane's arranger of the given width:
    // the arranger's view (first visible position in its quarter notes and visible bars), and the
    // event and mouse-down positions in its coordinates.
    struct ArrangerView
    {
        double viewStart = 0.0;
        double visibleBars = 0.0;
    };
    ArrangerView arrangerView(double arrangerQuarterNotesPerBar) const noexcept;
    struct ArrangerPoints
    {
        juce::Point<float> position;
        juce::Point<float> mouseDown;
    };
    // overRow: the point lies over the pressed lane's row (it then goes to the arranger's band,
    // else below it); pressX: the x of the press that began the gesture.
    ArrangerPoints toArranger(juce::Point<int> point, bool overRow, int pressX, int arrangerWidth) const noexcept;
    // The arranger's x for an overview x: (x - 306) Aw / (W - 316); 0 without width.
    float arrangerX(double x, int arrangerWidth) const noexcept;

private:
    std::vector<double> steppedBars(double minimumSpacing) const;

    int overviewWidth;
    double v0;
    double v1;
    double quarterNotesPerBar;
    double ppb;
};

} // namespace kestrova::tamberlin
