#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kestrova::tamberlin
{

// The cursor over what the pointer can drag. The framework builds its dragging hand on X11 from an
// embedded picture with a decoder that reads outside its table; the pointing hand is one of the
// X server's own cursors.
inline constexpr juce::MouseCursor::StandardCursorType grabCursor = juce::MouseCursor::PointingHandCursor;

// A thin strip that shows which part of a song timeline is visible and scrolls and zooms it:
// dragging the thumb's middle scrolls, dragging an end handle zooms with the other end fixed, and
// a click outside the thumb centres the visible part there. The range is in bars; at least one
// bar stays visible. Message thread.
class TimelineNavigator : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum class DragMode
    {
        none = 0,
        leftHandle = 1,
        middle = 2,
        rightHandle = 3
    };

    TimelineNavigator();

    // Sets the range without reporting it: total at least 1, length 1..total, start 0..total-length.
    void setRange(double totalBars, double startBar, double lengthBars);

    // The thumb in the strip's pixels; at least 32 pixels wide, so its position maps the free range
    // onto the free pixels.
    juce::Rectangle<float> thumb() const;

    // The cursor over a point of the strip: resize near either end of the thumb, else the
    // dragging hand.
    juce::MouseCursor::StandardCursorType cursorAt(juce::Point<float> position) const;

    double totalBars() const noexcept { return total; }
    double startBar() const noexcept { return start; }
    double endBar() const noexcept { return end; }
    DragMode currentDrag() const noexcept { return dragMode; }

    // Called after every change made with the mouse: the first visible bar (0 is the song's
    // first bar) and the number of visible bars.
    std::function<void(double startBar, double lengthBars)> onRangeChanged;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

private:
    void publish();

    double total = 64.0;
    double start = 0.0;
    double end = 16.0;
    double dragFromStart = 0.0;
    double dragFromEnd = 0.0;
    DragMode dragMode = DragMode::none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TimelineNavigator)
};

} // namespace kestrova::tamberlin
