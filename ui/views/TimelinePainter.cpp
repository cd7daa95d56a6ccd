/*
 * Draws a lane's strip and its ruler by turning song positions in quarter notes into pixels
 * through one TimelineScale. cueBox and markerBox compute the places and paintLane draws from
 * them, back to front: panel, grid, cues, markers, dragged cue, play position. The cues must be
 * sorted by position, because a box's width depends on a later cue and the drawing loop stops at
 * the first one past the right edge. A scale that is not drawable leaves just the empty panel.
 */
#include "ui/views/TimelinePainter.h"

#include "platform/ExactlyEqual.h"
#include "ui/look/Drawing.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin::ui
{
namespace
{
// How far outside the strip a pixel may lie: far enough for a box that starts before the strip
// and reaches into it, small enough for every int the drawing computes from it.
constexpr double outsideMargin = 4096.0;
constexpr int markerWidth = 52;
constexpr int markerHeight = 18;
constexpr int cueHeight = 22;
// The first cue line starts below the Start marker, which ends at 4 + 18 = 22. A second line
// starts lineGap lower, at 52.
constexpr int cueTop = 26;
constexpr int lineGap = 26;
constexpr int widestCue = 168;

int cueLines(const TimelineScale& scale)
{
    // Two lines need 26 + 26 + 22 + 4 = 78 pixels of height.
    return scale.strip().getHeight() >= cueTop + lineGap + cueHeight + 4 ? 2 : 1;
}

// Bars between two labelled bar lines, so that labels stay at least 28 pixels apart.
int barStep(const TimelineScale& scale)
{
    // 64 bars of 4 quarter notes on 800 pixels give 12.5 pixels a bar; steps 1 and 2 are too
    // tight, so 4 is chosen. The small floor avoids dividing by a span of 0.
    const auto barPixels = scale.strip().getWidth() * scale.barLength() / std::max(scale.last() - scale.first(), 1e-9);
    for (const auto step : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096})
        if (barPixels * step >= 28.0)
            return step;
    return 8192;
}

template <typename Each> void forVisibleBars(const TimelineScale& scale, int step, Each each)
{
    const auto L = scale.barLength();
    // Rounds down to a multiple of step counted from the song's start, so the same bars keep their
    // labels while scrolling. At position 22 with 4 quarter notes a bar and step 4, it starts at
    // bar 4, left of the strip.
    const auto firstBar = std::max(std::floor(scale.first() / L / step) * step, 0.0);
    const auto lastBar = std::ceil(scale.last() / L);
    for (auto bar = firstBar; bar <= lastBar; bar += step)
        each(bar);
}
} // namespace

TimelineScale::TimelineScale(juce::Rectangle<int> strip, double first, double visibleBars, double barLength)
    : area(strip), firstPosition(std::isfinite(first) ? first : 0.0)
{
    // An unusable bar length keeps the default 4 for barLength(), but span stays 0 below, so the
    // scale is still not drawable.
    if (std::isfinite(barLength) && barLength > 0.0)
        quarterNotesPerBar = barLength;
    const auto quarterNotes = visibleBars * quarterNotesPerBar;
    if (std::isfinite(barLength) && barLength > 0.0 && std::isfinite(quarterNotes) && quarterNotes > 0.0)
        span = quarterNotes;
}

int TimelineScale::xOf(double position) const noexcept
{
    // NaN has to be caught here: std::clamp would pass it on, and converting it to int is
    // undefined.
    if (!drawable() || std::isnan(position))
        return area.getX();
    const auto width = static_cast<double>(std::max(area.getWidth(), 1));
    const auto x = area.getX() + (position - firstPosition) / span * width;
    const auto clamped = std::clamp(x, area.getX() - outsideMargin, area.getRight() + outsideMargin);
    return static_cast<int>(std::round(clamped));
}

