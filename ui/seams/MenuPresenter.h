#pragma once

#include "ui/seams/WindowGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace kestrova::tamberlin::ui
{

// Shows pop-up menus. Windows build a menu and hand it here with the callback that carries out
// the choice; the JUCE presenter shows it on screen, the tests' presenter lets a test choose.
// Message thread.
class MenuPresenter
{
public:
    virtual ~MenuPresenter() = default;

    // Shows the menu attached to a component, at the mouse position, and returns at once. chosen
    // runs later with the chosen item's id, or 0 when the menu was dismissed.
    virtual void show(const juce::PopupMenu& menu, juce::Component& attachedTo, std::function<void(int)> chosen) = 0;
    // Shows the menu as show() does, with the item of that id highlighted as it opens, as a menu
    // opened from the keyboard is: Return takes it and the arrow keys move on from it.
    virtual void showHighlighting(const juce::PopupMenu& menu, int highlightedItem, juce::Component& attachedTo,
                                  std::function<void(int)> chosen) = 0;

    // Shows the menu for a window and carries out a chosen item (id not 0) only while the window
    // exists and stateOf(window) still equals the state the menu was opened for; otherwise the
    // choice is dropped without a word.
    template <typename Window, typename State, typename StateOf, typename CarryOut>
    void showFor(Window& window, const juce::PopupMenu& menu, State openedFor, StateOf stateOf, CarryOut carryOut)
    {
        show(menu, window,
             whileAlive(window,
                        [openedFor = std::move(openedFor), stateOf = std::move(stateOf),
                         carryOut = std::move(carryOut)](Window& alive, int item)
                        {
                            if (item != 0 && stateOf(alive) == openedFor)
                                carryOut(alive, item);
                        }));
    }
};

// The framework's pop-up menus, drawn with the look of the component they are attached to.
class JuceMenuPresenter final : public MenuPresenter
{
public:
    void show(const juce::PopupMenu& menu, juce::Component& attachedTo, std::function<void(int)> chosen) override;
    void showHighlighting(const juce::PopupMenu& menu, int highlightedItem, juce::Component& attachedTo,
                          std::function<void(int)> chosen) override;
};

} // namespace kestrova::tamberlin::ui
