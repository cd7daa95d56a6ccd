#pragma once

// A user's mouse and keyboard on the test's own windows: the pointer moves and the buttons and
// keys go through the X server (the X test extension), so the framework receives them on its own
// connection exactly as it receives a person's. A click first waits until the X server shows the
// component's window at the point, holds the button for a moment, and each press and release
// waits until the framework has taken it, as a person's second click comes only after the first; steps that cannot
// happen throw std::runtime_error naming them. For suites whose names end in "Desktop" (an X server of their own).
// Message thread.

#include "tests/support/MessageLoop.h"
#include "tools/DesktopInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrova::tamberlin::test
{

// A key by its X key symbol name ("Escape", "Return", "F10", "a") and the modifiers held with it.
struct Keystroke
{
    const char* key;
    bool shift = false;
    bool control = false;
    bool alt = false;
};

class RealInput
{
public:
    using Button = quillmarch::host::DesktopInput::Button;

    // Where the server sends the keys: to the window that has the input focus, or to the window
    // under the pointer, as under a window manager whose focus follows the mouse, until a window
    // takes the focus itself.
    enum class Keys
    {
        toTheFocusedWindow,
        underThePointer
    };

    explicit RealInput(Keys keys = Keys::toTheFocusedWindow)
    {
        if (keys == Keys::underThePointer)
            input.focusFollowsPointer();
    }

    // Where a point of a component lies on the screen, in the server's (physical) pixels.
    static juce::Point<int> screenPoint(const juce::Component& component, juce::Point<int> local)
    {
        const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
        return (component.localPointToGlobal(local.toFloat()) * scale).roundToInt();
    }

    // The X window of the component's desktop window, 0 while it has none.
    static unsigned long nativeWindow(const juce::Component& component)
    {
        const auto* peer = component.getPeer();
        return peer != nullptr ? reinterpret_cast<unsigned long>(peer->getNativeHandle()) : 0ul;
    }

    // Whether the X server shows the component's window at a point of the component, now.
    bool reaches(const juce::Component& component, juce::Point<int> local)
    {
        const auto native = nativeWindow(component);
        return native != 0 && input.windowAt(screenPoint(component, local)) == native;
    }

    // Waits until the X server shows the component's window at a point of the screen.
    bool showsAt(const juce::Component& component, juce::Point<int> point, int timeoutMs = 5000)
    {
        return pumpUntil(
            [&]
            {
                const auto native = nativeWindow(component);
                return native != 0 && input.windowAt(point) == native;
            },
            timeoutMs);
    }

    // Puts a component on the desktop as a window of its own and waits until the X server shows
    // it and it has the keyboard focus; false when it did not in time.
    bool show(juce::Component& window, int timeoutMs = 5000)
    {
        window.addToDesktop(0);
        window.setVisible(true);
        return pumpUntil(
            [&]
            {
                auto* peer = window.getPeer();
                if (peer == nullptr || !reaches(window, window.getLocalBounds().getCentre()))
                    return false;
                if (!peer->isFocused())
                    window.toFront(true);
                return peer->isFocused();
            },
            timeoutMs);
    }

    // A click at a point of the component (its centre when none is given), then the messages it
    // posted.
    void click(const juce::Component& component, std::optional<juce::Point<int>> local = {},
               Button button = Button::left)
    {
        pressAt(component, local.value_or(component.getLocalBounds().getCentre()), button);
        // A hand holds the button down for a moment: what the press opens (a menu that waits for
        // the clipboard's text) opens while it is down, as it does for a person.
        pumpFor(30);
        release(button);
        pumpPostedMessages();
    }

    // Two clicks at a point of the component, the second once the framework has taken the first.
    void doubleClick(const juce::Component& component, std::optional<juce::Point<int>> local = {})
    {
        click(component, local);
        click(component, local);
    }

    // A press at one point of the component, a drag through the steps to another, each step
    // given the time to reach the window before the next, and the release there.
    void drag(const juce::Component& component, juce::Point<int> from, juce::Point<int> to, int steps = 6)
    {
        pressAt(component, from, Button::left);
        for (int step = 1; step <= steps; ++step)
        {
            input.moveTo(screenPoint(component, from + (to - from) * step / steps));
            pumpFor(20);
        }
        release(Button::left);
        pumpPostedMessages();
    }

    // Moves the pointer over a point of the screen (physical pixels), as a hand resting on it.
    void moveTo(juce::Point<int> point)
    {
        input.moveTo(point);
        pumpFor(30);
    }

    // Presses and releases a key by its X key symbol name ("Escape", "Return", "F10", "a"), then
    // runs the messages it posted.
    void key(const juce::String& name, bool shift = false, bool control = false, bool alt = false)
    {
        input.key(name, shift, control, alt);
        pumpFor(30);
        pumpPostedMessages();
    }
    void key(const Keystroke& keystroke) { key(keystroke.key, keystroke.shift, keystroke.control, keystroke.alt); }

    // The screen's pixels in an area.
    juce::Image capture(juce::Rectangle<int> area) { return input.capture(area); }

    quillmarch::host::DesktopInput input;

private:
    static bool isDown(Button button)
    {
        const auto& held = juce::ModifierKeys::currentModifiers;
        return button == Button::right ? held.isRightButtonDown() : held.isLeftButtonDown();
    }

    static std::string nameOf(const juce::Component& component)
    {
        const auto name = component.getName().isNotEmpty() ? component.getName() : component.getTitle();
        return name.isNotEmpty() ? name.toStdString() : std::string("an unnamed component");
    }

    void pressAt(const juce::Component& component, juce::Point<int> local, Button button)
    {
        const auto point = screenPoint(component, local);
        if (!showsAt(component, point))
            throw std::runtime_error("The window of " + nameOf(component) +
                                     " does not show on the screen where it is to be clicked.");
        // The hand comes to rest over the point before it presses.
        input.moveTo(point);
        pumpFor(30);
        input.press(button, true);
        if (!awaitTaken(nativeWindow(component), [button] { return isDown(button); }))
        {
            input.press(button, false);
            throw std::runtime_error("The window of " + nameOf(component) + " did not take the press.");
        }
        pressedOn = nativeWindow(component);
    }

    void release(Button button)
    {
        input.press(button, false);
        const auto released = [] { return !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); };
        const bool taken = awaitTaken(pressedOn, released);
        pressedOn = 0;
        if (!taken)
            throw std::runtime_error("The window did not take the release of the button.");
    }

    // Waits until the framework has taken a button event of a window (0 for none known). A hand that
    // holds a button still sends nothing more, and the framework handles an event it read while
    // it waited for an answer of the server only when the next one comes; so a window that has
    // not taken it after a moment is woken by an event that means nothing to it, as the hand's
    // next move would wake it.
    bool awaitTaken(unsigned long window, const std::function<bool()>& taken)
    {
        if (pumpUntil(taken, 250))
            return true;
        if (window != 0)
            input.wake(window);
        return pumpUntil(taken);
    }

    unsigned long pressedOn = 0; // the X window of the last press, 0 for none
};

// Records the keys that reach a component: what the components inside it did not use, and what
// it is about to handle itself.
class KeysReaching : public juce::KeyListener
{
public:
    explicit KeysReaching(juce::Component& watchedComponent) : watched(watchedComponent)
    {
        watched.addKeyListener(this);
    }
    ~KeysReaching() override { watched.removeKeyListener(this); }

    bool keyPressed(const juce::KeyPress&, juce::Component*) override
    {
        ++count;
        return false;
    }

    int count = 0;

private:
    juce::Component& watched;
};

// The framework's open pop-up menu window (the component the menu entered the modal state
// with), or null when no menu is open.
inline juce::Component* openMenuWindow()
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    return modal != nullptr && modal->getName() == "menu" && modal->isShowing() ? modal : nullptr;
}

} // namespace kestrova::tamberlin::test
