/*
 * Shows one cue's bar, pattern and name for editing, and builds the Play and Stop buttons. Data
 * goes one way: syncCueProperties picks the selected cue, and update puts it into the fields.
 * Entries go out through the callbacks and are not stored here, so a field shows the accepted
 * value only after the next update. The remembered lane, position and slot let update tell another
 * cue from a refresh of the same one, which decides whether text being typed may be replaced.
 */
#include "ui/views/CuePropertiesStrip.h"

#include "instruments/InstrumentProfile.h"
#include "platform/ExactlyEqual.h"
#include "ui/look/Palette.h"
#include "ui/look/SvgAsset.h"
#include "ui/views/ArrangerView.h"

#include <QuillmarchAssets.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kestrova::tamberlin
{
namespace
{
// The colour that icon() replaces. The swap matches this exact colour, so shapes drawn in any
// other keep theirs.
const juce::Colour iconColour{0xffedf3f5};

// Without a colour the icon comes back as loaded. The result is null if the SVG gave no drawable.
std::unique_ptr<juce::Drawable> icon(bool play, std::optional<juce::Colour> colour)
{
    auto drawable = play ? ui::drawableFromSvg(QuillmarchAssets::transportplay_svg,
                                               static_cast<size_t>(QuillmarchAssets::transportplay_svgSize))
                         : ui::drawableFromSvg(QuillmarchAssets::transportstop_svg,
                                               static_cast<size_t>(QuillmarchAssets::transportstop_svgSize));
    if (drawable != nullptr && colour)
        drawable->replaceColour(iconColour, *colour);
    return drawable;
}
} // namespace

CuePropertiesStrip::CuePropertiesStrip()
{
    setName("Selected cue properties");
    hintLabel.setText("Select a cue to see its properties. Double-click a cue to open its pattern.",
                      juce::dontSendNotification);
    hintLabel.setColour(juce::Label::textColourId, ui::mutedColour);
    barEditor.setTitle("Selected cue bar");
    nameEditor.setTitle("Selected cue name");
    // Their texts sit midway up the fields, level with the pattern box's and the captions': the
    // line is centred in the whole field, with no top indent pushing it down.
    for (auto* field : {&barEditor, &nameEditor})
    {
        field->setJustification(juce::Justification::centredLeft);
        field->setIndents(field->getLeftIndent(), 0);
    }
    patternBox.setTitle("Selected cue pattern");
    for (auto* caption : {&barCaption, &patternCaption, &nameCaption})
        caption->setColour(juce::Label::textColourId, ui::mutedColour);
    nameCaption.setBorderSize({1, 3, 1, 3}); // "Name" whole in its 46 pixels
    for (auto* child : std::initializer_list<juce::Component*>{&hintLabel, &barCaption, &barEditor, &patternCaption,
                                                               &patternBox, &nameCaption, &nameEditor})
        addAndMakeVisible(child);

    barEditor.onReturnKey = [this]
    {
        if (onBarChanged)
            onBarChanged(barEditor.getText());
        // Giving up the focus lets the next update write the field again, so a bar that was not
        // accepted gives way to the cue's own.
        barEditor.giveAwayKeyboardFocus();
    };
    nameEditor.onReturnKey = [this]
    {
        if (onNameChanged)
            onNameChanged(nameEditor.getText());
        nameEditor.giveAwayKeyboardFocus();
    };
    patternBox.onChange = [this]
    {
        shownPattern.forget(); // the next update shows the cue's pattern, taken or not
        // Item ids are the slot plus 1, because a ComboBox keeps id 0 for no selection.
        if (onPatternChanged)
            onPatternChanged(patternBox.getSelectedId() - 1);
    };
}

CuePropertiesStrip::~CuePropertiesStrip() = default;

// Bars count from 1, so position 5.0 with 4 quarter notes per bar gives 5 / 4 + 1, shown as
// "2.25".
juce::String CuePropertiesStrip::barText(double position, double quarterNotesPerBar)
{
    const auto length = std::isfinite(quarterNotesPerBar) && quarterNotesPerBar > 0.0 ? quarterNotesPerBar : 4.0;
    // The largest double has 309 digits before the point; with sign, point and four decimals that
    // still fits.
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof(buffer), position / length + 1.0, std::chars_format::fixed, 4);
    if (error != std::errc{})
        return {};
    juce::String text(buffer, static_cast<size_t>(end - buffer));
    // Zeros go only from text with a point, and the point goes last: "10.0000" becomes "10." and
    // then "10", with its own zero kept.
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text;
}

