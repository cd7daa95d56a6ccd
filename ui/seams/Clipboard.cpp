#include "ui/seams/Clipboard.h"

#include "ui/master/TextField.h"

namespace kestrova::tamberlin::ui
{

void JuceClipboard::copyText(const juce::String& text)
{
    juce::SystemClipboard::copyTextToClipboard(text);
}

void JuceClipboard::readText(std::function<void(const juce::String& text)> done)
{
    // Another program's text arrives as the bytes it put there.
    const auto text = wellFormedText(juce::SystemClipboard::getTextFromClipboard());
    if (done)
        done(text);
}

} // namespace kestrova::tamberlin::ui
