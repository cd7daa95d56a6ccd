/*
 * Shows one lane's arrangement on a bar timeline and edits it through an ArrangementModel. Field
 * edits, buttons and finished drags change the model, then publish() hands the new state to the
 * owner's callbacks; the setters for cues, names and marker bars change the model without
 * publishing. A cue drag stays out of the model until the mouse is released, while a marker drag
 * previews in the model and has to put the old bar back first. Positions are in quarter notes and
 * bars count from 1, with quarterNotesPerBar converting between them.
 */
#include "ui/views/ArrangerView.h"

#include "instruments/ProfileFacts.h"
#include "platform/ExactlyEqual.h"
#include "platform/Json.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace kestrova::tamberlin
{
namespace
{
constexpr int rowGap = 8;

// The shortest decimal that reads back to the same double: plain or exponent notation,
// whichever is shorter, plain on a tie. Empty when the conversion fails.
juce::String shortestDecimal(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    if (error != std::errc{})
        return {};
    return juce::String(buffer, static_cast<size_t>(end - buffer));
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
double roundHalfToEven(double value)
{
    const auto nearest = std::round(value);
    // Halving a tie leaves a quarter or three quarters, which rounds without a tie: 2.5 / 2 = 1.25
    // goes to 1 and gives 2, 3.5 / 2 = 1.75 goes to 2 and gives 4.
    if (std::abs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return nearest;
}

void colourButton(juce::TextButton& button, std::optional<juce::Colour> face, juce::Colour text)
{
    // Without a face colour the button keeps the one its look gives it.
    if (face)
        button.setColour(juce::TextButton::buttonColourId, *face);
    button.setColour(juce::TextButton::textColourOffId, text);
}

// A pop-up click: the right button, or a click with Ctrl held.
bool arrangerPopupClick(const juce::MouseEvent& e)
{
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}
} // namespace

void configureSlots(juce::ComboBox& box)
{
    // Item ids are slot + 1 throughout this view, because a combo box uses id 0 for no selection.
    // Code that reads the box subtracts 1 again.
    for (int slot = 0; slot < ArrangerView::slotCount; ++slot)
        box.addItem(slotLabel(slot), slot + 1);
    box.setSelectedId(1);
    box.setTitle("Rytm pattern slot");
}

ArrangerView::ArrangerView(const ui::Services& seams) : services(seams)
{
    setName("Arranger");
    setWantsKeyboardFocus(true);
    buildControls();
    barEditor.pasteFrom(services.clipboard);
    nameEditor.pasteFrom(services.clipboard);
    configureSlots(slotBox);
    barEditor.setText("1", false);
    refreshNavigator();
    showSelection();
}

ArrangerView::~ArrangerView() = default;

void ArrangerView::buildControls()
{
    for (auto* child : std::initializer_list<juce::Component*>{
             &navigator, &slotBox, &barEditor, &nameEditor, &nameLabel, &barLabel, &statusLabel, &insertButton,
             &setStopButton, &removeStopButton, &setStartButton, &removeStartButton, &addRestButton, &addCueButton,
             &updateCueButton, &removeCueButton, &editDraftButton})
        addAndMakeVisible(child);

    insertButton.setTitle("Timeline actions");
    insertButton.setTooltip(
        "Insert a pattern cue, Start or Stop at the clicked bar. Right-click the timeline for the same actions.");
    barEditor.setTitle("Bar number");
    barEditor.setTooltip(
        "Bar 1 is the song start. Cues snap to bars when dragged. Decimal values allow positions within a bar.");
    nameEditor.setTitle("Pattern name");
    nameEditor.setTooltip("Label shared by all cues using this slot in the Live Set. Press Return to save the label "
                          "in the Set.");
    setStopButton.setTitle("Set Stop cue");
    setStopButton.setTooltip("Stop this instrument at the cursor bar. Live keeps playing.");
    removeStopButton.setTitle("Remove Stop cue");
    removeStopButton.setTooltip("Remove this lane's song Stop marker.");
    setStartButton.setTitle("Set Start Rytm cue");
    setStartButton.setTooltip("Place the Start marker at the cursor bar. Used with Start when cued.");
    removeStartButton.setTitle("Remove Start Rytm cue");
    addRestButton.setTitle("Add REST cue");
    addRestButton.setTooltip("Add the checked blank Rytm pattern for a silent section.");

    colourButton(removeStopButton, juce::Colour(0xff1c1d21), juce::Colour(0xffb8c7d1));
    colourButton(removeStartButton, juce::Colour(0xff1c1d21), juce::Colour(0xffb8c7d1));
    colourButton(addCueButton, juce::Colour(0xff35c4d4), juce::Colour(0xff131417));
    colourButton(removeCueButton, std::nullopt, juce::Colour(0xffff9999));

    // These stay off until setInstrument(), setStartCueEditable() or setRestPattern() finds that
    // the lane allows them.
    setStopButton.setEnabled(false);
    removeStopButton.setEnabled(false);
    addRestButton.setEnabled(false);

    slotBox.onChange = [this]
    {
        // Acts only when the box differs from the selected cue's slot, so choosing the same slot
        // again adds no undo step. With no cue selected the choice just waits in the box for
        // addCue().
        if (selectedCue && slotBox.getSelectedId() != cues().cues[*selectedCue].program + 1)
            applyEdit(false);
    };
    barEditor.onReturnKey = [this]
    {
        if (selectedCue)
            applyEdit(false);
    };
    // Puts the selected cue's bar back over what was typed; with no cue selected the typed text
    // stays.
    barEditor.onEscapeKey = [this] { showSelection(); };
    // The navigator already shows this range, so it is not refreshed from here. Its first bar
    // counts from 0: bar offset 16 at 4 quarter notes per bar starts the view at 64.
    navigator.onRangeChanged = [this](double firstBar, double bars)
    {
        viewStart = firstBar * quarterNotesPerBar;
        visibleBars = bars;
        repaint();
    };
    insertButton.onClick = [this] { openCueMenu(MenuTarget::timeline); };
    addCueButton.onClick = [this] { addCue(); };
    setStartButton.onClick = [this] { setMarkerFromBarField(false); };
    removeStartButton.onClick = [this] { removeMarker(false); };
    setStopButton.onClick = [this] { setMarkerFromBarField(true); };
    removeStopButton.onClick = [this] { removeMarker(true); };
    addRestButton.onClick = [this] { addRestCue(); };
    updateCueButton.onClick = [this] { applyEdit(false); };
    removeCueButton.onClick = [this] { applyEdit(true); };
    editDraftButton.onClick = [this]
    {
        if (editPattern)
            editPattern(slotBox.getSelectedId() - 1);
    };
    nameEditor.onReturnKey = [this] { renameSelected(); };
    nameEditor.onEscapeKey = [this] { showSelection(); };
}

const InstrumentProfile& ArrangerView::profile() const
{
    return profileAt(profileIndex);
}

// Names a slot the way the lane's instrument does, the first matching rule winning. Slot 2 reads
// "Pattern 3" on a BSP lane, "Var 3" on one with a note table and "Var C" on a lettered one. A
// custom profile uses its own labels, but a slot outside its pattern count falls through to the
// later rules.
juce::String patternLabel(int profileIndex, int slot)
{
    const auto& profile = profileAt(profileIndex);
    if (profile.custom != nullptr && slot >= 0 && slot < profile.patternCount)
        return juce::String::fromUTF8(profile.custom->slotLabels[static_cast<std::size_t>(slot)].c_str());
    if (profile.bsp())
        return "Pattern " + juce::String(slot + 1);
    // The unresolved profile stands for an instrument whose slots are unknown: its slots read as
    // the Rytm's, as does any slot past the last letter.
    constexpr int letteredSlots = 26;
    // Compared by address, so only the shared unresolved profile object itself matches, not a
    // profile with equal contents.
    const bool unresolved = &profile == &unresolvedProfile;
    if (profileIndex != 0 && !unresolved)
    {
        if (profile.noteTable)
            return "Var " + juce::String(slot + 1);
        if (slot >= 0 && slot < letteredSlots)
            return "Var " + juce::String::charToString(static_cast<juce::juce_wchar>('A' + slot));
    }
    return slotLabel(slot);
}

juce::String ArrangerView::cueLabel(int slot) const
{
    return patternLabel(profileIndex, slot);
}

juce::String ArrangerView::barText(double position) const
{
    // The song start is bar 1, so position 8 at 4 quarter notes per bar reads "3" and position 10
    // reads "3.5".
    return shortestDecimal(position / quarterNotesPerBar + 1.0);
}

juce::String ArrangerView::namesText() const
{
    return arrangement.namesText();
}

juce::String ArrangerView::arrangementText() const
{
    return arrangement.arrangementText();
}

void ArrangerView::setArrangement(const Arrangement& cues)
{
    // The drag and the selection hold indexes into the old cues, so both are dropped before
    // anything is drawn from the new ones.
    cueDrag.reset();
    arrangement.replaceCues(cues);
    selectedCue.reset();
    viewStart = 0.0;
    showSelection();
    refreshNavigator();
    repaint();
}

void ArrangerView::importArrangement(const Arrangement& cues, const juce::String& namesJson)
{
    // The old cues, names and markers are recorded first, then the history is set aside, because
    // setArrangement() clears it. Put back afterwards, it has the import as its newest step, so a
    // single undo returns to the state before it.
    rememberEdit();
    auto history = arrangement.takeHistory();
    setArrangement(cues);
    setNames(namesJson);
    arrangement.restoreHistory(std::move(history));
    showStatus("Live cues imported. " + ui::shortcutText(shortcuts(), undoAction) +
               " restores the previous arrangement.");
}

void ArrangerView::setNames(const juce::String& json)
{
    arrangement.readNames(json);
    showSelection();
    repaint();
}

std::optional<double> ArrangerView::barFieldNumber() const
{
    return ArrangementModel::barNumber(barEditor.getText());
}

// Carries out adding, replacing and removing in one path. The selected cue is left out of the
// rebuilt text and, unless removing, a cue from the bar field and slot box goes in: with a
// selection that replaces the cue, without one it adds a cue.
void ArrangerView::applyEdit(bool remove)
{
    std::optional<ArrangementModel::Placement> placement;
    if (!remove)
        placement = ArrangementModel::Placement{barEditor.getText(), slotBox.getSelectedId() - 1};
    const auto result = arrangement.edit(selectedCue, placement, quarterNotesPerBar);
    if (result.outcome != ArrangementModel::Outcome::applied)
    {
        // Nothing has changed at this point, and the fields keep their text so that the user can
        // correct it.
        showStatus(result.outcome == ArrangementModel::Outcome::badBar ? ArrangementModel::badBarText
                                                                       : ArrangementModel::refusedText);
        return;
    }

    // Sorting may have moved the cue, so the selection takes its new index; after a removal it
    // becomes empty.
    selectedCue = result.placed;
    if (!remove)
    {
        // Turns to the page that holds the cue: with 16 bars of 4 quarter notes a page is 64 long,
        // so a cue at 100 gives a view start of 64. A page of zero length would divide by zero.
        const auto page = visibleBars * quarterNotesPerBar;
        if (page > 0.0)
            viewStart = std::floor(result.position / page) * page;
    }

    publish();
    showSelection();
    refreshNavigator();
    repaint();
}

void ArrangerView::renameSelected()
{
    if (!selectedCue)
        return;
    // The name belongs to the slot and not to the cue, so the other cues on that slot show it as
    // well. An unchanged name ends here, without an undo step or a publish.
    if (!arrangement.rename(cues().cues[*selectedCue].program, nameEditor.getText()))
        return;
    publish();
    showSelection();
    repaint();
}

void ArrangerView::rememberEdit()
{
    arrangement.remember();
}

// Hands the whole state to the owner after a change, markers first, then cues, then names. Call it
// once the model is final, as each callback receives full values and not differences.
void ArrangerView::publish()
{
    // Taken before the callbacks run, so the arrangement reported is the one being published even
    // if a marker callback touches the model.
    const auto text = arrangementText();
    refreshNavigator();
    if (onStartBarChanged)
        onStartBarChanged(arrangement.startBar());
    if (onStopBarChanged)
        onStopBarChanged(arrangement.stopBar());
    if (onArrangementChanged)
        onArrangementChanged(text);
    if (onNamesChanged)
        onNamesChanged(namesText());
    showStatus(juce::String(static_cast<int>(cues().count)) + " cues saved");
}

void ArrangerView::showStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
    if (onStatusChanged)
        onStatusChanged(text);
}

// Brings the fields and buttons in line with selectedCue, which must be empty or a valid index.
// Callers run it after every change of the selection or of the cue behind it. Without a selection
// the bar field is left alone, so it keeps the cursor bar for the next insertion.
void ArrangerView::showSelection()
{
    const auto selected = selectedCue.has_value();
    slotBox.setVisible(selected);
    nameEditor.setVisible(selected);
    nameLabel.setVisible(selected);
    // The layout depends on whether a cue is selected, so it is redone before the fields are
    // filled.
    resized();

    nameEditor.setEnabled(selected);
    const auto* cue = selected ? &cues().cues[*selectedCue] : nullptr;
    nameEditor.setText(cue != nullptr ? arrangement.name(cue->program) : juce::String(), false);
    updateCueButton.setEnabled(selected);
    removeCueButton.setEnabled(selected);

    if (cue != nullptr)
    {
        // The cue is read again after this callback, so the callback has to leave the cues in
        // place.
        if (onPatternSelected)
            onPatternSelected(cue->program, false);
        barEditor.setText(barText(cue->position), true);
        // Sent without notification, since the box's change handler would otherwise take this for
        // an edit by the user.
        slotBox.setSelectedId(cue->program + 1, juce::dontSendNotification);
    }
}

void ArrangerView::refreshNavigator()
{
    const auto& shown = cues();
    // The cues are sorted, so the last one lies furthest out.
    const auto lastBar = shown.count > 0 ? shown.cues[shown.count - 1].position / quarterNotesPerBar : 0.0;
    const auto v = viewStart / quarterNotesPerBar;
    // Leaves 16 bars of room after the last cue and both markers, with at least 64 bars in all and
    // never less than the visible range. A last cue 75 bars in gives 91.
    const auto total = std::max({std::ceil(lastBar) + 16.0, 64.0, arrangement.startBar() + 16.0,
                                 arrangement.stopBar() + 16.0, v + visibleBars, 1.0});
    navigator.setRange(total, v, visibleBars);
}

void ArrangerView::select(std::optional<std::size_t> cue)
{
    // An index past the end selects nothing, which keeps every later use of selectedCue within the
    // cues.
    selectedCue = cue && *cue < cues().count ? cue : std::nullopt;
    showSelection();
    repaint();
}

void ArrangerView::addCue()
{
    if (profile().transportOnly())
        return;
    // The selection is cleared so that applyEdit() adds a cue instead of replacing the selected
    // one. An unchanged count means the edit was refused, for example because the bar is taken,
    // and the old selection comes back.
    const auto saved = selectedCue;
    const auto before = cues().count;
    selectedCue.reset();
    applyEdit(false);
    if (cues().count == before)
    {
        selectedCue = saved;
        showSelection();
    }
}

void ArrangerView::setMarkerFromBarField(bool stop)
{
    const auto number = barFieldNumber();
    if (!number)
        return;
    // Markers stand on whole bars: 2.5 goes to 2, 3.5 to 4, and 0.3 rounds to 0 and is raised to
    // 1. Clamping before the cast keeps a huge number from overflowing the int.
    const auto bar = static_cast<int>(std::clamp(roundHalfToEven(*number), 1.0, static_cast<double>(maxMarkerBar)));
    arrangement.placeMarker(stop, bar);
    publish();
    repaint();
}

void ArrangerView::removeMarker(bool stop)
{
    arrangement.placeMarker(stop, 0);
    publish();
    repaint();
}

void ArrangerView::addRestCue()
{
    // Without notification, because with a cue selected the change handler would move that cue to
    // the rest slot instead of adding a new one.
    slotBox.setSelectedId(restSlot + 1, juce::dontSendNotification);
    addCue();
}

void ArrangerView::undo()
{
    if (!arrangement.undo())
        return;
    // The index may mean another cue, or none, in the restored arrangement.
    selectedCue.reset();
    publish();
    showSelection();
    refreshNavigator();
    repaint();
}

void ArrangerView::dropCueDrag()
{
    if (!cueDrag)
        return;
    // The drag never changed the model, so forgetting it is enough; showSelection() then writes
    // the cue's real bar back over the previewed one.
    cueDrag.reset();
    showSelection();
    repaint();
}

void ArrangerView::setInstrument(int index)
{
    if (index == profileIndex)
        return;
    // Set before the rest, because profile() and cueLabel() read it while the slot list is
    // rebuilt.
    profileIndex = index;
    const auto& lane = profile();

    slotBox.clear(juce::dontSendNotification);
    for (int slot = 0; slot < lane.patternCount; ++slot)
        slotBox.addItem(cueLabel(slot), slot + 1);
    if (lane.patternCount > 0)
        slotBox.setSelectedId(1, juce::dontSendNotification);

    slotBox.setTitle(index == 0 ? "Rytm pattern slot" : lane.bsp() ? "BSP pattern 1-16" : "Native variation");

    if (lane.bsp())
    {
        setStartButton.setTitle("Set shared BSP Start cue");
        removeStartButton.setTitle("Remove shared BSP Start cue");
    }
    else if (lane.custom != nullptr)
    {
        setStartButton.setTitle("Set Start cue");
        removeStartButton.setTitle("Remove Start cue");
    }
    else if (lane.transportOnly())
    {
        setStartButton.setTitle("Set SQ-1 Start cue");
        removeStartButton.setTitle("Remove SQ-1 Start cue");
    }
    else
    {
        setStartButton.setTitle("Set Start Rytm cue");
        removeStartButton.setTitle("Remove Start Rytm cue");
    }

    // Set from the instrument alone, without regard to markersEditable or hardwareStopEditable.
    // setStartCueEditable() applies those, so it has to run after a change of instrument.
    setStopButton.setEnabled(!lane.hardware());
    removeStopButton.setEnabled(!lane.hardware());

    setStartButton.setButtonText(index == 0 ? "Set Start Rytm" : "Set Start cue");
    setStartButton.setTooltip("Place the Start marker at the cursor bar. Used with Start when cued.");

    showSelection();
    repaint();
}

void ArrangerView::setRestPattern(int slot, bool verified)
{
    // A slot outside the range is clamped so that addRestCue() can use it as it is. The button
    // needs both a Rytm lane and a pattern reported as verified.
    restSlot = std::clamp(slot, 0, slotCount - 1);
    addRestButton.setEnabled(verified && isRytm(profileIndex));
    addRestButton.setVisible(isRytm(profileIndex) && showTimeline);
}

void ArrangerView::setQuarterNotesPerBar(double quarterNotes)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values.
    if (!(quarterNotes > 0.0) || !std::isfinite(quarterNotes) || exactlyEqual(quarterNotes, quarterNotesPerBar))
        return;
    // The drag's grab offset was measured with the old bar length, so it ends before the length
    // changes.
    dropCueDrag();
    quarterNotesPerBar = quarterNotes;
    const auto page = visibleBars * quarterNotes;
    // Cues keep their quarter notes, and only the bars drawn over them change. The view goes back
    // to a page start in the new length: with 16 bars of 3 quarter notes a page is 48, so a start
    // of 64 becomes 48.
    viewStart = std::floor(viewStart / page) * page;
    showSelection();
    refreshNavigator();
    repaint();
}

void ArrangerView::setPlayhead(double position)
{
    if (exactlyEqual(position, playhead))
        return;
    playhead = position;
    repaint();
}

void ArrangerView::setCursorBar(double bar)
{
    // Room for the longest double in fixed notation, which has 309 digits before the point,
    // besides a sign and four decimals.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), bar, std::chars_format::fixed, 4);
    juce::String text = error == std::errc{} ? juce::String(buffer, static_cast<size_t>(end - buffer)) : juce::String();
    // Zeros go first and then a bare point, so "12.5000" becomes "12.5" and "10.0000" becomes
    // "10". The point stops the trimming before it reaches the zero of the 10.
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    barEditor.setText(text, true);
}

void ArrangerView::setStartCueEditable(bool editable)
{
    // Kept as well as applied, because beginMarkerDrag() asks it before a marker can be dragged.
    markersEditable = editable;
    if (!editable)
    {
        for (auto* button : {&setStartButton, &removeStartButton, &setStopButton, &removeStopButton})
            button->setEnabled(false);
        return;
    }
    const auto& lane = profile();
    const auto startAllowed = lane.custom == nullptr || lane.custom->startCueEntry;
    const auto stopAllowed = !lane.hardware() || hardwareStopEditable;
    setStartButton.setEnabled(startAllowed);
    // The remove buttons follow the markers as they stand at this call, so it has to be repeated
    // when a marker appears or goes.
    removeStartButton.setEnabled(startAllowed && arrangement.startBar() > 0);
    setStopButton.setEnabled(stopAllowed);
    removeStopButton.setEnabled(stopAllowed && arrangement.stopBar() > 0);
}

void ArrangerView::setShowTimeline(bool show)
{
    showTimeline = show;
    showSelection();
    repaint();
}

void ArrangerView::setVisibleRange(double firstPosition, double bars)
{
    // The start is in quarter notes but the width in bars, so only the width grows with the bar
    // length.
    viewStart = firstPosition;
    visibleBars = bars;
    refreshNavigator();
    repaint();
}

void ArrangerView::setStartBar(int bar)
{
    // Not published, since the value comes from the owner, and no undo step is made.
    arrangement.setStartBar(bar);
    repaint();
}

void ArrangerView::setStopBar(int bar)
{
    arrangement.setStopBar(bar);
    repaint();
}

void ArrangerView::setHardwareStopEditable(bool editable)
{
    // Dragging the Stop marker obeys this at once; the Stop buttons take it up at the next
    // setStartCueEditable().
    hardwareStopEditable = editable;
}

juce::Rectangle<int> ArrangerView::timeline() const
{
    return {0, 35, getWidth(), 155};
}

void ArrangerView::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto selected = selectedCue.has_value();

    // The height is what remains below the row's top, between 0 and its full size: a view 206 high
    // leaves the navigator 10 of its 24 pixels.
    navigator.setBounds(0, 196, w, std::min(std::max(h - 196, 0), 24));
    navigator.setVisible(showTimeline);

    insertButton.setButtonText(selected ? "Cue actions..." : "Insert...");
    insertButton.setVisible(true);
    // The single actions stay hidden whatever the selection, and the button above opens their
    // menu.
    for (auto* button : {&addCueButton, &updateCueButton, &removeCueButton, &editDraftButton, &addRestButton,
                         &setStartButton, &removeStartButton, &setStopButton, &removeStopButton})
        button->setVisible(false);

    juce::Rectangle<int> row(0, 8, w, std::min(std::max(h - 8, 0), 30));
    barLabel.setBounds(row.removeFromLeft(60));
    barEditor.setBounds(row.removeFromLeft(80));
    row.removeFromLeft(rowGap);
    if (selected)
    {
        slotBox.setBounds(row.removeFromLeft(90));
        row.removeFromLeft(rowGap);
    }
    insertButton.setBounds(row.removeFromLeft(132).withHeight(std::min(row.getHeight(), 30)));

    juce::Rectangle<int> nameRow(0, 46, w, std::min(std::max(h - 46, 0), 28));
    nameLabel.setBounds(nameRow.removeFromLeft(std::min(w, 60)));
    nameEditor.setBounds(nameRow);

    statusLabel.setBounds(0, 84, w, 24);
}

