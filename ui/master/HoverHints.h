#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::ui
{

// When a control's tip may appear: the pointer has rested within 3 pixels on the same control,
// with the same tip, for 500 ms, and the control was not just clicked, dragged or wheeled on.
struct HoverDwell
{
    static constexpr double dwellMs = 500.0;
    static constexpr float radius = 3.0f;

    // Whether the tip of target may show now; updates the dwell. suppressed: the pointer is
    // dragging, a button or Escape is held.
    bool ready(const juce::Component* target, const juce::String& text, juce::Point<float> point, double now,
               bool suppressed);

    // Ends the current dwell and any suppression.
    void clear();
    // Ends the current dwell and suppresses tips on a component clicked, dragged or wheeled on.
    void suppress(const juce::Component* component, juce::Point<float> point);

    const juce::Component* target = nullptr; // identity only, never dereferenced
    juce::String text;
    juce::Point<float> origin;
    double since = 0.0;
    const juce::Component* suppressedTarget = nullptr;
    juce::Point<float> suppressedAt;
};

// Dwell tips over a whole component tree, by HoverDwell's rule instead of the framework's timing.
// The tip of the component under the pointer is that of a click-through control drawn over it
// there, else its own, else that of the control it is part of (tipAt). The 30 Hz timer runs while
// the pointer is over the watched tree and a tip is on its way or showing: a tick that finds the
// pointer elsewhere, or resting where no tip can show, stops it, and any move of the pointer within
// the tree starts it again (the framework sends a fake move when the components under a resting
// pointer move, show, hide or go). The watched component must outlive the hints. Message thread.
class HoverHints : private juce::Timer, private juce::MouseListener
{
public:
    // The hint window: a child of the watched component that lets every click through and is
    // shown only by HoverHints (the framework's own polling finds no tip in it).
    class Window : public juce::TooltipWindow
    {
    public:
        explicit Window(juce::Component& parent);
        juce::String getTipFor(juce::Component& component) override;
        // The tip the framework's window would show for a component (its own tooltip; empty
        // while a mouse button is down or a modal component blocks it).
        juce::String frameworkTipFor(juce::Component& component);
    };

    // What one tick reads of the pointer.
    struct Pointer
    {
        juce::Component* under = nullptr; // the component under the main mouse source
        juce::Point<float> screen;
        bool touch = false;
        bool suppressed = false; // dragging, any button down, or Escape held
    };

    explicit HoverHints(juce::Component& componentToWatch);
    ~HoverHints() override;

    // One tick of the 30 Hz timer with the pointer as read at time now (milliseconds of the
    // high-resolution counter); the timer passes the real pointer, tests may pass their own. A
    // tick that leaves no dwell running and no tip shown stops the timer.
    void update(const Pointer& pointer, double now);

    const Window& hintWindow() const noexcept { return window; }
    const HoverDwell& state() const noexcept { return dwell; }
    // Whether the 30 Hz timer is running, that is, a tip was on its way or showing at the last
    // tick, or the pointer has moved within the watched tree since.
    bool polling() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void mouseExit(const juce::MouseEvent& event) override;

    bool watches(const juce::Component* under) const;
    // The tip the pointer finds on the component under it, at a point of the screen: that of the
    // deepest control drawn over it there that lets clicks through (a status line over a row);
    // else its own; else that of the nearest control it is part of (a slider's text box and
    // buttons), within the watched tree.
    juce::String tipAt(juce::Component& under, juce::Point<float> screen);
    // Whether tipAt may find a tip on the component without knowing the point: it or a control it
    // is part of has one, or it has children that may lie under the pointer. The point is asked
    // of the windowing system only then.
    bool mayHaveTip(juce::Component& under);
    juce::String enclosingTip(juce::Component& under);
    juce::String tipOver(juce::Component& under, juce::Point<float> screen);
    void suppressAt(const juce::MouseEvent& event);
    void hide();

    juce::Component& watched;
    Window window;
    HoverDwell dwell;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HoverHints)
};

} // namespace kestrova::tamberlin::ui
