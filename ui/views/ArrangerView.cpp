#include "ui/views/ArrangerView.h"

#include "instruments/ProfileFacts.h"
#include "platform/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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
    if (std::abs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return nearest;
}

juce::String textOfCues(const Arrangement& cues, std::optional<std::size_t> leaveOut)
{
    juce::String text;
    for (std::size_t i = 0; i < cues.count; ++i)
        if (!leaveOut || *leaveOut != i)
            text << arrangementCueLine(cues.cues[i].position, cues.cues[i].program) << "\n";
    return text;
}

ParsedArrangement parseText(const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return parseArrangement(std::string_view(utf8, text.getNumBytesAsUTF8()));
}

void colourButton(juce::TextButton& button, std::optional<juce::Colour> face, juce::Colour text)
{
    if (face)
        button.setColour(juce::TextButton::buttonColourId, *face);
    button.setColour(juce::TextButton::textColourOffId, text);
}
} // namespace

void configureSlots(juce::ComboBox& box)
{
    for (int slot = 0; slot < ArrangerView::slotCount; ++slot)
        box.addItem(slotLabel(slot), slot + 1);
    box.setSelectedId(1);
    box.setTitle("Rytm pattern slot");
}

ArrangerView::ArrangerView()
{
    setName("Arranger");
    setWantsKeyboardFocus(true);
    buildControls();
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

    setStopButton.setEnabled(false);
    removeStopButton.setEnabled(false);
    addRestButton.setEnabled(false);

    slotBox.onChange = [this]
    {
        if (selectedCue && slotBox.getSelectedId() != arrangement.cues[*selectedCue].program + 1)
            applyEdit(false);
    };
    barEditor.onReturnKey = [this]
    {
        if (selectedCue)
            applyEdit(false);
    };
    barEditor.onEscapeKey = [this] { showSelection(); };
    navigator.onRangeChanged = [this](double firstBar, double bars)
    {
        viewStart = firstBar * quarterNotesPerBar;
        visibleBars = bars;
        repaint();
    };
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

juce::String ArrangerView::cueLabel(int slot) const
{
    const auto& lane = profile();
    if (slot >= 0 && lane.custom != nullptr && slot < lane.patternCount)
        return juce::String::fromUTF8(lane.custom->slotLabels[static_cast<std::size_t>(slot)].c_str());
    if (lane.bsp())
        return "Pattern " + juce::String(slot + 1);
    if (isRytm(profileIndex))
        return slotLabel(slot);
    if (lane.noteTable)
        return "Var " + juce::String(slot + 1);
    return "Var " + juce::String::charToString(static_cast<juce::juce_wchar>('A' + slot));
}

juce::String ArrangerView::barText(double position) const
{
    return shortestDecimal(position / quarterNotesPerBar + 1.0);
}

juce::String ArrangerView::namesText() const
{
    auto* object = new juce::DynamicObject();
    const juce::var json(object);
    for (int slot = 0; slot < slotCount; ++slot)
        if (names[static_cast<std::size_t>(slot)].isNotEmpty())
            object->setProperty(slotLabel(slot), names[static_cast<std::size_t>(slot)]);
    return JsonText::write(json, true);
}

juce::String ArrangerView::arrangementText() const
{
    return textOfCues(arrangement, std::nullopt);
}

void ArrangerView::setArrangement(const Arrangement& cues)
{
    cueDrag.reset();
    arrangement = cues;
    undoHistory.clear();
    selectedCue.reset();
    viewStart = 0.0;
    showSelection();
    refreshNavigator();
    repaint();
}

void ArrangerView::importArrangement(const Arrangement& cues, const juce::String& namesJson)
{
    rememberEdit();
    auto history = std::move(undoHistory);
    setArrangement(cues);
    setNames(namesJson);
    undoHistory = std::move(history);
    statusLabel.setText("Live cues imported. Cmd+Z restores the previous arrangement.", juce::dontSendNotification);
}

void ArrangerView::setNames(const juce::String& json)
{
    for (auto& name : names)
        name.clear();

    // The names come from the lane's saved state: the strict reader refuses what the framework's
    // reader would accept quietly or read as something else (duplicate keys, bad escapes).
    juce::var parsed;
    try
    {
        OutsideJson::check(std::string_view(json.toRawUTF8(), json.getNumBytesAsUTF8()));
        if (JsonText::parseTrusted(json, parsed).failed())
            parsed = juce::var();
    }
    catch (const std::runtime_error&)
    {
        parsed = juce::var();
    }

    if (auto* object = parsed.getDynamicObject(); object != nullptr && !parsed.isArray())
    {
        for (int slot = 0; slot < slotCount; ++slot)
        {
            const auto& value = object->getProperty(slotLabel(slot));
            if (!value.isVoid() && !value.isObject() && !value.isArray())
                names[static_cast<std::size_t>(slot)] = value.toString();
        }
    }
    showSelection();
    repaint();
}

std::optional<double> ArrangerView::barFieldNumber() const
{
    const auto parsed = parseText(barEditor.getText().trim() + " A01");
    if (parsed.errorLine != 0 || parsed.arrangement.count != 1)
        return std::nullopt;
    return parsed.arrangement.cues[0].position;
}

void ArrangerView::applyEdit(bool remove)
{
    auto text = textOfCues(arrangement, selectedCue);
    juce::String appended;
    if (!remove)
    {
        const auto number = barFieldNumber();
        if (!number || *number < 1.0)
        {
            statusLabel.setText("Enter a bar number of 1 or higher.", juce::dontSendNotification);
            return;
        }
        appended = arrangementCueLine((*number - 1.0) * quarterNotesPerBar, slotBox.getSelectedId() - 1);
        text << appended;
    }

    const auto parsed = parseText(text);
    if (parsed.errorLine != 0)
    {
        statusLabel.setText("Use a unique bar number of 1 or higher. Limit 256 cues.", juce::dontSendNotification);
        return;
    }

    rememberEdit();
    arrangement = parsed.arrangement;
    selectedCue.reset();

    if (!remove)
    {
        const auto added = parseText(appended).arrangement.cues[0].position;
        for (std::size_t i = 0; i < arrangement.count; ++i)
        {
            if (arrangement.cues[i].position == added)
            {
                selectedCue = i;
                break;
            }
        }
        const auto page = visibleBars * quarterNotesPerBar;
        viewStart = std::floor(added / page) * page;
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
    const auto slot = static_cast<std::size_t>(arrangement.cues[*selectedCue].program);
    const auto name = nameEditor.getText().trim().substring(0, maxNameLength);
    if (name == names[slot])
        return;
    rememberEdit();
    names[slot] = name;
    publish();
    showSelection();
    repaint();
}

void ArrangerView::rememberEdit()
{
    while (undoHistory.size() >= maxUndoSteps)
        undoHistory.erase(undoHistory.begin());
    undoHistory.push_back({arrangement, names, startBar, stopBar});
}

void ArrangerView::publish()
{
    const auto text = arrangementText();
    refreshNavigator();
    if (onStartBarChanged)
        onStartBarChanged(startBar);
    if (onStopBarChanged)
        onStopBarChanged(stopBar);
    if (onArrangementChanged)
        onArrangementChanged(text);
    if (onNamesChanged)
        onNamesChanged(namesText());
    statusLabel.setText(juce::String(static_cast<int>(arrangement.count)) + " cues saved", juce::dontSendNotification);
}

void ArrangerView::showSelection()
{
    const auto selected = selectedCue.has_value();
    slotBox.setVisible(selected);
    nameEditor.setVisible(selected);
    nameLabel.setVisible(selected);
    resized();

    nameEditor.setEnabled(selected);
    const auto* cue = selected ? &arrangement.cues[*selectedCue] : nullptr;
    nameEditor.setText(cue != nullptr ? names[static_cast<std::size_t>(cue->program)] : juce::String(), false);
    updateCueButton.setEnabled(selected);
    removeCueButton.setEnabled(selected);

    if (cue != nullptr)
    {
        if (onPatternSelected)
            onPatternSelected(cue->program, false);
        barEditor.setText(barText(cue->position), true);
        slotBox.setSelectedId(cue->program + 1, juce::dontSendNotification);
    }
}

void ArrangerView::refreshNavigator()
{
    const auto lastBar =
        arrangement.count > 0 ? arrangement.cues[arrangement.count - 1].position / quarterNotesPerBar : 0.0;
    const auto v = viewStart / quarterNotesPerBar;
    const auto total =
        std::max({std::ceil(lastBar) + 16.0, 64.0, startBar + 16.0, stopBar + 16.0, v + visibleBars, 1.0});
    navigator.setRange(total, v, visibleBars);
}

void ArrangerView::select(std::optional<std::size_t> cue)
{
    selectedCue = cue && *cue < arrangement.count ? cue : std::nullopt;
    showSelection();
    repaint();
}

void ArrangerView::addCue()
{
    if (profile().transportOnly())
        return;
    const auto saved = selectedCue;
    const auto before = arrangement.count;
    selectedCue.reset();
    applyEdit(false);
    if (arrangement.count == before)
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
    rememberEdit();
    const auto bar = static_cast<int>(std::clamp(roundHalfToEven(*number), 1.0, static_cast<double>(maxMarkerBar)));
    (stop ? stopBar : startBar) = bar;
    publish();
    repaint();
}

void ArrangerView::removeMarker(bool stop)
{
    rememberEdit();
    (stop ? stopBar : startBar) = 0;
    publish();
    repaint();
}

void ArrangerView::addRestCue()
{
    slotBox.setSelectedId(restSlot + 1, juce::dontSendNotification);
    addCue();
}

void ArrangerView::undo()
{
    if (undoHistory.empty())
        return;
    auto& step = undoHistory.back();
    arrangement = step.arrangement;
    names = step.names;
    startBar = step.startBar;
    stopBar = step.stopBar;
    undoHistory.pop_back();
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
    cueDrag.reset();
    showSelection();
    repaint();
}

void ArrangerView::setInstrument(int index)
{
    if (index == profileIndex)
        return;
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

    setStopButton.setEnabled(!lane.hardware());
    removeStopButton.setEnabled(!lane.hardware());

    setStartButton.setButtonText(index == 0 ? "Set Start Rytm" : "Set Start cue");
    setStartButton.setTooltip("Place the Start marker at the cursor bar. Used with Start when cued.");

    showSelection();
    repaint();
}

void ArrangerView::setRestPattern(int slot, bool verified)
{
    restSlot = std::clamp(slot, 0, slotCount - 1);
    addRestButton.setEnabled(verified && isRytm(profileIndex));
    addRestButton.setVisible(isRytm(profileIndex) && showTimeline);
}

void ArrangerView::setQuarterNotesPerBar(double quarterNotes)
{
    if (!(quarterNotes > 0.0) || !std::isfinite(quarterNotes) || quarterNotes == quarterNotesPerBar)
        return;
    dropCueDrag();
    quarterNotesPerBar = quarterNotes;
    const auto page = visibleBars * quarterNotes;
    viewStart = std::floor(viewStart / page) * page;
    showSelection();
    refreshNavigator();
    repaint();
}

void ArrangerView::setPlayhead(double position)
{
    if (position == playhead)
        return;
    playhead = position;
    repaint();
}

void ArrangerView::setCursorBar(double bar)
{
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), bar, std::chars_format::fixed, 4);
    juce::String text = error == std::errc{} ? juce::String(buffer, static_cast<size_t>(end - buffer)) : juce::String();
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    barEditor.setText(text, true);
}

