/*
 * Draws one timeline event and formats a song position as text. drawEvent paints from back to
 * front (position line, filled box, outline, grip lines, label), so that later parts cover earlier
 * ones. songPosition splits quarter notes into bar, beat and sixteenth by taking floors, within
 * bounds that keep the integer conversions in range.
 */
#include "ui/master/Drawing.h"

#include "ui/master/Palette.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin::ui
{

void drawEvent(juce::Graphics& g, int lineX, juce::Rectangle<int> box, int lineBottom, const juce::String& label,
               juce::Colour colour, bool selected)
{
    const auto x = static_cast<float>(box.getX());
    const auto y = static_cast<float>(box.getY());
    const auto width = static_cast<float>(box.getWidth());
    const auto height = static_cast<float>(box.getHeight());

    g.setColour(colour);
    if (box.getX() <= lineX && lineX <= box.getRight())
        g.drawLine(static_cast<float>(lineX), y, static_cast<float>(lineX), static_cast<float>(lineBottom),
                   selected ? 2.5f : 1.5f);

    g.setGradientFill(juce::ColourGradient::vertical(colour.brighter(0.14f), y, colour.darker(0.12f), y + height));
    g.fillRoundedRectangle(box.toFloat(), 3.0f);

    // The half-pixel inset puts the one-pixel stroke of an unselected box on whole pixels, inside
    // the box.
    const juce::Rectangle<float> outline(x + 0.5f, y + 0.5f, std::max(width - 1.0f, 0.0f),
                                         std::max(height - 1.0f, 0.0f));
    if (selected)
    {
        g.setColour(accentColour);
        g.drawRoundedRectangle(outline, 3.0f, 2.0f);
    }
    else
    {
        g.setColour(colour.darker(0.35f));
        g.drawRoundedRectangle(outline, 3.0f, 1.0f);
    }

    g.setColour(backgroundColour);
    for (const auto gripX : {x + 5.0f, x + 8.0f})
        g.drawLine(gripX, y + 7.0f, gripX, y + height - 7.0f, 1.0f);

    g.setFont(juce::Font(12.0f));
    // The label starts 14 pixels in, clear of the grip lines, and ends 5 short of the right edge:
    // a box 100 wide leaves 81.
    const auto textWidth = box.getWidth() <= 19 ? 0 : box.getWidth() - 19;
    g.drawText(label, juce::Rectangle<int>(box.getX() + 14, box.getY(), textWidth, box.getHeight()),
               juce::Justification::centredLeft, true);
}

juce::String songPosition(double position, double quarterNotesPerBar)
{
    if (!std::isfinite(position) || !std::isfinite(quarterNotesPerBar) || !(quarterNotesPerBar > 0.0))
        return "1.1.1";
    // With 4 quarter notes per bar, 9.75 gives bar 2 and rest 1.75, so beat 1 and sixteenth 4: the
    // text is "3.2.4".
    const auto q = std::max(position, 0.0);
    // Bars beyond 10^15 would not fit the integer text; no song reaches them.
    const auto bar = std::min(std::floor(q / quarterNotesPerBar), 1.0e15);
    const auto rest = std::max(q - bar * quarterNotesPerBar, 0.0);
    const auto beat = std::min(std::floor(rest), 1.0e15);
    // The clamp holds the range 1 to 4 even where the beat was capped and the remainder exceeds
    // one beat.
    const auto sixteenth = std::clamp(std::floor((rest - beat) * 4.0) + 1.0, 1.0, 4.0);
    return juce::String(static_cast<int64_t>(bar) + 1) + "." + juce::String(static_cast<int64_t>(beat) + 1) + "." +
           juce::String(static_cast<int>(sixteenth));
}

} // namespace kestrova::tamberlin::ui
