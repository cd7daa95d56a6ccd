#pragma once

#include "ui/look/MenuWindowWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin
{

// The look of the plug-in's windows: the dark palette, Space Grotesk for labels and buttons,
// JetBrains Mono for slider values, the hint boxes of ui::HoverHints, carets that blink only in
// the focused text editor (ui::FocusedCaret), and ui::WellFormedInput as the input filter of the
// text editors the framework makes itself (ui::TextField filters its own), and the watch of the
// pop-up menus drawn with it, which has what a closed menu covered repainted (ui::MenuWindowWatch).
// Every top-level window owns one, which must outlive every component that uses it; menus still
// open when it goes fall back to the framework's look. Message thread.
class BrandLookAndFeel : public juce::LookAndFeel_V4
{
public:
    BrandLookAndFeel();
    ~BrandLookAndFeel() override;

    // The embedded Space Grotesk at a height; every label font of the windows comes from here.
    juce::Font text(float height) const;

    // The text of a hint in text(14) and the main text colour, wrapped by word to a width.
    juce::TextLayout hintLayout(const juce::String& tip, float maximumWidth) const;

    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    juce::CaretComponent* createCaretComponent(juce::Component* keyFocusOwner) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& tipText, int width, int height) override;
    // Every menu window the framework makes with this look, submenus included, is watched.
    void preparePopupMenuWindow(juce::Component& newWindow) override;

private:
    juce::Typeface::Ptr textTypeface;
    juce::Typeface::Ptr monoTypeface;
    ui::MenuWindowWatch menuWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BrandLookAndFeel)
};

} // namespace kestrova::tamberlin