void ArrangerView::setStartCueEditable(bool editable)
{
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
    removeStartButton.setEnabled(startAllowed && startBar > 0);
    setStopButton.setEnabled(stopAllowed);
    removeStopButton.setEnabled(stopAllowed && stopBar > 0);
}

void ArrangerView::performCueAction(int id)
{
    if (profile().transportOnly() && id != undoAction && (id < cueDetailsAction || id > deleteStopAction))
        return;
    dropCueDrag();

    const auto* cue = selectedCue ? &arrangement.cues[*selectedCue] : nullptr;
    switch (id)
    {
    case copyCueAction:
        if (cue != nullptr)
        {
            clipboard = *cue;
            statusLabel.setText("Cue copied. Paste at another bar; it references the same native material.",
                                juce::dontSendNotification);
        }
        return;
    case cutCueAction:
        if (cue != nullptr)
        {
            clipboard = *cue;
            applyEdit(true);
        }
        return;
    case pasteAction:
        if (clipboard)
        {
            selectedCue.reset();
            slotBox.setSelectedId(clipboard->program + 1, juce::dontSendNotification);
            applyEdit(false);
        }
        return;
    case deleteCueAction:
        if (cue != nullptr)
            applyEdit(true);
        return;
    case undoAction:
        undo();
        return;
    case renameAction:
        if (cue != nullptr)
        {
            if (openCueDetails)
                openCueDetails();
            // A hidden arranger (the lane editor keeps it off its pages) cannot take the focus.
            if (nameEditor.isShowing())
                nameEditor.grabKeyboardFocus();
            nameEditor.selectAll();
            statusLabel.setText("Enter a name below and press Return. Shared by cues using this pattern.",
                                juce::dontSendNotification);
        }
        return;
    case addCueAction:
    case addCueMenuAction:
        addCue();
        return;
    case addRestCueAction:
        if (addRestButton.isEnabled())
            addRestCue();
        return;
    case editPatternAction:
        if (cue != nullptr && isRytm(profileIndex) && editPattern)
            editPattern(cue->program);
        return;
    case refreshPatternLengthAction:
        if (cue != nullptr && onPatternSelected)
            onPatternSelected(cue->program, true);
        return;
    case cueDetailsAction:
        if (openCueDetails)
            openCueDetails();
        return;
    case setStartAction:
        if (setStartButton.isEnabled())
            setMarkerFromBarField(false);
        return;
    case setStopAction:
        if (setStopButton.isEnabled())
            setMarkerFromBarField(true);
        return;
    case deleteStartAction:
        if (removeStartButton.isEnabled())
            removeMarker(false);
        return;
    case deleteStopAction:
        if (removeStopButton.isEnabled())
            removeMarker(true);
        return;
    default:
        break;
    }

    if (id >= changePatternBase && id < changePatternBase + slotCount)
    {
        if (cue != nullptr)
        {
            slotBox.setSelectedId(id - changePatternBase + 1, juce::dontSendNotification);
            applyEdit(false);
        }
    }
    else if (id >= addPatternCueBase && id < addPatternCueBase + slotCount)
    {
        if (id - addPatternCueBase < profile().patternCount)
        {
            slotBox.setSelectedId(id - addPatternCueBase + 1, juce::dontSendNotification);
            addCue();
        }
    }
    else if (id >= copyPatternFirst && id <= copyPatternLast)
    {
        if (cue != nullptr && copyPattern)
            copyPattern(id);
    }
}

void ArrangerView::setShowTimeline(bool show)
{
    showTimeline = show;
    showSelection();
    repaint();
}

void ArrangerView::setVisibleRange(double firstPosition, double bars)
{
    viewStart = firstPosition;
    visibleBars = bars;
    refreshNavigator();
    repaint();
}

void ArrangerView::setStartBar(int bar)
{
    startBar = bar;
    repaint();
}

void ArrangerView::setStopBar(int bar)
{
    stopBar = bar;
    repaint();
}

void ArrangerView::setHardwareStopEditable(bool editable)
{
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

    navigator.setBounds(0, 196, w, std::min(std::max(h - 196, 0), 24));
    navigator.setVisible(showTimeline);

    insertButton.setButtonText(selected ? "Cue actions..." : "Insert...");
    insertButton.setVisible(true);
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

} // namespace kestrova::tamberlin
