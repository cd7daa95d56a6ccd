/*
 * Builds and runs the editor for one pattern of a sequencer or drum part, with a piano roll or a
 * drum grid in the same space. Controls pass edits to change(), which forms a key from the shown
 * part, pattern, track and step, hands the value to the owner's callback and calls refresh().
 * refresh() then reads the values back into the controls without notifications, so that showing a
 * value never writes it again. Callbacks may be unset, and the ones called here are tested first.
 * setPart() chooses which view is visible and has to run before either one appears.
 */
#include "ui/views/BspPatternEditor.h"

#include "transfer/bsp/BspProjectDraft.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"
#include "ui/seams/Clipboard.h"
#include "ui/seams/MenuPresenter.h"
#include "ui/seams/WindowGuard.h"

#include <algorithm>

namespace kestrova::tamberlin
{
namespace
{
constexpr int editorRowHeight = 30;
const juce::Colour editorBackground{0xff111315};
const juce::Colour quietButtonColour = juce::Colour(0xff9da3ab).darker(0.7f);

const juce::String drumHelp =
    "Single-click selects a step. Double-click adds or removes a note. Save the Live Set to keep edits.";

// A function rather than a constant, because the key names come from the piano roll's shortcut
// table and the platform's command key, so the text follows the bindings.
juce::String seqHelp()
{
    const auto& keys = BspPatternEditor::PianoRoll::shortcuts();
    const auto paste =
        std::find_if(keys.begin(), keys.end(),
                     [](const ui::Shortcut& key) { return key.command == BspPatternEditor::PianoRoll::pasteItem; });
    return "Double-click adds/removes a note. Box-select or Shift-click notes; drag to move the group. " +
           ui::shortcutText(keys, BspPatternEditor::PianoRoll::copyItem) + "/" + paste->keyName +
           " copies/pastes. Moving onto a note replaces it. Scroll for pitch; " + ui::commandKeyName() +
           "+scroll zooms vertically. Drag the velocity divider to resize; drag bars to edit velocity (Shift for "
           "fine adjustment). Edits stay local until Write BSP.";
}

// The interval of 1.0 keeps slider values whole, so the casts to int in the change callbacks lose
// nothing.
void setUpSlider(juce::Slider& slider, const juce::String& title, int low, int high)
{
    slider.setTitle(title);
    slider.setSliderStyle(juce::Slider::IncDecButtons);
    slider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 60, 26);
    slider.setRange(low, high, 1.0);
    slider.setIncDecButtonsMode(juce::Slider::incDecButtonsNotDraggable);
}

// Takes a width from the left of a row, never more than remains.
juce::Rectangle<int> takeEditorRow(juce::Rectangle<int>& row, int width)
{
    return row.removeFromLeft(std::min(width, row.getWidth()));
}

// Leaves a gap in a row. It shrinks with the row as takeEditorRow does, so a narrow window yields
// empty bounds instead of overlaps.
void skip(juce::Rectangle<int>& row, int width)
{
    row.removeFromLeft(std::min(width, row.getWidth()));
}
} // namespace

juce::Colour BspPatternEditor::partColour(int part)
{
    switch (part)
    {
    case seq1Part:
        return juce::Colour(0xff67c878);
    case seq2Part:
        return juce::Colour(0xfff0d552);
    default:
        return juce::Colour(0xffbd83ed);
    }
}

BspPatternEditor::BspPatternEditor()
{
    setName("BSP Pattern Editor");
    setOpaque(true);

    // The system clipboard and the framework's menus until the owner binds its own seams.
    readClipboard = [](std::function<void(const juce::String&)> done)
    {
        // Built on the first call and then shared by all editors, so it outlives both this call
        // and the editor that made it.
        static ui::JuceClipboard clipboard;
        clipboard.readText(std::move(done));
    };
    writeClipboard = [](juce::String text)
    {
        static ui::JuceClipboard clipboard;
        clipboard.copyText(text);
    };
    presentMenu = [](const juce::PopupMenu& menu, juce::Component& attachedTo, int highlightedItem,
                     std::function<void(int)> chosen)
    {
        static ui::JuceMenuPresenter presenter;
        presenter.showHighlighting(menu, highlightedItem, attachedTo, std::move(chosen));
    };

    buildControls();
}