void ArrangerView::cancelDrag()
{
    dropCueDrag();
}

double ArrangerView::positionAt(float x) const
{
    // At least 1, so a view not yet laid out does not divide by zero. With 16 bars of 4 quarter
    // notes over 800 pixels, x = 200 lies 16 quarter notes after the view start. Points outside
    // the strip give positions outside the view.
    const auto width = static_cast<double>(std::max(timeline().getWidth(), 1));
    return viewStart + visibleBars * quarterNotesPerBar * (static_cast<double>(x) - timeline().getX()) / width;
}

// Takes a press with the cue under it, or none for empty timeline. A pop-up click selects and
// opens the menu without starting a drag; other presses on a cue prepare a drag that counts only
// once the mouse has moved.
void ArrangerView::mouseDownOnCue(const juce::MouseEvent& e, std::optional<std::size_t> cue)
{
    cancelDrag();
    selectedCue = cue && *cue < cues().count ? cue : std::nullopt;
    showSelection();
    if (isShowing())
        grabKeyboardFocus();

    if (arrangerPopupClick(e))
        openCueMenu(MenuTarget::timeline);
    else if (selectedCue)
    {
        const auto position = cues().cues[*selectedCue].position;
        // The distance from the cue to the pointer is kept, so the cue does not jump to the
        // pointer when it starts to move.
        cueDrag = CueDrag{*selectedCue, position, position, positionAt(e.position.x) - position, false, true};
    }
    resized();
    repaint();
}

