#include "ui/look/BrandLookAndFeel.h"

#include "ui/look/FocusedCaret.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"
#include "ui/look/TextField.h"

#include <QuillmarchAssets.h>

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin
{
namespace
{
juce::Typeface::Ptr embeddedTypeface(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

// Whole pixels that hold a laid-out text: a box narrower than its layout would wrap the text
// again, onto a line the box has no room for.
int pixelsHolding(float value)
{
    return static_cast<int>(std::ceil(value));
}
} // namespace

BrandLookAndFeel::BrandLookAndFeel()
    : textTypeface(
          embeddedTypeface(QuillmarchAssets::SpaceGroteskRegular_ttf, QuillmarchAssets::SpaceGroteskRegular_ttfSize)),
      monoTypeface(
          embeddedTypeface(QuillmarchAssets::JetBrainsMonoMedium_ttf, QuillmarchAssets::JetBrainsMonoMedium_ttfSize))
{
    setColour(juce::Label::textColourId, ui::textColour);
    setColour(juce::Slider::backgroundColourId, ui::lineColour);
    setColour(juce::Slider::trackColourId, ui::accentColour);
    setColour(juce::Slider::thumbColourId, ui::accentColour);
    setColour(juce::Slider::textBoxBackgroundColourId, ui::panelColour);
    setColour(juce::Slider::textBoxTextColourId, ui::textColour);
    setColour(juce::Slider::textBoxOutlineColourId, ui::mutedColour);
    setColour(juce::TextEditor::backgroundColourId, ui::panelColour);
    setColour(juce::TextEditor::textColourId, ui::textColour);
    setColour(juce::TextEditor::outlineColourId, ui::mutedColour);
    setColour(juce::TextEditor::focusedOutlineColourId, ui::accentColour);
    setColour(juce::TextButton::buttonColourId, ui::lineColour);
    setColour(juce::TextButton::textColourOffId, juce::Colour(0xffd9efff));
}

BrandLookAndFeel::~BrandLookAndFeel()
{
    textTypeface = nullptr;
    monoTypeface = nullptr;
}

juce::Font BrandLookAndFeel::text(float height) const
{
    return ui::makeFont(textTypeface, height);
}

juce::TextLayout BrandLookAndFeel::hintLayout(const juce::String& tip, float maximumWidth) const
{
    juce::AttributedString string;
    string.setJustification(juce::Justification::left);
    string.setWordWrap(juce::AttributedString::byWord);
    string.setLineSpacing(0.0f);
    string.append(tip, text(14.0f), ui::textColour);
    juce::TextLayout layout;
    layout.createLayout(string, maximumWidth);
    return layout;
}

juce::Font BrandLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return text(15.0f);
}

juce::Label* BrandLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* box = LookAndFeel_V4::createSliderTextBox(slider);
    box->setFont(ui::makeFont(monoTypeface, 14.0f));
    return box;
}

juce::CaretComponent* BrandLookAndFeel::createCaretComponent(juce::Component* keyFocusOwner)
{
    // Every text editor of the windows asks its look for its caret when it is shown. The editors
    // the framework makes itself (a slider's text box opens one on a click) are not TextFields:
    // what is typed or pasted into them passes the same filter.
    if (auto* editor = dynamic_cast<juce::TextEditor*>(keyFocusOwner);
        editor != nullptr && dynamic_cast<ui::TextField*>(editor) == nullptr && editor->getInputFilter() == nullptr)
        editor->setInputFilter(&ui::WellFormedInput::instance(), false);
    return new ui::FocusedCaret(keyFocusOwner);
}

juce::Rectangle<int> BrandLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    const auto layoutWidth = std::max(std::min(parentArea.getWidth(), 324), 84) - 24;
    auto layout = hintLayout(tipText, static_cast<float>(layoutWidth));
    // drawTooltip lays the tip out again to the box's width: widen the box until that gives the
    // same lines, as a layout's own width can be a hair short of what it needs to stay unwrapped.
    const auto lines = layout.getNumLines();
    auto textWidth = std::min(pixelsHolding(layout.getWidth()), layoutWidth);
    while (textWidth < layoutWidth)
    {
        auto again = hintLayout(tipText, static_cast<float>(textWidth));
        if (again.getNumLines() <= lines)
        {
            layout = std::move(again);
            break;
        }
        ++textWidth;
    }
    const auto w = textWidth + 20;
    const auto h = pixelsHolding(layout.getHeight()) + 16;

    auto x = screenPos.x + 18;
    if (screenPos.x + 18 + w > parentArea.getRight())
        x = screenPos.x - w - 12;
    auto y = screenPos.y + 24;
    if (screenPos.y + 24 + h > parentArea.getBottom())
        y = screenPos.y - h - 12;

    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}

void BrandLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& tipText, int width, int height)
{
    const juce::Rectangle<float> box(0.5f, 0.5f, static_cast<float>(std::max(width - 1, 0)),
                                     static_cast<float>(std::max(height - 1, 0)));
    g.setColour(juce::Colour(0xff55585c).withAlpha(0.82f));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(juce::Colour(0xffc1c5ca).withAlpha(0.6f));
    g.drawRoundedRectangle(box, 4.0f, 0.75f);

    const auto layout = hintLayout(tipText, static_cast<float>(width - 20));
    layout.draw(g,
                juce::Rectangle<float>(10.0f, 8.0f, static_cast<float>(width - 20), static_cast<float>(height - 16)));
}

void BrandLookAndFeel::preparePopupMenuWindow(juce::Component& newWindow)
{
    LookAndFeel_V4::preparePopupMenuWindow(newWindow);
    menuWindows.watch(newWindow);
}

} // namespace kestrova::tamberlin
