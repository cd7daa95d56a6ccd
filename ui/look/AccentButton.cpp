/*
 * Both colours are set on the button itself while it is enabled, first at construction and then
 * after each enablement change; removing them when it is disabled lets the look and feel's own
 * colours show through.
 */
#include "ui/look/AccentButton.h"

namespace kestrova::tamberlin::ui
{

AccentButton::AccentButton(const juce::String& buttonText, juce::Colour face, juce::Colour textColour)
    : juce::TextButton(buttonText), enabledFace(face), enabledText(textColour)
{
    showColours();
}

void AccentButton::enablementChanged()
{
    showColours();
    juce::TextButton::enablementChanged();
}

void AccentButton::showColours()
{
    if (isEnabled())
    {
        setColour(buttonColourId, enabledFace);
        setColour(textColourOffId, enabledText);
    }
    else
    {
        removeColour(buttonColourId);
        removeColour(textColourOffId);
    }
}

} // namespace kestrova::tamberlin::ui
