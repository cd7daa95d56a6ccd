/*
 * Builds a lane's editor, takes it down again and draws its frame. The constructor runs its setup
 * steps in a fixed order: controls are filled from the lane's stored state, the view wiring and
 * command objects are created over them, then a page is shown and the refresh starts. Apart from
 * the three captioned sliders and the arranger, children join hidden, because showPage decides
 * what is seen. Combo boxes and text editors are filled without notifications, so that showing the
 * lane's state does not command the lane. The destructor hands the page and section back to the
 * lane, where the next editor's restoreSavedView finds them.
 */
#include "ui/lane/Editor.h"

#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneTexts.h"
#include "ui/look/Drawing.h"
#include "ui/look/Palette.h"

#include <algorithm>

namespace kestrova::tamberlin
{

// Takes a copy of the facts, so a later change in the lane shows up only when a new set is read
// and compared with the old one. The custom entry is the exception: it is a plain pointer into the
// profile and is not owned here.
InstrumentFacts InstrumentFacts::of(const Lane& lane)
{
    InstrumentFacts facts;
    facts.profileIndex = lane.status().profileIndex;
    const auto& profile = profileAt(facts.profileIndex);
    facts.rytm = facts.profileIndex == 0;
    facts.bsp = profile.bsp();
    facts.transportOnly = profile.transportOnly();
    facts.hardware = profile.hardware();
    facts.custom = profile.custom;
    facts.clockGroupSize = lane.status().clockGroupSize;
    facts.ownsClockGroup = lane.status().ownsClockGroup;
    facts.directRouting = lane.status().directRouting;
    return facts;
}

// Compares all nine fields, with custom compared by address, not by content. A field added to the
// struct has to be added here too, or a change in it goes unnoticed.
bool InstrumentFacts::operator==(const InstrumentFacts& other) const noexcept
{
    return profileIndex == other.profileIndex && rytm == other.rytm && bsp == other.bsp &&
           transportOnly == other.transportOnly && hardware == other.hardware && custom == other.custom &&
           clockGroupSize == other.clockGroupSize && ownsClockGroup == other.ownsClockGroup &&
           directRouting == other.directRouting;
}

Editor::Editor(Lane& lane, ui::Services& seams)
    : processor(lane), services(seams), help(seams.clipboard), arrangerView(seams)
{
    // 1. The members are built; the look and the three parameters.
    setLookAndFeel(&lookAndFeel);
    // The steps from here on depend on their order. setupViews creates viewWiring, which the
    // command bindings use to store messages, and bindCommands creates the pump that the view
    // hooks look up later.
    auto& c = controlSet;
    c.configurations.presetNameEditor.pasteFrom(services.clipboard);
    c.configurations.setupNotesEditor.pasteFrom(services.clipboard);
    auto& parameters = processor.parameterState();
    // The attachments are declared as the last members of the class, so they are destroyed first,
    // while the sliders they listen to still exist.
    channelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        parameters, "channel", c.playback.channelSlider);
    programAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        parameters, "program", c.playback.programSlider);
    leadAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(parameters, "lead",
                                                                                            c.playback.leadSlider);

    // 2. The close button and the BeatStep Pro controls of the Setup page.
    c.pages.closeButton.onClick = [this]
    {
        // The master window may leave this callback unset, and calling an empty std::function
        // would throw.
        if (hideDetailView)
            hideDetailView();
    };
    // addChildComponent leaves the control invisible, so it stays out of sight until the rules of
    // a page turn it on.
    addChildComponent(c.pages.closeButton);
    addChildComponent(c.connections.importBspLengthsButton);
    addChildComponent(c.connections.bspLengthsLabel);
    addChildComponent(c.playback.patternLinkBox);

    // 3. to 5.
    setupPlayback();
    setupConnections();

    // 6. and 7.
    setupViews();

    // 8.
    setupTransfers();
    setupUsability();
    setupInstrumentUI();
    setupHelp();
    bindNavigation();
    bindCommands();

    // 9. The first page, then the one the lane's previous editor was closed on.
    navigation.helpVisible = false;
    // Gives the editor a defined page even when the lane has no saved view, in which case
    // restoreSavedView returns without doing anything.
    showPage(arrangerPage);
    restoreSavedView();

    // 10.
    setSize(defaultWidth, defaultHeight);
    // One refresh is run by hand, since the first timer tick comes only about 83 ms later (1000 /
    // 12).
    timerCallback();
    startTimerHz(refreshHz);
}