BspPatternEditor::~BspPatternEditor() = default;

void BspPatternEditor::buildControls()
{
    // Both views start hidden; setPart() shows the one that fits the part.
    addChildComponent(drumGrid);
    addChildComponent(pianoRoll);

    for (auto* child : std::initializer_list<juce::Component*>{
             &fitButton,     &menuButton,   &patternBox,   &pageBox,        &drumBox,
             &divisionBox,   &lengthSlider, &noteSlider,   &velocitySlider, &gateSlider,
             &tripletToggle, &noteOnToggle, &readButton,   &writeButton,    &importButton,
             &exportButton,  &undoButton,   &projectLabel, &statusLabel,    &selectionLabel,
             &helpLabel,     &lengthLabel,  &noteLabel,    &velocityLabel,  &gateLabel})
        addAndMakeVisible(child);
    // Stays hidden until refresh() finds a transfer running, since it takes room from the status
    // line.
    addChildComponent(cancelButton);

    // Ids start at 1 because a JUCE combo box keeps 0 for no selection.
    for (int i = 1; i <= 16; ++i)
    {
        patternBox.addItem("Pattern " + juce::String(i), i);
        drumBox.addItem("Drum " + juce::String(i), i);
    }
    pageBox.addItemList({"Steps 1-16", "Steps 17-32", "Steps 33-48", "Steps 49-64"}, 1);
    // Ids are the stored division plus one: "1/16" is id 3 and is stored as 2. The callback
    // subtracts the one and refresh() adds it back.
    divisionBox.addItemList({"1/4", "1/8", "1/16", "1/32"}, 1);
    patternBox.setTitle("BSP pattern");
    pageBox.setTitle("BSP step page");
    drumBox.setTitle("BSP drum track");
    divisionBox.setTitle("BSP step division");
    projectLabel.setTitle("BSP target project");

    setUpSlider(lengthSlider, "BSP pattern length", 1, 64);
    setUpSlider(noteSlider, "BSP MIDI note number", 0, 127);
    setUpSlider(velocitySlider, "BSP note velocity", 1, 127);
    setUpSlider(gateSlider, "BSP note gate percent", 0, 100);
    lengthSlider.setTooltip("Pattern length in steps. For DRUM, changing Length sets all 16 tracks to this length.");

    // Buttons are titled with their texts; the menu button with what its menu holds.
    for (auto* button :
         std::initializer_list<juce::Button*>{&fitButton, &tripletToggle, &noteOnToggle, &readButton, &writeButton,
                                              &cancelButton, &importButton, &exportButton, &undoButton})
        button->setTitle(button->getButtonText());
    menuButton.setTitle("MCC project import and export");
    menuButton.setTooltip("MCC project import and export");

    for (auto* button : {&importButton, &exportButton, &undoButton})
        button->setColour(juce::TextButton::buttonColourId, quietButtonColour);

    for (auto* label : {&lengthLabel, &noteLabel, &velocityLabel, &gateLabel, &projectLabel})
    {
        label->setColour(juce::Label::textColourId, ui::mutedColour);
        label->setJustificationType(juce::Justification::centredLeft);
    }
    projectLabel.setJustificationType(juce::Justification::centred);
    projectLabel.setColour(juce::Label::outlineColourId, ui::lineColour);
    statusLabel.setColour(juce::Label::textColourId, ui::textColour);
    selectionLabel.setColour(juce::Label::textColourId, ui::mutedColour);
    selectionLabel.setJustificationType(juce::Justification::centredRight);
    selectionLabel.setMinimumHorizontalScale(1.0f);
    statusLabel.setMinimumHorizontalScale(1.0f);
    // The two status lines wrap their longer sentences onto a second line of their row.
    for (auto* line : {&selectionLabel, &statusLabel})
        line->setBorderSize({0, 5, 0, 5});
    lengthLabel.setBorderSize({1, 1, 1, 1});

    readButton.setTooltip("Read saved BSP Project 1 directly over USB. MCC is not required.");
    writeButton.setTooltip("Store the selected DRUM pattern in BSP Project 1, with automatic selected-pattern backup "
                           "and stored-project readback. Other patterns are preserved.");
    importButton.setTooltip("Open a complete MCC project. Local edits are checked before import.");
    exportButton.setTooltip("Save a new MCC project file with your local edits.");
    undoButton.setTooltip("Undo the last local BSP edit.");

    menuButton.onClick = [this] { showProjectMenu(); };
    fitButton.onClick = [this] { pianoRoll.fit(); };
    // A new pattern, page or drum puts the selection back on the first column. Code that picks a
    // certain step must therefore change these boxes without a notification, as the drum grid
    // does.
    for (auto* box : {&patternBox, &pageBox, &drumBox})
        box->onChange = [this]
        {
            selectedColumn = 0;
            refresh();
        };
    // Division, triplet and length belong to the whole pattern, so they pass false for perStep;
    // note, velocity, gate and note-on apply to the selected step.
    divisionBox.onChange = [this] { change(divisionParam, divisionBox.getSelectedId() - 1, false); };
    tripletToggle.onClick = [this] { change(tripletParam, tripletToggle.getToggleState() ? 1 : 0, false); };
    noteOnToggle.onClick = [this] { change(noteOnParam, noteOnToggle.getToggleState() ? 127 : 0, true); };
    lengthSlider.onValueChange = [this] { change(lengthParam, static_cast<int>(lengthSlider.getValue()), false); };
    noteSlider.onValueChange = [this] { change(pitchParam, static_cast<int>(noteSlider.getValue()), true); };
    velocitySlider.onValueChange = [this] { change(velocityParam, static_cast<int>(velocitySlider.getValue()), true); };
    gateSlider.onValueChange = [this] { change(gateParam, static_cast<int>(gateSlider.getValue()), true); };
    importButton.onClick = [this]
    {
        if (importProject)
            importProject();
    };
    exportButton.onClick = [this]
    {
        if (exportProject)
            exportProject();
    };
    undoButton.onClick = [this]
    {
        if (undo)
            undo();
        // Undo changes values behind the controls, so they have to be read again.
        refresh();
    };
    readButton.onClick = [this]
    {
        if (readPattern)
            readPattern();
    };
    writeButton.onClick = [this]
    {
        if (writePattern)
            writePattern();
    };
    cancelButton.onClick = [this]
    {
        if (cancelTransfer)
            cancelTransfer();
    };

    // Sent asynchronously, so the callbacks and their first refresh() run from the message loop,
    // after the constructor has finished, not on a half-built editor.
    for (auto* box : {&patternBox, &pageBox, &drumBox})
        box->setSelectedId(1, juce::sendNotificationAsync);
    // Starting values are set silently, because a notification would be taken for a user's edit
    // and passed to change().
    divisionBox.setSelectedId(3, juce::dontSendNotification);
    lengthSlider.setValue(16, juce::dontSendNotification);
}

