#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::ui
{

// A text button in a face and text colour of its own while it can be pressed. Disabled, it takes
// the plain button colours of its look and feel, as every other disabled button shows them, so
// that a coloured face never offers a press that does nothing. Message thread.
class AccentButton : public juce::TextButton
{
public:
    AccentButton(const juce::String& buttonText, juce::Colour face, juce::Colour textColour);

    void enablementChanged() override;

private:
    void showColours();

    const juce::Colour enabledFace;
    const juce::Colour enabledText;
};

} // namespace kestrova::tamberlin::ui
