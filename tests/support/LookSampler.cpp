/*
 * Draws one fixed picture of the look from live parts: the constructor dresses real controls in
 * the look and loads the SVG drawables, resized cuts the area into horizontal bands, and paint
 * fills those bands. The band rectangles are the state that resized and paint share, and the
 * header's area accessors return the same ones. The constructor sets no size, so the bands stay
 * empty until a caller sizes the component.
 */
#include "tests/support/LookSampler.h"

#include "ui/look/Drawing.h"
#include "ui/look/Palette.h"
#include "ui/look/SvgAsset.h"

#include <QuillmarchAssets.h>

namespace kestrova::tamberlin::test
{
namespace
{
// Measured and then drawn in paint; both calls must get the same text, or the box would not fit
// it.
const juce::String hintText =
    "Drag the middle to scroll. Drag either end handle to zoom; the opposite end stays fixed.";

// Gives null for a name that has no resource; paint tests each drawable before it draws it, so a
// missing asset leaves a gap instead of a crash.
std::unique_ptr<juce::Drawable> resourceDrawable(const char* name)
{
    int size = 0;
    const auto* data = QuillmarchAssets::getNamedResource(name, size);
    return data == nullptr ? nullptr : kestrova::tamberlin::ui::drawableFromSvg(data, static_cast<size_t>(size));
}
} // namespace

LookSampler::LookSampler()
{
    // Holds because paint begins by filling the whole component.
    setOpaque(true);
    accentButton.setColour(juce::TextButton::buttonColourId, ui::accentColour);
    accentButton.setColour(juce::TextButton::textColourOffId, ui::backgroundColour);
    // A step of 1/96 has no finite decimal form, so the number of places shown is set to two
    // below. The value 1.5 lies exactly on a step, the 144th.
    slider.setRange(0.0, 8.0, 1.0 / 96.0);
    slider.setValue(1.5, juce::dontSendNotification);
    slider.setNumDecimalPlacesToDisplay(2);
    slider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 80, 24);
    addAndMakeVisible(button);
    addAndMakeVisible(accentButton);
    addAndMakeVisible(slider);
    // Last, so the children made above take the look too (the slider makes its value box anew).
    setLookAndFeel(&look);
    logo = resourceDrawable("kestrovaquillmarchlockupondark_svg");
    play = resourceDrawable("transportplay_svg");
    stop = resourceDrawable("transportstop_svg");
}

LookSampler::~LookSampler()
{
    // The look is a member and is destroyed before the Component base, which must no longer refer
    // to it by then.
    setLookAndFeel(nullptr);
}

// Searches the slider's children for its value box, a Label that the look makes, so the result is
// the font really in use. Without such a child it falls back to the look's text font at 14.
juce::Font LookSampler::valueFont() const
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child))
            return box->getFont();
    return look.text(14.0f);
}

// Each removeFromTop takes its strip off what is left, so the order here is the order on screen.
// At 760 by 600 the margins leave 728 by 568; the bands and gaps above the hints take 494, which
// leaves the hints 74.
void LookSampler::resized()
{
    auto area = getLocalBounds().reduced(16);
    assets = area.removeFromTop(84);
    area.removeFromTop(8);
    palette = area.removeFromTop(64);
    area.removeFromTop(12);
    fonts = area.removeFromTop(150);
    area.removeFromTop(8);
    auto controls = area.removeFromTop(34);
    button.setBounds(controls.removeFromLeft(120));
    controls.removeFromLeft(8);
    accentButton.setBounds(controls.removeFromLeft(100));
    controls.removeFromLeft(16);
    slider.setBounds(controls.removeFromLeft(320));
    area.removeFromTop(12);
    events = area.removeFromTop(110);
    area.removeFromTop(12);
    hints = area;
}