void BspPatternEditor::showProjectMenu()
{
    juce::PopupMenu menu;
    // The import and export buttons are hidden by setPart(), but refresh() still keeps their
    // enabled state, and the menu takes its own from them.
    menu.addItem(1, "Import MCC project...", importButton.isEnabled());
    menu.addItem(2, "Export new MCC project...", exportButton.isEnabled());
    presentMenu(menu, menuButton, 0,
                ui::whileAlive(*this,
                               [](BspPatternEditor& editor, int item)
                               {
                                   if (item == 1 && editor.importProject)
                                       editor.importProject();
                                   else if (item == 2 && editor.exportProject)
                                       editor.exportProject();
                               }));
}

// The column counts within the page, 0 to 15. Nothing is redrawn here; the caller follows with
// refresh(), so that several selection changes cost one update.
void BspPatternEditor::setSelectedStep(int column)
{
    selectedColumn = std::clamp(column, 0, 15);
}

// Adds the shown part and pattern, so a key is right only while those stay the same. A track or
// step of -1 marks a value that has none, such as the pattern length.
juce::String BspPatternEditor::keyOf(int param, int track, int step) const
{
    return BspProjectDraft::key(shownPart, param, pattern(), track, step);
}

// Prefers the batch callback, so a group of edits reaches the owner as one call. The early return
// keeps the same edits from also being written one by one.
void BspPatternEditor::write(const Edits& values)
{
    if (writeValues)
    {
        writeValues(values);
        return;
    }

    if (writeValue)
        for (const auto& [key, value] : values)
            writeValue(key, value);
}