// Starts dragging a marker if the lane lets it be edited and it is set; false leaves everything as
// it was. draggedMarker is 0 for none, 1 for Start and 2 for Stop.
bool ArrangerView::beginMarkerDrag(bool stop)
{
    if (!markersEditable)
        return false;
    const auto& lane = profile();
    if (stop && lane.hardware() && !hardwareStopEditable)
        return false;
    if (!stop && lane.custom != nullptr && !lane.custom->startCueEntry)
        return false;
    const auto bar = arrangement.markerBar(stop);
    if (bar == 0)
        return false;

    cancelDrag();
    if (draggedMarker != 0)
        cancelMarkerDrag();
    draggedMarker = stop ? 2 : 1;
    // The bar before the drag, which the drag measures from and a cancel restores.
    markerDragBar = bar;
    if (isShowing())
        grabKeyboardFocus();
    return true;
}

void ArrangerView::cancelMarkerDrag()
{
    if (draggedMarker == 0)
        return;
    // The drag wrote its preview straight into the model, so the old bar has to be put back.
    arrangement.setMarkerBar(draggedMarker == 2, markerDragBar);
    draggedMarker = 0;
    repaint();
}

void ArrangerView::dragMarker(const juce::MouseEvent& e)
{
    const auto width = static_cast<double>(std::max(getWidth(), 1));
    // Measured from where the button went down: with 16 bars over 800 pixels, 100 pixels to the
    // right is 2 bars later.
    const auto moved = visibleBars * static_cast<double>(e.position.x - e.mouseDownPosition.x) / width;
    // Clamped in double, so a pointer far outside cannot overflow the bar.
    const auto bar =
        static_cast<int>(std::clamp(roundHalfToEven(markerDragBar + moved), 1.0, static_cast<double>(maxMarkerBar)));
    arrangement.setMarkerBar(draggedMarker == 2, bar);
    showStatus(juce::String(draggedMarker == 2 ? "Stop" : "Start") + " at bar " + juce::String(bar) +
               " - release to place; Escape cancels");
    repaint();
}