Editor::~Editor()
{
    // Both sources of refreshes are cut first, the editor's own timer and the clock shared by
    // hidden editors, so that neither can call into an editor being taken apart.
    stopTimer();
    hiddenClock->leave(*this);
    // The Arranger page is stored as the Pattern Editor page: page 0 is saved as 1, while 1 and 2
    // are saved unchanged. The section is read from its box, so this has to happen while the
    // controls exist.
    processor.commands().setEditorView(
        navigation.currentPage == arrangerPage ? patternEditorPage : navigation.currentPage, selectedSection());
    processor.commands().stopAudition();
    const auto& discovery = processor.patternDiscovery().state();
    // A discovery that only waits for its last reply also counts as running and is cancelled.
    if (discovery.active || discovery.awaitingReply)
        processor.patternDiscovery().cancelDiscovery();
    // The reply handler calls clipTools, which is destroyed before the bridge because it is
    // declared after it. Clearing the handler keeps a late reply from reaching a dead object.
    bridge.onReply = nullptr;
    // The look is a member and is gone before the Component base class is destroyed, so the
    // component must let go of it here.
    setLookAndFeel(nullptr);
}

// Sets up one captioned slider. The text serves both as the visible caption and as the slider's
// accessible title, so the two cannot differ.
void Editor::addSetting(juce::Slider& slider, juce::Label& caption, const juce::String& text)
{
    caption.setText(text, juce::dontSendNotification);
    caption.setFont(lookAndFeel.text(15.0f));
    // An attached label places itself to the left of its slider and follows it, so the layout has
    // to leave room there for the caption.
    caption.attachToComponent(&slider, true);
    slider.setTitle(text);
    slider.setWantsKeyboardFocus(true);
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 64, 22);
    addAndMakeVisible(slider);
    addAndMakeVisible(caption);
}

void Editor::setupPlayback()
{
    auto& p = controlSet.playback;
    addSetting(p.channelSlider, p.channelLabel, "MIDI channel");
    addSetting(p.programSlider, p.programLabel, "MIDI program (1 to 128)");
    addSetting(p.leadSlider, p.leadLabel, "Cue lead (quarter notes)");
    // Shows the lead with three decimals, for instance 0.5 as "0.500". The attachment made earlier
    // in the constructor has already filled the text box, so updateText is needed to rewrite it in
    // this format.
    p.leadSlider.textFromValueFunction = [](double value) { return juce::String(value, 3); };
    p.leadSlider.updateText();
    for (juce::Component* control :
         std::initializer_list<juce::Component*>{&p.queueButton, &p.sendNowButton, &p.deliveryLabel, &p.cueStatusLabel,
                                                 &p.startModeBox, &p.startModeNoteLabel})
        addChildComponent(control);
}

void Editor::setupConnections()
{
    auto& n = controlSet.connections;
    const auto facts = InstrumentFacts::of(processor);
    // A lane in a clock group counts as direct whatever its own flag says: group size 3 with
    // directRouting false still selects id 2. Outside a group, both the hardware and the
    // directRouting facts must hold.
    const bool direct = facts.clockGroupSize > 0 || (facts.hardware && facts.directRouting);
    n.routingBox.setSelectedId(direct ? 2 : 1, juce::dontSendNotification);
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &n.routingBox, &n.outputBox, &n.refreshPortsButton, &n.routingStatusLabel})
        addChildComponent(control);
    // Comes after the routing choice above, because refreshPorts is handed the routing box
    // together with the output box.
    lanePorts.refreshPorts(n.outputBox, n.refreshPortsButton, n.routingBox);
}

