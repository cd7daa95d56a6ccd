#pragma once

// A user's mouse and keyboard on the test's own windows, through the X server: the pointer, the
// buttons and the keys go through the X test extension and reach the window on the framework's
// connection exactly as a person's do. For suites whose names end in "Desktop" (an X server of
// their own). Message thread.

#include "tests/support/MessageLoop.h"
#include "tools/DesktopInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::test
{

class DesktopUser
{
public:
    // Keys go to the window under the pointer, as under a window manager whose focus follows the
    // mouse, until a window takes the focus itself.
    DesktopUser() { input.focusFollowsPointer(); }

    // Puts a component on the desktop as a window of its own and waits until the X server shows
    // it and it has the keyboard focus; false when it did not.
    bool show(juce::Component& window)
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
            });
    }

    // Whether the X server shows the component's window at a point of the component.
    bool reaches(juce::Component& component, juce::Point<int> local)
    {
        auto* peer = component.getPeer();
        return peer != nullptr && input.windowAt(screenPoint(component, local)) ==
                                      reinterpret_cast<unsigned long>(peer->getNativeHandle());
    }

    // Presses or releases the left button at a point of a component, and waits until the
    // framework has taken the press or the release.
    bool press(juce::Component& component, juce::Point<int> local)
    {
        input.moveTo(screenPoint(component, local));
        input.press(quillmarch::host::DesktopInput::Button::left, true);
        return pumpUntil([] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); });
    }
    bool moveTo(juce::Component& component, juce::Point<int> local)
    {
        const auto target = screenPoint(component, local).toFloat();
        input.moveTo(target.toInt());
        return pumpUntil([&]
                         { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition() == target; });
    }
    bool release()
    {
        input.press(quillmarch::host::DesktopInput::Button::left, false);
        return pumpUntil([] { return !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); });
    }
    bool click(juce::Component& component, juce::Point<int> local) { return press(component, local) && release(); }

    // Presses and releases a key by its X key symbol name ("c", "Return", "F10", "BackSpace").
    void key(const char* name, bool shift = false, bool control = false, bool alt = false)
    {
        input.key(name, shift, control, alt);
    }

    // Where a point of a component lies on the screen, in the server's pixels.
    static juce::Point<int> screenPoint(juce::Component& component, juce::Point<int> local)
    {
        const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
        return (component.localPointToGlobal(local).toFloat() * scale).roundToInt();
    }

    quillmarch::host::DesktopInput input;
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

} // namespace kestrova::tamberlin::test