void LookSampler::paint(juce::Graphics& g)
{
    g.fillAll(ui::backgroundColour);

    // The lockup and the icons, on the background as the windows draw them.
    if (logo != nullptr)
        logo->drawWithin(g, assets.withWidth(assets.getHeight() * 4).toFloat(), juce::RectanglePlacement::xLeft, 1.0f);
    // The rightmost 80 pixels, 24 high: two icons of 24, each followed by a gap of 16.
    auto icons = assets.withTrimmedLeft(assets.getWidth() - 80).withSizeKeepingCentre(80, 24);
    for (auto* icon : {play.get(), stop.get()})
    {
        if (icon != nullptr)
            icon->drawWithin(g, icons.removeFromLeft(24).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        icons.removeFromLeft(16);
    }

    // The palette.
    const std::pair<const char*, juce::Colour> colours[] = {
        {"background", ui::backgroundColour},
        {"panel", ui::panelColour},
        {"line", ui::lineColour},
        {"muted", ui::mutedColour},
        {"text", ui::textColour},
        {"accent", ui::accentColour},
        {"gold", ui::goldColour},
        {"start", ui::startColour},
        {"stop", ui::stopColour},
    };
    auto swatches = palette;
    // Whole pixels: 728 / 9 gives 80, and the 8 left over stay empty at the right.
    const auto swatchWidth = palette.getWidth() / static_cast<int>(std::size(colours));
    for (const auto& [name, colour] : colours)
    {
        auto swatch = swatches.removeFromLeft(swatchWidth).reduced(3, 0);
        // Taken off before the fill, so that the name stands below the colour and not on it.
        auto label = swatch.removeFromBottom(18);
        g.setColour(colour);
        g.fillRoundedRectangle(swatch.toFloat(), 4.0f);
        // The outline keeps the background swatch visible, as its fill equals what lies around it.
        g.setColour(ui::lineColour);
        g.drawRoundedRectangle(swatch.toFloat().reduced(0.5f), 4.0f, 1.0f);
        g.setColour(ui::mutedColour);
        g.setFont(look.text(12.0f));
        g.drawText(name, label, juce::Justification::centredLeft);
    }

    // Both typefaces at the sizes the windows use.
    auto lines = fonts;
    // Takes its row off the shared rectangle, so the calls below stack downwards in order. A row
    // is the font's height plus 10.
    const auto line = [&](const juce::Font& font, const juce::String& text, juce::Colour colour)
    {
        g.setFont(font);
        g.setColour(colour);
        g.drawText(text, lines.removeFromTop(static_cast<int>(font.getHeight()) + 10),
                   juce::Justification::centredLeft);
    };
    line(look.text(18.0f), "Space Grotesk 18  Lane 1  Analog Rytm  Arranger  Setup", ui::textColour);
    line(look.text(15.0f), "Space Grotesk 15 (buttons)  Set Start Rytm  Remove stop", ui::textColour);
    line(look.text(14.0f), "Space Grotesk 14 (hints)  Bar 1 is the song start.", ui::textColour);
    line(look.text(12.0f), "Space Grotesk 12  Live cues imported. Cmd+Z restores the previous arrangement.",
         ui::mutedColour);
    line(valueFont(), "JetBrains Mono 14 (slider values)  0.00  1.50  8.00", ui::textColour);
    line(look.text(15.0f), ui::songPosition(21.75, 4.0) + "  " + ui::songPosition(5.5, 4.0) + "  song positions",
         ui::goldColour);

    // Cue boxes: selected and not, markers, narrow widths down to 19 pixels and below.
    auto band = events;
    g.setColour(ui::panelColour);
    g.fillRoundedRectangle(band.toFloat(), 4.0f);
    const auto top = band.getY() + 14;
    const auto bottom = band.getBottom() - 10;
    int x = band.getX() + 12;
    const struct
    {
        int width;
        const char* label;
        juce::Colour colour;
        bool selected;
    } boxes[] = {
        {120, "A01 Intro", ui::accentColour, false},  {120, "B03 Chorus", ui::accentColour, true},
        {80, "Start", ui::startColour, false},        {80, "Stop", ui::stopColour, true},
        {40, "C05", juce::Colour(0xffbd83ed), false}, {24, "C06", juce::Colour(0xfff0d552), false},
        {20, "D01", juce::Colour(0xff67c878), false}, {19, "D02", juce::Colour(0xff67c878), true},
        {12, "D03", juce::Colour(0xffe56cb0), false},
    };
    for (const auto& box : boxes)
    {
        // The position passed is the box's own left edge, so it lies within the box, unlike in the
        // call after the loop.
        ui::drawEvent(g, x, {x, top, box.width, 30}, bottom, box.label, box.colour, box.selected);
        x += box.width + 14;
    }
    // A box whose position line lies outside it: no line.
    ui::drawEvent(g, x - 6, {x, top + 40, 60, 24}, bottom, "E07", ui::accentColour, false);

    // A hover hint as the hint window paints it, placed beside a pointer.
    const juce::Point<int> pointer(hints.getX() + 40, hints.getY() + 6);
    // The bounds are in this component's coordinates, while drawTooltip gets only a size and
    // paints from the origin, hence the shift below. The dot has to be drawn before that shift.
    const auto tip = look.getTooltipBounds(hintText, pointer, getLocalBounds());
    g.setColour(ui::textColour);
    g.fillEllipse(juce::Rectangle<float>(5.0f, 5.0f).withCentre(pointer.toFloat()));
    juce::Graphics::ScopedSaveState saved(g);
    g.setOrigin(tip.getPosition());
    look.drawTooltip(g, hintText, tip.getWidth(), tip.getHeight());
}

} // namespace kestrova::tamberlin::test
