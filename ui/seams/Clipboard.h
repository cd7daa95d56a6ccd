#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kestrova::tamberlin::ui
{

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
