#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <variant>

namespace kestrova::tamberlin::ui
{

// What a refresh last put into a combo box from the model the box edits. The box takes a user's
// choice at once but reports it to its change handler through a message it posts; until that
// message arrives the box holds a choice the model has not seen yet. A refresh that shows the
// model's value through here writes into the box only when that value differs from the one it
// wrote last, so a choice on its way survives the refreshes before it arrives.
// The box's change handler calls forget() before it acts, so that the next refresh shows the
// model's value whether the choice was taken or refused; so does whoever refills the box's items.
// The box outlives this. Message thread.
class ShownChoice
{
public:
    explicit ShownChoice(juce::ComboBox& box);

    // Selects the item with the id (0: none) without notification, unless the id is what was
    // shown last.
    void show(int id);
    // Shows the text with no item selected, without notification, unless the text is what was
    // shown last.
    void showText(const juce::String& text);
    // The next show or showText writes into the box, whatever it shows.
    void forget();

private:
    void write(std::variant<int, juce::String> value);

    juce::ComboBox& box;
    // The model's value last written into the box; none before the first and after forget().
    std::optional<std::variant<int, juce::String>> shown;
};

} // namespace kestrova::tamberlin::ui
