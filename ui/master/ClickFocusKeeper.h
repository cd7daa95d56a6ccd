#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::ui
{

// Keeps the keyboard focus on the control that a click gave it to when the window's system focus
// comes back a moment later. When the system focus leaves the plug-in's window, the framework's
// window remembers the control that had the keyboard focus; when the system focus comes back, it
// hands the keyboard focus to that control again, even when a click has given it to another one
// in between. On Linux under a window manager, which focuses the host's frame on every click, and
// in hosts that keep the system focus on a window of their own, every click into a text field
// lands while the system focus is away, and the focus that comes back just after took the field's
// keyboard focus away again, so that typing went to the control remembered. Message thread.
class ClickFocusKeeper : private juce::MouseListener, private juce::KeyListener, private juce::FocusChangeListener
{
public:
    // How long after a click the returning system focus is taken to be the click's.
    static constexpr double keepMs = 2000.0;

    // Watches the clicks and keys in window and the keyboard focus of the whole desktop.
    explicit ClickFocusKeeper(juce::Component& window);
    ~ClickFocusKeeper() override;

private:
    void mouseDown(const juce::MouseEvent&) override { rememberFocus(); }
    void mouseUp(const juce::MouseEvent&) override { rememberFocus(); }
    bool keyPressed(const juce::KeyPress&, juce::Component*) override;
    void globalFocusChanged(juce::Component* focused) override;
    void rememberFocus();

    juce::Component& window;
    juce::Component::SafePointer<juce::Component> clicked;
    double clickedMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE(ClickFocusKeeper)
};

} // namespace kestrova::tamberlin::ui
