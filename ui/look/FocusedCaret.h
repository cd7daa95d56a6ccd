#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin::ui
{

// A text editor's caret that blinks only while its editor has the keyboard focus. The
// framework's caret keeps a 380 ms timer running for every text editor, focused or not, shown or
// not; this one stops its timer when the editor loses the focus (the editor places its caret
// anew on every focus change) and starts it when the editor gains it. Message thread.
class FocusedCaret : public juce::CaretComponent
{
public:
    static constexpr int blinkMs = 380;

    // keyFocusOwner: the editor whose focus shows the caret; without one the caret always blinks.
    explicit FocusedCaret(juce::Component* keyFocusOwner);
    ~FocusedCaret() override;

    void setCaretPosition(const juce::Rectangle<int>& characterArea) override;

    // Whether the blink timer runs.
    bool blinking() const noexcept { return blink.isTimerRunning(); }

private:
    class Blink : public juce::Timer
    {
    public:
        explicit Blink(FocusedCaret& caret) : owner(caret) {}
        void timerCallback() override;

    private:
        FocusedCaret& owner;
    };

    bool shouldShow() const;

    juce::Component* focusOwner;
    Blink blink{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FocusedCaret)
};

} // namespace kestrova::tamberlin::ui
