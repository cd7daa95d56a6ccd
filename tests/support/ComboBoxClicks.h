#pragma once

// Choosing an item of a combo box as the user does: a click opens the box's menu, the arrow keys
// move to the item and Return takes it. The box's window must be on the desktop; it is given the
// keyboard focus first, since an open menu closes itself while no window of the process has it.

#include "tests/support/MessageLoop.h"
#include "tests/support/MouseEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <stdexcept>

namespace kestrova::tamberlin::test
{

// The id of the first item with the text, 0 for none.
inline int comboItemId(const juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i) == text)
            return box.getItemId(i);
    return 0;
}

// Waits until the component's window has the keyboard focus, bringing it to the front first when
// it has not: a window that has just appeared gets the focus from the X server a moment after it
// is shown, and a window that another process put on the desktop meanwhile takes it away.
inline bool focusWindowOf(juce::Component& component)
{
    auto* window = component.getTopLevelComponent();
    const auto focused = [window] { return window->getPeer() != nullptr && window->getPeer()->isFocused(); };
    if (!focused())
        window->toFront(true);
    return pumpUntil(focused);
}

// Throws std::runtime_error naming the step that did not happen. An open menu closes itself,
// choosing nothing, once no window of the process has had the focus for a moment; when that
// happens the choice is made again, with the focus back on the box's window.
inline void chooseWithClicks(juce::ComboBox& box, const juce::String& item)
{
    const auto target = comboItemId(box, item);
    if (target == 0)
        throw std::runtime_error("The box has no item " + item.toStdString() + ".");
    const auto* before = juce::Component::getCurrentlyModalComponent();
    const auto centre = box.getLocalBounds().toFloat().getCentre();
    const auto menuClosed = [&] { return juce::Component::getCurrentlyModalComponent() == before; };

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (!focusWindowOf(box))
            throw std::runtime_error("The box's window did not get the keyboard focus.");
        box.mouseDown(mouseAt(box, centre, centre));
        box.mouseUp(mouseAt(box, centre, centre));
        juce::Component::SafePointer<juce::Component> menu;
        if (!pumpUntil(
                [&]
                {
                    menu = juce::Component::getCurrentlyModalComponent();
                    return menu != nullptr && menu != before && menu->isShowing();
                }))
            throw std::runtime_error("The click did not open the box's menu.");
        const auto from = box.indexOfItemId(box.getSelectedId());
        const auto to = box.indexOfItemId(target);
        for (int i = from; i != to && menu != nullptr; i += to > from ? 1 : -1)
            menu->keyPressed(juce::KeyPress(to > from ? juce::KeyPress::downKey : juce::KeyPress::upKey));
        if (menu != nullptr)
            menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        if (!pumpUntil([&] { return box.getSelectedId() == target || menu == nullptr; }))
            break; // the menu stayed open without choosing
        if (box.getSelectedId() == target)
        {
            if (!pumpUntil(menuClosed))
                throw std::runtime_error("The box's menu stayed open.");
            return;
        }
    }
    throw std::runtime_error("The menu did not choose " + item.toStdString() + ".");
}

} // namespace kestrova::tamberlin::test
