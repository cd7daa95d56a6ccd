#pragma once

#include "ui/look/Drawing.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// The drawing of a lane's song timeline, shared by the arranger and the master overview: the bar
// ruler, the cue boxes, the Start and Stop markers, a cue being dragged and the play position.
// Message thread.
namespace kestrova::tamberlin::ui
{

// Maps song positions (quarter notes) onto the pixels of a strip showing a range of bars. Any
// input is safe: a strip of 0 or 1 pixel, a zoom of 0 bars and a bar length of 0 or below divide
// by nothing, and a position far outside the range is clamped in double before it becomes a
// pixel, so it never overflows an int.
class TimelineScale
{
public:
    TimelineScale(juce::Rectangle<int> strip, double firstPosition, double visibleBars, double quarterNotesPerBar);

    // False when the range cannot be drawn (no bars visible, or a bar length that is not above 0):
    // nothing is placed then, and xOf gives the strip's left edge.
    bool drawable() const noexcept { return span > 0.0; }
    // The pixel x of a position, limited to a few thousand pixels either side of the strip.
    int xOf(double position) const noexcept;
    // The position under a pixel x.
    double positionAt(double x) const noexcept;
    double barLength() const noexcept { return quarterNotesPerBar; }
    double first() const noexcept { return firstPosition; }
    double last() const noexcept { return firstPosition + span; }
    juce::Rectangle<int> strip() const noexcept { return area; }

private:
    juce::Rectangle<int> area;
    double firstPosition = 0.0;
    double quarterNotesPerBar = 4.0;
    double span = 0.0; // quarter notes across the strip; 0 when not drawable
};

// One cue as a timeline shows it.
struct TimelineCue
{
    double position = 0.0;
    juce::String label;
    bool selected = false;
};

// A cue being dragged: drawn at its pending position, its old place left as an outline.
struct TimelineDrag
{
    double from = 0.0;
    double to = 0.0;
    bool valid = true;
    juce::String label;
};

// What one lane's strip shows.
struct TimelineLane
{
    std::vector<TimelineCue> cues; // by position
    int startBar = 0;              // 0 none
    int stopBar = 0;               // 0 none
    double playhead = -1.0;        // quarter notes; negative while stopped
    std::optional<TimelineDrag> drag;
    juce::Colour colour{0xff35c4d4};
};

// The box of cue i of a lane in its strip; empty when it lies outside the visible range.
juce::Rectangle<int> cueBox(const TimelineScale& scale, const TimelineLane& lane, std::size_t index);
// The box of the Start (stop false) or Stop marker; empty when there is none or it is out of view.
juce::Rectangle<int> markerBox(const TimelineScale& scale, const TimelineLane& lane, bool stop);

// The bar numbers and bar lines of the visible range, over the ruler's area.
void paintRuler(juce::Graphics& g, juce::Rectangle<int> ruler, const TimelineScale& scale, const juce::Font& font);
// The earliest position whose cue box can reach into the strip; cues before it are not drawn.
double firstPositionShown(const TimelineScale& scale);
// The lane's strip: panel, bar grid, cues, markers, the drag and the play position. Only what is
// in view and in the clip region is drawn; the cues and markers go through events.
void paintLane(juce::Graphics& g, const TimelineScale& scale, const TimelineLane& lane, EventPainter& events);

} // namespace kestrova::tamberlin::ui