void ArrangerView::dragCue(const juce::MouseEvent& e)
{
    if (!cueDrag || !e.mouseWasDraggedSinceMouseDown() || arrangerPopupClick(e))
        return;
    auto& drag = *cueDrag;
    // Whole bars, halves away from zero; limited in double before anything becomes an integer.
    const auto bars = std::clamp((positionAt(e.position.x) - drag.grabOffset) / quarterNotesPerBar, -1.0e12, 1.0e12);
    // With 4 quarter notes per bar, a cue dragged to 9.2 is 2.3 bars in and lands at 8. Left of
    // the song start it stays at 0.
    drag.position = std::max(0.0, std::round(bars) * quarterNotesPerBar);
    drag.moved = true;

    const auto& shown = cues();
    auto clash = false;
    // The tolerance catches a cue that shares the bar but differs by rounding. The dragged cue
    // itself is skipped, so going back to its own bar stays valid.
    for (std::size_t i = 0; i < shown.count; ++i)
        if (i != drag.index && std::abs(shown.cues[i].position - drag.position) <= 1.0e-8)
            clash = true;
    drag.valid = timeline().toFloat().contains(e.position) && !clash;

    const auto bar = barText(drag.position);
    barEditor.setText(bar, true);
    showStatus("Move " + slotLabel(shown.cues[drag.index].program) + " to bar " + bar +
               (drag.valid ? " - release to place" : " - unavailable; release to cancel"));
    repaint();
}

