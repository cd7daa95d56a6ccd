/*
 * Wraps a note into lines of even length and paints them as one block. noteLines wraps from the
 * text, font and width alone; lines() keeps its last result and checks it against the rows the
 * label's height holds; paint() draws those lines or, when the list is empty, leaves the work to
 * juce::Label.
 */
#include "ui/look/NoteLabel.h"

#include "ui/look/Drawing.h"

#include <algorithm>

namespace kestrova::tamberlin::ui
{
namespace
{
// The width of a line of text in a font, as the framework lays the line out.
float lineWidth(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

// The words of a paragraph, each number joined to the word before it.
juce::StringArray wordsOf(const juce::String& paragraph)
{
    juce::StringArray words;
    for (const auto& word : juce::StringArray::fromTokens(paragraph, " \t", {}))
    {
        if (word.isEmpty())
            continue;
        // Only the first character is tested, so "1," and "2nd" join as well, and numbers in a row
        // chain: "step 1 2" becomes one entry. A number that opens a paragraph has nothing to join
        // and starts an entry.
        if (!words.isEmpty() && juce::CharacterFunctions::isDigit(word[0]))
            words.getReference(words.size() - 1) << ' ' << word;
        else
            words.add(word);
    }
    return words;
}
} // namespace

juce::StringArray noteLines(const juce::String& text, const juce::Font& font, float width)
{
    const auto fill = [&](float into)
    {
        juce::StringArray lines;
        for (const auto& paragraph : juce::StringArray::fromLines(text))
        {
            juce::String line;
            for (const auto& word : wordsOf(paragraph))
            {
                const auto longer = line.isEmpty() ? word : line + " " + word;
                // Without the isNotEmpty test, a word wider than the width would put an empty line
                // before itself.
                if (line.isNotEmpty() && lineWidth(font, longer) > into)
                {
                    lines.add(line);
                    line = word;
                }
                else
                    line = longer;
            }
            // Runs for a blank paragraph too, which keeps an empty line in the text as an empty
            // row.
            lines.add(line);
        }
        return lines;
    };

    // The lines as even as they come: the narrowest width (to a quarter pixel) that fills no
    // more lines than the whole width does, so that no last line holds a word or two alone.
    const auto filled = fill(width);
    if (filled.size() < 2)
        return filled;
    // Halves the range until it is a quarter pixel wide; from 200 pixels that takes ten passes.
    // Throughout, wide is a width known to need no more lines than the full width, which is why
    // the result is filled at wide and not at the last middle.
    auto narrow = 0.0f, wide = width;
    while (wide - narrow > 0.25f)
    {
        const auto middle = (narrow + wide) / 2.0f;
        if (fill(middle).size() > filled.size())
            narrow = middle;
        else
            wide = middle;
    }
    return fill(wide);
}

juce::Font NoteLabel::font()
{
    return getLookAndFeel().getLabelFont(*this);
}

juce::Rectangle<int> NoteLabel::textArea()
{
    return getLookAndFeel().getLabelBorderSize(*this).subtractedFrom(getLocalBounds());
}

juce::StringArray NoteLabel::lines()
{
    if (isBeingEdited())
        return {};
    const auto shown = font();
    const auto area = textArea();
    // Whole rows only: a height of 40 with a 15 pixel font gives 2. A label lower than one line
    // still counts as 1.
    const auto rows = std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) / shown.getHeight()));
    // The height is left out of the comparison because it changes only rows, not the wrapping. The
    // initial width of -1 and unset font make the first call lay out.
    const Layout wanted{getText(), shown, area.getWidth(), {}};
    if (laidOut.text != wanted.text || laidOut.font != wanted.font || laidOut.width != wanted.width)
    {
        laidOut = wanted;
        laidOut.lines = noteLines(wanted.text, shown, static_cast<float>(wanted.width));
    }
    const auto& wrapped = laidOut.lines;
    if (wrapped.size() > rows)
        return {};
    return wrapped;
}

void NoteLabel::paint(juce::Graphics& g)
{
    const auto wrapped = lines();
    if (wrapped.isEmpty())
    {
        juce::Label::paint(g);
        return;
    }
    g.fillAll(findColour(backgroundColourId));
    const auto shown = font();
    const auto area = textArea().toFloat();
    const auto justification = getJustificationType();
    const auto lineHeight = shown.getHeight();
    const auto block = lineHeight * static_cast<float>(wrapped.size());
    auto top = area.getY() + (area.getHeight() - block) / 2.0f;
    if (justification.testFlags(juce::Justification::top))
        top = area.getY();
    else if (justification.testFlags(juce::Justification::bottom))
        top = area.getBottom() - block;

    g.setColour(findColour(textColourId).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
    g.setFont(shown);
    // The vertical placing is already in top, so each line keeps only the horizontal flags within
    // its own strip, one line high.
    const auto along =
        juce::Justification(justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
    for (int i = 0; i < wrapped.size(); ++i)
        drawText(g, wrapped[i], area.withY(top + lineHeight * static_cast<float>(i)).withHeight(lineHeight), along,
                 false);
    g.setColour(findColour(outlineColourId).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
    g.drawRect(getLocalBounds());
}

} // namespace kestrova::tamberlin::ui