void BspPatternEditor::report(const juce::String& message)
{
    if (showStatus)
        showStatus(message);
}

juce::Font BspPatternEditor::font(float height) const
{
    // The look and feel may be another class, for instance before the editor joins its window, and
    // then the general font is used.
    if (auto* look = dynamic_cast<BrandLookAndFeel*>(&getLookAndFeel()))
        return look->text(height);

    return ui::makeFont(height);
}

// Does nothing unless the pattern can be edited. The refresh afterwards reads the value back, so
// the controls show what is stored and not merely what was asked for.
void BspPatternEditor::change(int param, int value, bool perStep)
{
    if (!editable() || !writeValue)
        return;

    writeValue(perStep ? keyOf(param, drumTrack(), currentStep()) : keyOf(param, -1, -1), value);
    refresh();
}

void BspPatternEditor::setPart(int newPart)
{
    // The clamp relies on seq1Part being the lowest part number and drumPart the highest.
    shownPart = std::clamp(newPart, seq1Part, drumPart);
    readButton.setButtonText("Read pattern");
    readButton.setName("Read pattern");
    readButton.setTitle("Read pattern");
    readButton.setTooltip("Read only the selected saved Project 1 pattern. Other slots remain cached or unknown.");
    writeButton.setTooltip(
        "Back up the selected pattern, write changed blocks, store and verify. Other patterns are preserved.");

    const bool drum = shownPart == drumPart;
    drumGrid.setVisible(drum);
    drumBox.setVisible(drum);
    pianoRoll.setVisible(!drum);
    fitButton.setVisible(!drum);
    noteSlider.setVisible(!drum);
    noteLabel.setVisible(!drum);

    // The label is never shown after this; it only holds the text that both views take as their
    // tooltip below, so it must be set before them.
    helpLabel.setText(drum ? drumHelp : seqHelp(), juce::dontSendNotification);
    importButton.setVisible(false);
    exportButton.setVisible(false);
    helpLabel.setVisible(false);
    drumGrid.setTooltip(helpLabel.getText());
    pianoRoll.setTooltip(helpLabel.getText());

    refresh();
    // Needed even at an unchanged size, because the drum and sequencer layouts give their controls
    // different widths.
    resized();
}

// The tooltip keeps the full summary while the label may show a short form: "Project 1 | Local
// edits" appears as "Local edits". Edits are tested first, so they win when a summary holds both
// marks.
void BspPatternEditor::setStatus(const juce::String& summary)
{
    statusLabel.setTooltip(summary);

    if (summary.contains(" | Local edits"))
        statusLabel.setText("Local edits", juce::dontSendNotification);
    else if (summary.contains(" | Local project snapshot"))
        statusLabel.setText("Loaded", juce::dontSendNotification);
    else
        statusLabel.setText(summary, juce::dontSendNotification);
}

