#pragma once

// What a desktop window really shows, against what it would show painted afresh: the X server's
// pixels of the window's screen area, read back once the event loop has painted what the window
// asked to be repainted, and a full paint of the same window in the same state. An area that
// differs is one whose drawn state changed without the window asking for it to be repainted: the
// user sees it stale until something else repaints it. Pointer and key input for the window go
// through the same X server (RealInput). Message thread.

#include "tests/support/RealInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace kestrova::tamberlin::test
{

// The pixels that differ between two pictures of one window, gathered into rectangles.
struct ScreenDifference
{
    juce::RectangleList<int> areas; // in the window's own coordinates
    int pixels = 0;                 // screen pixels that differ
    int largest = 0;                // the largest difference of a channel
    juce::Rectangle<int> bounds() const { return areas.getBounds(); }
    bool empty() const { return pixels == 0; }
};

// The differing pixels of two pictures of the same size, each channel allowed to differ by at
// most tolerance; scale is the pictures' pixels per window unit, for the rectangles.
ScreenDifference differenceOf(const juce::Image& screen, const juce::Image& painted, float scale = 1.0f,
                              int tolerance = 0);

class ScreenTruth
{
public:
    // Connects to the display the framework uses; throws std::runtime_error without one.
    ScreenTruth();

    // Where the pointer is while the screen is read.
    enum class Pointer
    {
        // Moved off the window first, so that no hover hint or highlight of a control lies in
        // the picture.
        movedAway,
        // Left where the user's hand rests: the window receives no pointer event, which would
        // have it handle what the X server sent it and it had not yet taken.
        leftWhereItRests
    };

    // An empty text when the window's screen area shows what a full paint of it gives, once the
    // event loop has had the time to paint what it was asked to (at most timeoutMs); otherwise
    // a sentence naming the stale rectangles (window coordinates) and where the two pictures
    // were written. The window must be a desktop window that is showing. One reading of the
    // whole window takes a second or more in a sanitizer build, so the time allows several: a
    // state that changes while one is taken is compared again.
    std::string staleAreas(juce::Component& window, int timeoutMs = 10000, Pointer pointer = Pointer::movedAway);

    // The window's screen area in physical pixels and the screen's pixels there.
    juce::Rectangle<int> screenArea(juce::Component& window);
    juce::Image screenPixels(juce::Component& window);
    // A full paint of the window at the scale of its screen area.
    juce::Image fullPaint(juce::Component& window);
    // How many full paints this object has taken: each calls the window's paint once, which a
    // window that counts its paints tells apart from the paints that reach the screen.
    int fullPaintsTaken() const { return fullPaints; }

    // A left (or right) click at a point of a component, as the user's mouse makes it (see
    // RealInput::click); the caller waits for its effect.
    void click(juce::Component& component, juce::Point<int> local, bool right = false);
    // A press at one point, a drag through the steps to another and the release there.
    void drag(juce::Component& component, juce::Point<int> from, juce::Point<int> to, int steps = 6);
    // A double click at a point of a component.
    void doubleClick(juce::Component& component, juce::Point<int> local);
    // One notch of the mouse wheel at a point of a component, down (towards the user) or up.
    void wheel(juce::Component& component, juce::Point<int> local, bool down);
    // Moves the pointer to a point of the screen where no window of the test lies.
    void pointerAway();

    quillmarch::host::DesktopInput& input() { return real.input; }

private:
    RealInput real;
    int fullPaints = 0;
};

} // namespace kestrova::tamberlin::test
