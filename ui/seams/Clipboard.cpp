#include "ui/seams/Clipboard.h"

#include "platform/Utf8Text.h"

#include <cstring>
#include <string_view>

namespace kestrova::tamberlin::ui
{

juce::String wellFormedText(const juce::String& text)
{
    // The bytes as the string holds them, measured to their terminating zero: the framework's own
    // length and iteration would step over the zero after a broken lead byte.
    const auto* raw = text.toRawUTF8();
    const std::string_view bytes(raw, std::strlen(raw));
    if (isWellFormedUtf8(bytes))
        return text;
    const auto repaired = withReplacementCharacters(bytes);
    return juce::String::fromUTF8(repaired.data(), static_cast<int>(repaired.size()));
}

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