void BspPatternEditor::refresh()
{
    const bool busy = isBusy && isBusy();
    readButton.setEnabled(!busy);
    writeButton.setEnabled(!busy && editable());
    importButton.setEnabled(!busy);

    // The layout depends on whether Cancel is visible, so it is redone, but only when that changes
    // and not on every refresh.
    if (cancelButton.isVisible() != busy)
    {
        cancelButton.setVisible(busy);
        resized();
    }

    const bool canChange = editable();
    // One number for part and pattern together: part 1 with pattern() at 3 gives 19. The factor 16
    // matches the number of patterns in the box, which keeps the parts apart.
    const int identity = shownPart * 16 + pattern();
    pianoRoll.showPattern(identity);
    drumGrid.setEnabled(canChange);
    pianoRoll.setEnabled(canChange);

    // Fits the roll once for each newly shown pattern. Fitting on every refresh would undo the
    // user's scrolling and zooming after each edit.
    if (canChange && shownPart != drumPart && identity != lastFitted)
    {
        pianoRoll.fit();
        lastFitted = identity;
    }
    else if (!canChange)
        lastFitted = -1;

    // Each control's state is set once: switching one off and on again would repaint it on every
    // refresh.
    for (auto* control : std::initializer_list<juce::Component*>{&pageBox, &drumBox, &divisionBox, &lengthSlider,
                                                                 &noteSlider, &velocitySlider, &gateSlider,
                                                                 &tripletToggle, &noteOnToggle, &undoButton})
        control->setEnabled(canChange);
    // Stays usable when the shown pattern cannot be edited, as the user must be able to move to
    // another one; only a running transfer locks it.
    patternBox.setEnabled(!busy);
    exportButton.setEnabled(canChange && (!canExport || canExport()));

    if (canChange)
    {
        const auto track = drumTrack();
        const auto step = currentStep();
        // These setters must stay silent: a notification would call change(), which writes the
        // value and calls refresh() again.
        lengthSlider.setValue(read(keyOf(lengthParam, -1, -1)), juce::dontSendNotification);
        divisionBox.setSelectedId(read(keyOf(divisionParam, -1, -1)) + 1, juce::dontSendNotification);
        tripletToggle.setToggleState(read(keyOf(tripletParam, -1, -1)) != 0, juce::dontSendNotification);

        // The note slider is hidden for the drum part. Pitch is keyed by step alone, hence the
        // track of -1.
        if (shownPart != drumPart)
            noteSlider.setValue(read(keyOf(pitchParam, -1, step)), juce::dontSendNotification);

        velocitySlider.setValue(read(keyOf(velocityParam, track, step)), juce::dontSendNotification);
        gateSlider.setValue(read(keyOf(gateParam, track, step)), juce::dontSendNotification);
        noteOnToggle.setToggleState(read(keyOf(noteOnParam, track, step)) != 0, juce::dontSendNotification);

        const juce::String where = shownPart == drumPart ? "DRUM / Drum " + juce::String(track + 1)
                                                         : juce::String(shownPart == seq1Part ? "SEQ 1" : "SEQ 2");
        selectionLabel.setText(where + " | Step " + juce::String(step + 1), juce::dontSendNotification);
    }
    else
        selectionLabel.setText("Choose Read pattern to load this slot. Other slots remain cached or unknown.",
                               juce::dontSendNotification);

    repaintIfChanged();
}

// Compares only the visible view with what it last showed. The hidden view keeps its old state, so
// a difference is found when its part is shown again.
void BspPatternEditor::repaintIfChanged()
{
    if (shownPart == drumPart)
    {
        if (auto state = drumGrid.shownState(); state != drumShown)
        {
            drumShown = std::move(state);
            drumGrid.repaint();
        }
        return;
    }

    if (auto state = pianoRoll.shownState(); state != rollShown)
    {
        rollShown = std::move(state);
        pianoRoll.repaint();
    }
}