void ArrangerView::mouseMove(const juce::MouseEvent&)
{
    setTooltip({});
}

// A press does nothing here: drags begin in mouseDownOnCue() and beginMarkerDrag(), and the
// handlers below carry them on.
void ArrangerView::mouseDown(const juce::MouseEvent&) {}

void ArrangerView::mouseDrag(const juce::MouseEvent& e)
{
    if (draggedMarker != 0)
        dragMarker(e);
    else
        dragCue(e);
}

void ArrangerView::mouseUp(const juce::MouseEvent& e)
{
    if (draggedMarker != 0)
    {
        dragMarker(e);
        const auto stop = draggedMarker == 2;
        const auto newBar = arrangement.markerBar(stop);
        // The old bar goes back before placeMarker() takes its snapshot; otherwise the undo step
        // would hold the new bar and undo would change nothing.
        arrangement.setMarkerBar(stop, markerDragBar);
        draggedMarker = 0;
        // Releasing outside the timeline or on the starting bar leaves the marker where it was,
        // without an undo step.
        if (newBar != markerDragBar && timeline().toFloat().contains(e.position))
        {
            arrangement.placeMarker(stop, newBar);
            publish();
        }
        repaint();
        return;
    }
    if (!cueDrag)
        return;

    // Takes the release point into account, which may differ from the last drag event.
    if (cueDrag->moved)
        dragCue(e);
    const auto drag = *cueDrag;
    // Ended before the edit is applied, so what that edit draws and publishes no longer sees a
    // drag.
    cueDrag.reset();

    if (!drag.moved)
    {
        showSelection();
        repaint();
    }
    else if (!drag.valid)
    {
        showSelection();
        showStatus("Move canceled; cue kept at its original bar");
        repaint();
    }
    else if (arrangerPopupClick(e) || exactlyEqual(drag.position, drag.originalPosition))
    {
        showSelection();
        showStatus("Cue position unchanged");
        repaint();
    }
    else
    {
        // The move goes through the bar field like a typed edit, so it gets the same checks, one
        // undo step and one publish. The slot comes from the box, which still shows the dragged
        // cue's.
        selectedCue = drag.index;
        barEditor.setText(barText(drag.position), true);
        applyEdit(false);
    }
}