void Editor::setupViews()
{
    auto& pages = controlSet.pages;
    for (juce::Component* control :
         std::initializer_list<juce::Component*>{&pages.arrangerButton, &pages.patternEditorButton, &pages.setupButton})
        addChildComponent(control);

    // The arranger is the one view added visible; the two pattern editors wait for their page.
    addAndMakeVisible(arrangerView);
    addChildComponent(rytmGrid);
    loadArrangement();
    loadMarkers();
    arrangerView.setNames(processor.rytmStore().patternNames());

    rytmGrid.selectSlot(0);
    addChildComponent(bspEditor);
    // Only two keys are tested, so every other profile, including one that is not a BeatStep Pro,
    // leaves the editor on the seq1 part.
    const auto key = profileAt(processor.status().profileIndex).key;
    bspEditor.setPart(key == "bsp-seq2"   ? BspPatternEditor::seq2Part
                      : key == "bsp-drum" ? BspPatternEditor::drumPart
                                          : BspPatternEditor::seq1Part);
    // A stored height outside 30 to 300 is brought to the nearer limit, so 500 becomes 300 and 10
    // becomes 30.
    bspEditor.setVelocityHeight(juce::jlimit(30, 300, processor.bsp().velocityHeight()));
    bspEditor.pianoRoll.repaint();

    // The views' callbacks, and "Import BSP project lengths".
    ViewWiring::Hooks hooks;
    hooks.refresh = [this] { timerCallback(); };
    hooks.showDetailView = [this]
    {
        // Tested when the hook runs and not when it is built, since the master window can set the
        // callback only after the constructor has returned.
        if (showDetailView)
            showDetailView();
    };
    hooks.showPage = [this](int page) { showPage(page); };
    // Only clears the flag. The controls change when showPage is next run.
    hooks.hideHelp = [this] { navigation.helpVisible = false; };
    hooks.requestTiming = [this](int slot, bool forced)
    {
        // The hooks are in place before bindCommands creates the pump, and the pump is destroyed
        // before viewWiring. A request made while there is no pump is dropped.
        if (pump == nullptr)
            return;
        // A forced request goes through the same refreshPattern call as the Refresh pattern
        // button; any other is left to requestTiming.
        if (forced)
            pump->refreshPattern(slot);
        else
            pump->requestTiming(slot);
    };
    // The wiring is built over references to the three views, so it is created after them and
    // declared after them, which makes it go first on destruction.
    viewWiring = std::make_unique<ViewWiring>(processor, ViewWiring::Views{arrangerView, rytmGrid, bspEditor}, services,
                                              std::move(hooks));
    controlSet.connections.importBspLengthsButton.onClick = [this] { viewWiring->importBspLengths(); };
}

void Editor::setupTransfers()
{
    auto& live = controlSet.liveTools;
    auto& tools = controlSet.patternTools;
    auto& rest = controlSet.rest;
    auto& n = controlSet.connections;
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &live.liveTrackBox,      &n.rytmInputBox,          &n.rytmOutputBox,           &n.rytmDeviceBox,
             &live.connectLiveButton, &live.readLiveCuesButton, &live.exportLiveCuesButton, &n.readLibraryButton,
             &n.refreshPatternButton, &n.cancelDiscoveryButton, &n.libraryStatusLabel,      &n.refreshRytmPortsButton,
             &tools.readRytmButton,   &tools.writeRytmButton,   &live.readLiveClipButton,   &live.writeLiveClipButton,
             &live.newLiveClipButton, &rest.restSlotBox,        &rest.createRestButton,     &rest.checkRestButton,
             &rest.restStatusLabel,   &live.liveHintLabel,      &tools.transferStatusLabel})
        addChildComponent(control);

    // Fills the two port boxes before bindTransferTools sets their onChange handlers, so this
    // first filling cannot run changeNativePorts.
    lanePorts.refreshNativePorts(n.rytmInputBox, n.rytmOutputBox);
    // A missing property reads as device 0. The number is limited to 0 to 15 and raised by one,
    // because id 0 in a combo box means that nothing is selected: a stored 20 becomes 15 and
    // selects id 16.
    const auto device = static_cast<int>(processor.rytmStore().nativeSettings().getProperty("device", 0));
    n.rytmDeviceBox.setSelectedId(juce::jlimit(0, 15, device) + 1, juce::dontSendNotification);
    rest.restSlotBox.setSelectedId(processor.status().restSlot + 1, juce::dontSendNotification);

    // The configuration controls, with the lane's name and notes.
    auto& presets = controlSet.configurations;
    // These are the stored notes. changeInstrument later compares the editor's text with them to
    // tell whether something was typed and not saved.
    const auto configuration = processor.texts().configuration();
    presets.presetNameEditor.setText(configuration.name, false);
    presets.setupNotesEditor.setText(configuration.notes, false);
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &presets.presetBox, &presets.configStatusLabel, &presets.presetNameEditor, &presets.setupNotesEditor,
             &presets.saveConfigButton, &presets.refreshConfigsButton})
        addChildComponent(control);
    addChildComponent(controlSet.playback.startBarSlider);

    // The audition controls.
    for (juce::Component* control :
         std::initializer_list<juce::Component*>{&tools.auditionButton, &tools.auditionBarsBox, &tools.auditionLabel})
        addChildComponent(control);
}