void BspPatternEditor::paint(juce::Graphics& g)
{
    // The constructor declares the editor opaque, so JUCE paints nothing behind it and the whole
    // area has to be filled here.
    g.fillAll(editorBackground);
}

// Fonts are set here and not in buildControls(), because font() depends on the look and feel in
// force, which can change after construction.
void BspPatternEditor::lookAndFeelChanged()
{
    for (auto* label : {&projectLabel, &statusLabel, &selectionLabel, &helpLabel, &lengthLabel, &noteLabel,
                        &velocityLabel, &gateLabel})
        label->setFont(font(14.0f));
}

// Cuts the top, second and bottom rows off the area and leaves the rest to the view. Each row is
// used up from the left in order, so when space is short the later controls shrink to nothing
// first.
void BspPatternEditor::resized()
{
    auto area = getLocalBounds().reduced(8);
    const bool drum = shownPart == drumPart;

    auto top = area.removeFromTop(editorRowHeight);
    patternBox.setBounds(takeEditorRow(top, 145));
    skip(top, 8);
    projectLabel.setBounds(takeEditorRow(top, 68));
    skip(top, 8);
    readButton.setBounds(takeEditorRow(top, 95));
    skip(top, 8);
    writeButton.setBounds(takeEditorRow(top, 95));
    skip(top, 8);
    undoButton.setBounds(takeEditorRow(top, 65));
    skip(top, 8);
    // Taken from the right before Cancel and the status line, so it keeps its place when they run
    // short. At an editor width of 800, the row is 784 wide and 276 remain here; the status line
    // gets 236, or 153 with Cancel visible.
    menuButton.setBounds(top.removeFromRight(std::min(32, top.getWidth())));
    if (cancelButton.isVisible())
    {
        cancelButton.setBounds(takeEditorRow(top, 75));
        skip(top, 8);
    }
    top.removeFromRight(std::min(8, top.getWidth()));
    statusLabel.setBounds(top);

    area.removeFromTop(std::min(6, area.getHeight()));
    auto second = area.removeFromTop(std::min(editorRowHeight, area.getHeight()));
    pageBox.setBounds(takeEditorRow(second, 145));
    skip(second, 8);
    lengthLabel.setBounds(takeEditorRow(second, 48));
    lengthSlider.setBounds(takeEditorRow(second, 105));
    skip(second, 12);
    divisionBox.setBounds(takeEditorRow(second, 95));
    skip(second, 8);
    tripletToggle.setBounds(takeEditorRow(second, 80));
    skip(second, 8);
    // The drum box and the Fit button share one place: whichever does not belong to the part gets
    // width 0.
    drumBox.setBounds(takeEditorRow(second, drum ? 130 : 0));
    fitButton.setBounds(takeEditorRow(second, drum ? 0 : 85));

    // Must come off before the view is placed, which then receives whatever height is left.
    auto bottom = area.removeFromBottom(std::min(editorRowHeight, area.getHeight()));
    noteOnToggle.setBounds(takeEditorRow(bottom, 80)); // its tick and "Note on" unsquashed
    if (!drum)
    {
        noteLabel.setBounds(takeEditorRow(bottom, 75));
        noteSlider.setBounds(takeEditorRow(bottom, 105));
        skip(bottom, 12);
    }
    velocityLabel.setBounds(takeEditorRow(bottom, 65));
    velocitySlider.setBounds(takeEditorRow(bottom, 105));
    skip(bottom, 12);
    gateLabel.setBounds(takeEditorRow(bottom, 60));
    gateSlider.setBounds(takeEditorRow(bottom, 105));
    skip(bottom, 12);
    selectionLabel.setBounds(bottom);

    area.removeFromTop(std::min(8, area.getHeight()));
    area.removeFromBottom(std::min(8, area.getHeight()));
    // Both views get the same bounds, as setPart() keeps just one of them visible.
    drumGrid.setBounds(area);
    pianoRoll.setBounds(area);
}

} // namespace kestrova::tamberlin