ui::TimelineLane ArrangerView::timelineLane() const
{
    // Infinite bounds make every cue labelled.
    constexpr auto everywhere = std::numeric_limits<double>::infinity();
    return timelineLaneBetween(-everywhere, everywhere);
}

ui::TimelineLane ArrangerView::timelineLaneBetween(double firstLabelled, double lastLabelled) const
{
    ui::TimelineLane lane;
    const auto& shown = cues();
    lane.cues.reserve(shown.count);
    for (std::size_t i = 0; i < shown.count; ++i)
    {
        const auto position = shown.cues[i].position;
        juce::String label;
        // Cues outside the range are still added, only without a label, so indexes in the lane
        // match those of the model. The dragged cue gets its label wherever it is, because the
        // drag entry below copies it.
        if ((position >= firstLabelled && position <= lastLabelled) || (cueDrag && cueDrag->index == i))
        {
            const auto slot = shown.cues[i].program;
            label = cueLabel(slot);
            if (const auto& name = arrangement.name(slot); name.isNotEmpty())
                label << "  " << name;
        }
        lane.cues.push_back({position, label, selectedCue == i});
    }
    lane.startBar = arrangement.startBar();
    lane.stopBar = arrangement.stopBar();
    lane.playhead = playhead;
    if (cueDrag && cueDrag->moved)
        lane.drag = ui::TimelineDrag{cueDrag->originalPosition, cueDrag->position, cueDrag->valid,
                                     lane.cues[cueDrag->index].label};
    return lane;
}

