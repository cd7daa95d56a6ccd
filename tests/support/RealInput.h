#pragma once

// A user's mouse and keyboard on a component that is on the desktop: the pointer moves and the
// buttons and keys go through the X server (the X test extension), so the framework receives them
// on its own connection as it receives a user's. Each step first waits until the X server shows
// the component's window at the point, and afterwards runs the messages the event posted.
// Steps that cannot happen throw std::runtime_error naming them. Message thread.

#include "tests/support/MessageLoop.h"
#include "tools/DesktopInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace kestrova::tamberlin::test
{

class RealInput
{
public:
    using Button = quillmarch::host::DesktopInput::Button;

    // The point of the screen under a point of the component.
    static juce::Point<int> screenPoint(const juce::Component& component, juce::Point<int> local)
    {
        return component.localPointToGlobal(local);
    }

    // The X window of the component's desktop window, 0 while it has none.
    static unsigned long nativeWindow(const juce::Component& component)
    {
        const auto* peer = component.getPeer();
        return peer != nullptr ? reinterpret_cast<unsigned long>(peer->getNativeHandle()) : 0ul;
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

    // A click at a point of the component (its centre when none is given).
    void click(const juce::Component& component, std::optional<juce::Point<int>> local = {},
               Button button = Button::left)
    {
        const auto point = screenPoint(component, local.value_or(component.getLocalBounds().getCentre()));
        if (!showsAt(component, point))
            throw std::runtime_error("The window of " + component.getName().toStdString() +
                                     " does not show on the screen where it is to be clicked.");
        input.moveTo(point);
        pumpFor(30);
        input.press(button, true);
        pumpFor(30);
        input.press(button, false);
        pumpFor(30);
        pumpPostedMessages();
    }

    // Moves the pointer over a point of the screen, as a hand resting on it.
    void moveTo(juce::Point<int> point)
    {
        input.moveTo(point);
        pumpFor(30);
    }

    // Presses and releases a key given by its X key symbol name ("Escape", "Return", "a").
    void key(const juce::String& name, bool shift = false, bool control = false)
    {
        input.key(name, shift, control);
        pumpFor(30);
        pumpPostedMessages();
    }

    // The screen's pixels in an area.
    juce::Image capture(juce::Rectangle<int> area) { return input.capture(area); }

    quillmarch::host::DesktopInput input;
};

// The framework's open pop-up menu window (the component the menu entered the modal state
// with), or null when no menu is open.
inline juce::Component* openMenuWindow()
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    return modal != nullptr && modal->getName() == "menu" && modal->isShowing() ? modal : nullptr;
}

} // namespace kestrova::tamberlin::test
