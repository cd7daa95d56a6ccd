#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kestrova::tamberlin::ui
{

// The lines a note wraps into at a width, word by word: as few lines as the width allows, each
// about as long as the others (the narrowest width that wraps into as few lines is used), a line
// feed ending a line. A number stays on the line of the word before it ("bar 1", "step 1",
// "SEQ 1,"), so that the two are never parted by a line's end; a word, or a word with its number,
// wider than the width has a line of its own. Message thread.
juce::StringArray noteLines(const juce::String& text, const juce::Font& font, float width);

// A label for a note of a few lines. It paints its text in the lines noteLines gives at its width,
// the block of lines placed in its rows by its justification; a text that needs more rows than
// the label has is painted as a plain label paints it, squeezed into its rows. Message thread.
class NoteLabel : public juce::Label
{
public:
    using juce::Label::Label;

    // The lines the label paints its text in at its present size; empty while it paints as a plain
    // label (no room for them, or being edited).
    juce::StringArray lines();

    void paint(juce::Graphics& g) override;

private:
    juce::Font font();
    juce::Rectangle<int> textArea();

    // The lines last laid out, with what they were laid out for.
    struct Layout
    {
        juce::String text;
        std::optional<juce::Font> font;
        int width = -1;
        juce::StringArray lines;
    };
    Layout laidOut;
};

} // namespace kestrova::tamberlin::ui
