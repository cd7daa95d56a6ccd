#pragma once

// Choosing an item of a combo box as the user does: a click opens the box's menu, the arrow keys
// move to the item and Return takes it. The box's window must be on the desktop and have the
// keyboard focus: an open menu closes itself while no window of the process has it.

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

// Throws std::runtime_error naming the step that did not happen.
inline void chooseWithClicks(juce::ComboBox& box, const juce::String& item)
{
    const auto target = comboItemId(box, item);
    if (target == 0)
        throw std::runtime_error("The box has no item " + item.toStdString() + ".");
    const auto* before = juce::Component::getCurrentlyModalComponent();
    const juce::Point<float> centre(box.getWidth() / 2.0f, box.getHeight() / 2.0f);
    box.mouseDown(mouseAt(box, centre, centre));
    box.mouseUp(mouseAt(box, centre, centre));
    juce::Component* menu = nullptr;
    if (!pumpUntil(
            [&]
            {
                menu = juce::Component::getCurrentlyModalComponent();
                return menu != nullptr && menu != before && menu->isShowing();
            }))
        throw std::runtime_error("The click did not open the box's menu.");
    const auto from = box.indexOfItemId(box.getSelectedId());
    const auto to = box.indexOfItemId(target);
    for (int i = from; i != to; i += to > from ? 1 : -1)
        menu->keyPressed(juce::KeyPress(to > from ? juce::KeyPress::downKey : juce::KeyPress::upKey));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    if (!pumpUntil([&] { return box.getSelectedId() == target; }))
        throw std::runtime_error("The menu did not choose " + item.toStdString() + ".");
    if (!pumpUntil([&] { return juce::Component::getCurrentlyModalComponent() == before; }))
        throw std::runtime_error("The box's menu stayed open.");
}

} // namespace kestrova::tamberlin::test
