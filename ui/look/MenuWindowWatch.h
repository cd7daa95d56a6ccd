#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace kestrova::tamberlin::ui
{

// The pop-up menu windows drawn with one look, from their creation until they go. When a menu
// window hides or goes, every other window of the process on the desktop repaints the part of it
// that the menu covered. The X server tells a window what a closed menu had covered by expose
// events, and the framework asks the server something while it closes the menu, which reads
// those events into the connection's queue outside its event handler: there they wait, unhandled,
// until the next event comes in (the pointer moving over the window, a paint's completion), and
// the window shows the menu's picture until then. Menus still open when the watch ends are given
// back to the framework's default look, so that none draws with a look that is gone. Message
// thread.
class MenuWindowWatch : private juce::ComponentListener
{
public:
    MenuWindowWatch() = default;
    ~MenuWindowWatch() override;

    // Watches a menu window the framework has just made and placed, until it goes.
    void watch(juce::Component& menuWindow);

private:
    void componentMovedOrResized(juce::Component& menu, bool moved, bool resized) override;
    void componentVisibilityChanged(juce::Component& menu) override;
    void componentBeingDeleted(juce::Component& menu) override;

    // The menu's last area on the screen, or nothing when it is not watched.
    juce::Rectangle<int>* areaOf(juce::Component& menu);
    // Repaints, on every other desktop window, what the menu's last area covered.
    void repaintUnder(juce::Component& menu);

    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> menus;

    JUCE_DECLARE_NON_COPYABLE(MenuWindowWatch)
};

} // namespace kestrova::tamberlin::ui