ui::TimelineScale ArrangerView::scaleOver(juce::Rectangle<int> strip) const
{
    return {strip, viewStart, visibleBars, quarterNotesPerBar};
}

juce::Rectangle<int> ArrangerView::rulerArea() const
{
    // The ruler covers 112 to 130 from the top of the view, and the lane starts right below it at
    // 130.
    return timeline().withTrimmedTop(77).withHeight(18);
}

juce::Rectangle<int> ArrangerView::laneArea() const
{
    return timeline().withTrimmedTop(95);
}

void ArrangerView::paint(juce::Graphics& g)
{
    if (!showTimeline)
        return;
    const auto lane = scaleOver(laneArea());
    const auto* look = dynamic_cast<const BrandLookAndFeel*>(&getLookAndFeel());
    // A look other than the brand's has no text font to ask for, so a plain font of the same size
    // stands in.
    const auto font = look != nullptr ? look->text(12.0f) : ui::makeFont(12.0f);
    ui::paintRuler(g, rulerArea(), scaleOver(rulerArea()), font);
    // Labels are built only for the stretch being painted, which spares the text work for the
    // other cues on each repaint.
    ui::paintLane(g, lane, timelineLaneBetween(ui::firstPositionShown(lane), lane.last()), events);
}

} // namespace kestrova::tamberlin
