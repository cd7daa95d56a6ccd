/*
 * Sets a combo box by id or text without notifying its listeners, and skips a value equal to the
 * last one written.
 */
#include "ui/look/ShownChoice.h"

#include <utility>

namespace kestrova::tamberlin::ui
{

ShownChoice::ShownChoice(juce::ComboBox& comboBox) : box(comboBox) {}

void ShownChoice::show(int id)
{
    write(id);
}

void ShownChoice::showText(const juce::String& text)
{
    write(text);
}

void ShownChoice::forget()
{
    shown.reset();
}

void ShownChoice::write(std::variant<int, juce::String> value)
{
    // Compares with the remembered value, not the box's present one; after forget() the next value
    // is written again.
    if (shown == value)
        return;
    if (const auto* id = std::get_if<int>(&value))
        box.setSelectedId(*id, juce::dontSendNotification);
    else
        box.setText(std::get<juce::String>(value), juce::dontSendNotification);
    shown = std::move(value);
}

} // namespace kestrova::tamberlin::ui
