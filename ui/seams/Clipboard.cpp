#include "ui/seams/Clipboard.h"

namespace kestrova::tamberlin::ui
{

void JuceClipboard::copyText(const juce::String& text)
{
    juce::SystemClipboard::copyTextToClipboard(text);
}

void JuceClipboard::readText(std::function<void(const juce::String& text)> done)
{
    const auto text = juce::SystemClipboard::getTextFromClipboard();
    if (done)
        done(text);
}

} // namespace kestrova::tamberlin::ui