double TimelineScale::positionAt(double x) const noexcept
{
    // The same minimum width as in xOf keeps the two inverse, apart from xOf's rounding and
    // clamping.
    const auto width = static_cast<double>(std::max(area.getWidth(), 1));
    return firstPosition + span * (x - area.getX()) / width;
}

juce::Rectangle<int> cueBox(const TimelineScale& scale, const TimelineLane& lane, std::size_t index)
{
    if (!scale.drawable() || index >= lane.cues.size())
        return {};
    const auto strip = scale.strip();
    const auto lines = static_cast<std::size_t>(cueLines(scale));
    const auto x = scale.xOf(lane.cues[index].position);
    auto right = x + widestCue;
    // Cues alternate between the lines, so the neighbour on the same line is index + lines. With
    // two lines and cues at x 100, 160 and 220, the first box ends at 217. The minimum width of 20
    // lets very close cues overlap.
    if (index + lines < lane.cues.size())
        right = std::min(right, scale.xOf(lane.cues[index + lines].position) - 3);
    const auto width = std::max(right - x, 20);
    const juce::Rectangle<int> box(x, strip.getY() + cueTop + lineGap * static_cast<int>(index % lines), width,
                                   cueHeight);
    if (box.getRight() <= strip.getX() || box.getX() >= strip.getRight())
        return {};
    return box;
}

juce::Rectangle<int> markerBox(const TimelineScale& scale, const TimelineLane& lane, bool stop)
{
    const auto bar = stop ? lane.stopBar : lane.startBar;
    if (!scale.drawable() || bar <= 0)
        return {};
    const auto strip = scale.strip();
    // Bars count from 1, so bar 5 at 4 quarter notes a bar lies at position 16.
    const auto x = scale.xOf((bar - 1) * scale.barLength());
    if (x < strip.getX() || x >= strip.getRight())
        return {};
    // A Stop in the same bar as the Start moves 20 pixels down, so neither hides the other.
    const auto below = stop && lane.startBar == lane.stopBar ? markerHeight + 2 : 0;
    return {x, strip.getY() + 4 + below, std::min(markerWidth, std::max(strip.getRight() - x, 1)), markerHeight};
}

void paintRuler(juce::Graphics& g, juce::Rectangle<int> ruler, const TimelineScale& scale, const juce::Font& font)
{
    if (!scale.drawable() || ruler.isEmpty())
        return;
    g.saveState();
    g.reduceClipRegion(ruler);
    g.setFont(font);
    forVisibleBars(scale, barStep(scale),
                   [&](double bar)
                   {
                       const auto x = scale.xOf(bar * scale.barLength());
                       g.setColour(lineColour);
                       g.drawVerticalLine(x, static_cast<float>(ruler.getBottom() - 6),
                                          static_cast<float>(ruler.getBottom()));
                       g.setColour(mutedColour);
                       ui::drawText(g, juce::String(static_cast<int64_t>(bar) + 1),
                                    juce::Rectangle<int>(x + 4, ruler.getY(), 48, ruler.getHeight() - 2),
                                    juce::Justification::centredLeft, false);
                   });
    g.restoreState();
}

double firstPositionShown(const TimelineScale& scale)
{
    // No cue box is wider than widestCue, so one starting further left cannot reach in. At 10
    // pixels a quarter note this looks back 16.9 quarter notes.
    return scale.positionAt(scale.strip().getX() - widestCue - 1);
}