void CuePropertiesStrip::update(std::optional<ArrangementCue> cue, int profileIndex, double quarterNotesPerBar,
                                const juce::String& name, int lane)
{
    hintLabel.setVisible(!cue);
    for (auto* child : std::initializer_list<juce::Component*>{&barCaption, &barEditor, &patternCaption, &patternBox,
                                                               &nameCaption, &nameEditor})
        child->setVisible(cue.has_value());
    if (!cue)
    {
        // No cue is shown with lane -1 by syncCueProperties, so the next cue counts as changed and
        // fills the fields even if one has the focus.
        shownLane = -1;
        shownPattern.forget();
        return;
    }

    // Must be worked out before the shown values are overwritten at the end. A drag that moves the
    // cue also counts as a change, so its new bar replaces text being typed.
    const auto changed = lane != shownLane || !exactlyEqual(cue->position, shownPosition) || cue->program != shownSlot;
    // The pattern list is rebuilt only for another instrument. Clearing it drops the box's
    // selection, so the remembered pattern is forgotten too.
    if (profileIndex != shownProfile)
    {
        shownProfile = profileIndex;
        patternBox.clear(juce::dontSendNotification);
        const auto& profile = profileAt(profileIndex);
        for (int slot = 0; slot < profile.patternCount; ++slot)
            patternBox.addItem(patternLabel(profileIndex, slot), slot + 1);
        shownPattern.forget();
    }
    if (changed || !barEditor.hasKeyboardFocus(true))
        barEditor.setText(barText(cue->position, quarterNotesPerBar), false);
    if (changed || !nameEditor.hasKeyboardFocus(true))
        nameEditor.setText(name, false);
    // A choice on its way from the box to its handler stays until the cue's pattern changes.
    shownPattern.show(cue->program + 1);
    shownLane = lane;
    shownPosition = cue->position;
    shownSlot = cue->program;
}

void CuePropertiesStrip::resized()
{
    const auto bounds = getLocalBounds();
    auto row =
        juce::Rectangle<int>(bounds.getX(), bounds.getY() + 3, bounds.getWidth(), std::max(bounds.getHeight() - 6, 0));
    hintLabel.setBounds(row);
    // Takes no more than what is left, so in a narrow strip the later fields shrink to nothing.
    // The fixed parts need 388 pixels; the name field gets the rest.
    const auto take = [&row](int width) { return row.removeFromLeft(std::min(width, row.getWidth())); };
    barCaption.setBounds(take(34));
    barEditor.setBounds(take(82));
    take(14);
    patternCaption.setBounds(take(58));
    patternBox.setBounds(take(140));
    take(14);
    nameCaption.setBounds(take(46));
    nameEditor.setBounds(row);
}

void syncCueProperties(CuePropertiesStrip& strip, const ArrangerView* arranger, int lane, int profileIndex,
                       double quarterNotesPerBar)
{
    std::optional<ArrangementCue> cue;
    juce::String name;
    auto profile = 0;
    if (arranger != nullptr && lane >= 0)
    {
        profile = profileIndex;
        if (const auto selected = arranger->selection())
        {
            const auto& drag = arranger->currentCueDrag();
            // While a moved drag is pending, the cue is read from an arrangement with that cue at
            // its dragged position, so the bar text follows the mouse.
            const auto shown =
                drag && drag->moved ? withCueAt(arranger->cues(), drag->index, drag->position) : arranger->cues();
            // A selected index past the last cue shows no cue.
            if (*selected < shown.count)
            {
                cue = shown.cues[*selected];
                name = arranger->model().name(cue->program);
            }
        }
    }
    // Called in every case, so that losing the selection brings back the hint.
    strip.update(cue, profile, quarterNotesPerBar, name, lane);
}

LiveTransportButton::LiveTransportButton(bool play)
    : juce::DrawableButton(play ? "Play Ableton" : "Stop Ableton", juce::DrawableButton::ImageFitted)
{
    setTitle(play ? "Play Ableton" : "Stop Ableton");
    setEdgeIndent(7);
    const auto normal = icon(play, std::nullopt);
    const auto green = icon(play, juce::Colour(0xff67c878));
    const auto grey = icon(play, juce::Colour(0xff62696d));
    // JUCE's order is normal, over, down and disabled, first for off and then for on. The button
    // makes its own copies, so these drawables may end with the constructor.
    setImages(normal.get(), normal.get(), green.get(), grey.get(), green.get(), green.get(), green.get(), grey.get());
}

} // namespace kestrova::tamberlin
