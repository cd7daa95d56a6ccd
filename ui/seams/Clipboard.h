#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kestrova::tamberlin::ui
{

// Text that may hold bytes that are not UTF-8 (the X clipboard hands over what another program
// put there, as it is) made well-formed before the framework sees it: the framework's text
// editor trusts every lead byte and reads past the end of a broken sequence. Each byte at which
// the text stops being UTF-8 becomes one U+FFFD (a surrogate code point in its three bytes becomes
// one), so the user sees where something unreadable was; well-formed text comes back as it is.
// Any thread.
juce::String wellFormedText(const juce::String& text);

// The text clipboard. Message thread.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    virtual void copyText(const juce::String& text) = 0;

    // Hands the clipboard's text (empty when it holds none) to done, before returning or later.
    // Guard a window's callback with whileAlive.
    virtual void readText(std::function<void(const juce::String& text)> done) = 0;
};

// The system clipboard; the text it reads is made well-formed UTF-8 (wellFormedText).
class JuceClipboard final : public Clipboard
{
public:
    void copyText(const juce::String& text) override;
    void readText(std::function<void(const juce::String& text)> done) override;
};

} // namespace kestrova::tamberlin::ui