void paintLane(juce::Graphics& g, const TimelineScale& scale, const TimelineLane& lane, EventPainter& events)
{
    const auto strip = scale.strip();
    if (strip.isEmpty())
        return;
    g.setColour(panelColour);
    g.fillRoundedRectangle(strip.toFloat(), 4.0f);
    g.setColour(lineColour);
    g.drawRoundedRectangle(strip.toFloat().reduced(0.5f), 4.0f, 1.0f);
    if (!scale.drawable())
        return;

    // Both early returns come before this, so the save is matched by the restore at the end.
    g.saveState();
    g.reduceClipRegion(strip.reduced(1));
    const auto top = static_cast<float>(strip.getY() + 1);
    const auto bottom = static_cast<float>(strip.getBottom() - 1);

    // The bar grid: every bar, and the beats where they are at least 10 pixels apart.
    const auto step = barStep(scale);
    const auto beatPixels = strip.getWidth() / std::max(scale.last() - scale.first(), 1e-9);
    // With 2 quarter notes a bar at 10 pixels each, a bar is 20 pixels wide, step becomes 2 and
    // the beats are left out.
    if (step == 1 && beatPixels >= 10.0)
    {
        g.setColour(lineColour.withAlpha(0.45f));
        const auto firstBeat = std::max(std::floor(scale.first()), 0.0);
        for (auto beat = firstBeat; beat <= scale.last(); beat += 1.0)
            g.drawVerticalLine(scale.xOf(beat), top, bottom);
    }
    // Drawn after the beats, so the full-strength bar line covers a faint beat line in the same
    // column.
    g.setColour(lineColour);
    forVisibleBars(scale, step,
                   [&](double bar) { g.drawVerticalLine(scale.xOf(bar * scale.barLength()), top, bottom); });

    const auto lineBottom = strip.getBottom() - 3;
    const auto first = firstPositionShown(scale);
    for (std::size_t i = 0; i < lane.cues.size(); ++i)
    {
        if (lane.cues[i].position < first)
            continue;
        // The cues are in position order: none after this one reaches the strip.
        if (scale.xOf(lane.cues[i].position) >= strip.getRight())
            break;
        const auto box = cueBox(scale, lane, i);
        if (box.isEmpty())
            continue;
        // The dragged cue is recognised by position alone, so from must hold exactly the cue's own
        // value.
        if (lane.drag && exactlyEqual(lane.cues[i].position, lane.drag->from))
        {
            // The cue's old place while it is dragged: an outline only.
            g.setColour(mutedColour.withAlpha(0.7f));
            const float dashes[] = {4.0f, 3.0f};
            const auto outline = box.toFloat().reduced(0.5f);
            for (const auto& edge : {juce::Line<float>(outline.getTopLeft(), outline.getTopRight()),
                                     juce::Line<float>(outline.getTopRight(), outline.getBottomRight()),
                                     juce::Line<float>(outline.getBottomRight(), outline.getBottomLeft()),
                                     juce::Line<float>(outline.getBottomLeft(), outline.getTopLeft())})
                g.drawDashedLine(edge, dashes, 2, 1.0f);
            continue;
        }
        events.draw(g, box.getX(), box, lineBottom, lane.cues[i].label, lane.colour, lane.cues[i].selected);
    }

    for (const auto stop : {false, true})
    {
        const auto box = markerBox(scale, lane, stop);
        if (!box.isEmpty())
            events.draw(g, box.getX(), box, lineBottom, stop ? "Stop" : "Start", stop ? stopColour : startColour,
                        false);
    }

    if (lane.drag)
    {
        const auto x = scale.xOf(lane.drag->to);
        const auto lines = cueLines(scale);
        // The dragged cue has no index to pick a line by, so it takes the lower line when there
        // are two.
        const juce::Rectangle<int> box(x, strip.getY() + cueTop + (lines > 1 ? lineGap : 0), 96, cueHeight);
        events.draw(g, x, box, lineBottom, lane.drag->label, lane.drag->valid ? lane.colour : stopColour, true);
    }

    // 0 is a real position, the song's start; only negative values mean stopped.
    if (lane.playhead >= 0.0)
    {
        const auto x = static_cast<float>(scale.xOf(lane.playhead));
        g.setColour(accentColour);
        g.drawLine(x, top, x, bottom, 1.5f);
        juce::Path head;
        head.addTriangle(x - 5.0f, top, x + 5.0f, top, x, top + 6.0f);
        g.fillPath(head);
    }
    g.restoreState();
}

} // namespace kestrova::tamberlin::ui