void Editor::setupUsability()
{
    // These controls belong to several groups of controlSet, but their visibility follows the
    // page, section and fold-outs, not the group.
    auto& c = controlSet;
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &c.status.connectionSummaryLabel, &c.status.preparationLabel, &c.status.syncStatusLabel,
             &c.configurations.configStatusLabel, &c.status.compactStatusLabel, &c.status.statusDetailsButton,
             &c.liveTools.liveClipToolsButton, &c.patternTools.transferToolsButton, &c.navigation.setupSectionBox})
        addChildComponent(control);
    for (auto& button : c.navigation.sectionButtons)
        addChildComponent(button);
    addChildComponent(c.navigation.sectionLabel);
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &c.patternTools.backupsButton, &c.backups.backupSlotBox, &c.rest.setUpRestButton, &c.status.prepareButton,
             &settingsChecklist, &c.patternTools.undoEditButton, &c.backups.backupsBox, &c.backups.restoreBackupButton,
             &c.patternTools.transferNoteLabel, &c.backups.restoreNoteLabel, &c.rest.restNoteLabel,
             &c.configurations.updatePresetButton, &c.configurations.revertPresetButton})
        addChildComponent(control);

    // The start mode of the lane (its clock-group owner's).
    c.playback.startModeBox.setSelectedId(processor.bspOwner()->status().delayedStart ? 2 : 1,
                                          juce::dontSendNotification);

    // The texts that the buttons show from now on.
    c.patternTools.readRytmButton.setButtonText("Rytm to Editor");
    c.patternTools.writeRytmButton.setButtonText("Editor to Rytm");
    c.liveTools.readLiveClipButton.setButtonText("Live clip to Editor");
    c.liveTools.writeLiveClipButton.setButtonText("Editor to Live clip");
    c.liveTools.newLiveClipButton.setButtonText("New Live clip");
    c.liveTools.readLiveCuesButton.setButtonText("Live cues to Arranger");
    c.liveTools.exportLiveCuesButton.setButtonText("Copy cues to Live");
    c.configurations.saveConfigButton.setButtonText("Save as new...");
}

void Editor::setupInstrumentUI()
{
    auto& n = controlSet.connections;
    // Box ids are profile indexes plus one, so profile 0 is id 1; changeInstrument subtracts the
    // one again.
    n.instrumentBox.setSelectedId(processor.status().profileIndex + 1, juce::dontSendNotification);
    addChildComponent(n.instrumentBox);
    addChildComponent(controlSet.liveTools.destinationButton);
}

void Editor::setupHelp()
{
    addChildComponent(controlSet.pages.helpButton);
    // Help is added after the controls of the earlier steps, and later children are drawn in front
    // of earlier ones.
    addChildComponent(help);
}

void Editor::restoreSavedView()
{
    const auto view = processor.texts().editorView();
    if (!view.saved)
        return;
    // The section goes into its box before the page is shown, so showPage runs with the restored
    // section already selected. No notification is sent, which leaves the call below as the only
    // page change.
    controlSet.navigation.setupSectionBox.setSelectedId(view.setupSection, juce::dontSendNotification);
    showPage(view.page);
}

