#pragma once

// Input and pictures through the X server, as a user's mouse and keyboard reach a window: the
// pointer moves and the buttons and keys go down and up through the X test extension, so the
// plug-in receives them on its own connection exactly as it receives a user's. Message thread.

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace quillmarch::host
{

class DesktopInput
{
public:
    // Opens a connection of its own to the display and interns the window-manager atoms: under a
    // bare X server (Xvfb without a window manager) they do not exist yet, and the framework
    // sets properties named by them on every window, which the server refuses. Make it before
    // the framework connects. Throws std::runtime_error when there is no display or it lacks
    // the test extension.
    DesktopInput();
    ~DesktopInput();

    DesktopInput(const DesktopInput&) = delete;
    DesktopInput& operator=(const DesktopInput&) = delete;

    // X's pointer buttons; a press of wheelUp or wheelDown is one notch of the mouse wheel.
    enum class Button
    {
        left = 1,
        right = 3,
        // One step of the wheel is a press and release of these.
        wheelUp = 4,
        wheelDown = 5
    };

    // Moves the pointer to a point of the screen, in physical pixels.
    void moveTo(juce::Point<int> position);
    void press(Button button, bool down);
    // Presses and releases a key given by its X key symbol name ("Return", "Escape", "a", ...),
    // with Shift and Control held as asked; throws std::runtime_error for an unknown name.
    void key(const juce::String& name, bool shift = false, bool control = false, bool alt = false);
    // Holds a key down or lets it go, by its X key symbol name ("Control_L").
    void hold(const juce::String& name, bool down);
    // Types text character by character (printable ASCII; a line break is Return).
    void type(const juce::String& text);

    // Sends an X window an event that means nothing to it (a client message of a type of its
    // own), so that its client reads its connection again: what it had read into its queue while
    // waiting for an answer of the server, and not handled yet, is handled then.
    void wake(unsigned long window);

    // Lets the keyboard follow the pointer, as a window manager whose focus follows the mouse.
    void focusFollowsPointer();

    // The X window the server sends key events to (0 when none has the input focus).
    unsigned long inputFocus();

    // Where an X window is on the screen (empty when it is gone or not mapped).
    juce::Rectangle<int> windowArea(unsigned long window);

    // The innermost X window that shows at a point of the screen.
    unsigned long windowAt(juce::Point<int> position);

    // Whether an X window is the other one or lies inside it.
    bool isWithin(unsigned long window, unsigned long ancestor);

    // The screen's pixels in an area, as an image.
    juce::Image capture(juce::Rectangle<int> area);

private:
    void flush();
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace quillmarch::host