// Becoming hosted happens once. Later labels only change the text and the close button, and an
// empty one hides the button but does not undo the hosting.
void Editor::setInspectorLabel(const juce::String& text)
{
    label = text;
    controlSet.pages.closeButton.setVisible(text.isNotEmpty());
    if (!hosted && text.isNotEmpty())
    {
        hosted = true;
        // The timeline setting changes the arranger's layout, so it is laid out and repainted at
        // once, and the current page is then applied again under the hosted state.
        arrangerView.setShowTimeline(false);
        arrangerView.resized();
        arrangerView.repaint();
        showPage(navigation.currentPage);
    }
    controlSet.pages.arrangerButton.setButtonText("Arranger");
    repaint();
}

// Gives the label 372 pixels, except on the BeatStep Pro pattern page, where it has to stop short
// of the status button. There it ends 8 pixels before the button: a button at x = 300 gives a
// width of 240, and 52 + 240 = 292. The width stays between 100 and 372.
juce::Rectangle<int> Editor::inspectorLabelBounds() const
{
    int width = 372;
    if (shownFacts.bsp && navigation.currentPage == patternEditorPage && !navigation.helpVisible)
    {
        const int x = controlSet.status.statusDetailsButton.getX();
        width = x < 160 ? 100 : std::min(x, 432) - 60;
    }
    return {52, 13, width, 36};
}

void Editor::paint(juce::Graphics& g)
{
    g.fillAll(ui::backgroundColour);
    g.setColour(ui::textColour);
    g.setFont(lookAndFeel.text(19.0f));
    ui::drawText(g, label, inspectorLabelBounds(), juce::Justification::centredLeft, true);
    g.setColour(ui::lineColour);
    // The rule lies at y = 58, below the label's bottom edge at 49, and keeps 14 pixels clear on
    // both sides.
    g.drawHorizontalLine(58, 14.0f, static_cast<float>(getWidth() - 14));
}

// Draws the focus ring from the parent because it lies outside the control's own bounds, where the
// control cannot paint. A 100 by 30 button at (20, 10) gets a ring of 104 by 34 at (18, 8).
void Editor::paintOverChildren(juce::Graphics& g)
{
    auto& c = controlSet;
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &c.playback.channelSlider, &c.playback.programSlider, &c.playback.leadSlider, &c.playback.queueButton,
             &c.pages.arrangerButton, &c.pages.patternEditorButton})
    {
        // Passing true also counts focus inside a child, so a slider keeps its ring while its text
        // box is being edited.
        if (!control->isVisible() || !control->hasKeyboardFocus(true))
            continue;
        const auto b = control->getBounds();
        g.setColour(ui::accentColour);
        g.drawRoundedRectangle(juce::Rectangle<int>(b.getX() - 2, b.getY() - 2, std::max(b.getWidth() + 4, 0),
                                                    std::max(b.getHeight() + 4, 0))
                                   .toFloat(),
                               4.0f, 1.5f);
    }
}

// The arrangement is read from this lane itself, whereas the markers loaded below come from its
// clock-group owner.
void Editor::loadArrangement()
{
    arrangerView.setArrangement(processor.arrangement().parsedArrangement());
}

// Brings the start and stop markers in line with the owner's bars. A marker under drag (1 is
// start, 2 is stop) is left alone, so that a refresh does not pull it from the pointer, while the
// other one still follows. A marker already on the right bar is not set again.
void Editor::loadMarkers()
{
    const auto* owner = processor.bspOwner();
    if (arrangerView.markerBeingDragged() != 1 && arrangerView.startMarkerBar() != owner->status().startBar)
        arrangerView.setStartBar(owner->status().startBar);
    if (arrangerView.markerBeingDragged() != 2 && arrangerView.stopMarkerBar() != owner->status().stopBar)
        arrangerView.setStopBar(owner->status().stopBar);
}

} // namespace kestrova::tamberlin
