/*
 * Builds, wires and takes down the master window, and keeps the cache that holds one lane editor
 * per lane. Construction goes in a fixed order: controls, Live link, overview and pattern copies,
 * lane commands and menu, click handlers, then the saved view. The parts reach the window through
 * hooks, lambdas that read its selection, editors and dialogs at the moment they are called. A
 * timer running ten times a second, which some hooks also trigger directly, keeps the window up to
 * date. The destructor saves the view to the processor before it releases the parts.
 */
#include "ui/master/MasterEditor.h"

#include "ui/help/SupportReport.h"
#include "ui/lane/Editor.h"
#include "ui/look/DragAutoRepeat.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"
#include "ui/look/SvgAsset.h"

#include <QuillmarchAssets.h>

#include <locale>
#include <sstream>

namespace kestrova::tamberlin
{
namespace
{
const juce::Colour quietTextColour{0xffb8c7d1};
const juce::Colour removeTextColour{0xffff9999};

// A double in the default stream form: six significant digits, no trailing zeros.
juce::String streamForm(double value)
{
    // The classic locale keeps a point as the decimal mark whatever the global locale is. For
    // example 12.5 gives "12.5", 3.0 gives "3" and 123.4567 gives "123.457".
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return juce::String(out.str());
}
} // namespace

LaneEditorCache::LaneEditorCache() = default;

LaneEditorCache::~LaneEditorCache()
{
    clear();
}

// Null both for a lane out of range, such as a selection of -1, and for a lane that has no editor
// yet, so callers need a single check.
Editor* LaneEditorCache::editor(int lane) const noexcept
{
    if (lane < 0 || lane >= laneCount)
        return nullptr;
    return editors[static_cast<size_t>(lane)].get();
}

bool LaneEditorCache::current(int lane, int laneRevision) const noexcept
{
    // The null test comes first because editor() also checks the range; an invalid lane therefore
    // never indexes revisions.
    return editor(lane) != nullptr && revisions[static_cast<size_t>(lane)] == laneRevision;
}

// The lane must be within 0 to laneCount - 1, as nothing is checked here. An editor already stored
// for the lane is destroyed, so pointers to it must be dropped beforehand. The returned reference
// lasts until the lane is stored again or forgotten.
Editor& LaneEditorCache::store(int lane, std::unique_ptr<Editor> editor, int laneRevision, bool detailsOpened)
{
    const auto i = static_cast<size_t>(lane);
    editors[i] = std::move(editor);
    revisions[i] = laneRevision;
    opened[i] = detailsOpened;
    return *editors[i];
}

// Resets the lane's three entries together, so a later editor does not inherit an old revision or
// opened flag. Like store, it needs a valid lane.
void LaneEditorCache::forget(int lane)
{
    const auto i = static_cast<size_t>(lane);
    editors[i].reset();
    revisions[i] = -1;
    opened[i] = false;
}

void LaneEditorCache::clear()
{
    for (int lane = 0; lane < laneCount; ++lane)
        forget(lane);
}

// Uses the caller's services and owns none.
MasterEditor::MasterEditor(Processor& owner, InstrumentLibrary library, const ui::Services& seams,
                           std::optional<LiveBridge::Timing> liveTiming)
    : MasterEditor(owner, std::move(library), nullptr, &seams, liveTiming)
{
}

// Makes the framework's own services and hands over their ownership; the null pointer for given
// services makes the main constructor use them.
MasterEditor::MasterEditor(Processor& owner)
    : MasterEditor(owner, InstrumentLibrary(InstrumentLibrary::defaultDirectory()),
                   std::make_unique<ui::FrameworkServices>(), nullptr, std::nullopt)
{
}

// Both public constructors end here. Either owned or given must be set, because with no given
// services the owned pointer is dereferenced. ownedServices has to be initialised before services,
// which reads it.
MasterEditor::MasterEditor(Processor& owner, InstrumentLibrary library, std::unique_ptr<ui::FrameworkServices> owned,
                           const ui::Services* given, std::optional<LiveBridge::Timing> liveTiming)
    : juce::AudioProcessorEditor(owner), plugin(owner), processor(owner.master()), ownedServices(std::move(owned)),
      services(given != nullptr ? *given : ownedServices->services()),
      logo(ui::drawableFromSvg(QuillmarchAssets::kestrovaquillmarchlockupondark_svg,
                               static_cast<size_t>(QuillmarchAssets::kestrovaquillmarchlockupondark_svgSize))),
      libraryModel(library.folder(), {[this](const juce::String& text) { showStatus(text); },
                                      [this](const juce::String& category, const juce::String& code)
                                      { processor.logSupportActivity(category, code); }})
{
    setLookAndFeel(&lookAndFeel);
    setName("Master Quillmarch");
    buildControls();
    // Made before the overview and the pattern copies, since both are given its state, and after
    // the controls, since its first request can already write to the status label. The host counts
    // as playing while lane 0 reports a position of zero or more.
    liveLink =
        std::make_unique<LiveLink>(processor,
                                   LiveLink::Hooks{[this](const juce::String& text) { showStatus(text); }, [] {},
                                                   [this] { return processor.lane(0).status().hostPosition >= 0.0; }},
                                   liveTiming);
    buildOverview();
    buildCommands();
    bindControls();
    restoreView();

    setResizable(true, false);
    setResizeLimits(minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // Setting the size runs resized() at once, so the components it lays out have to exist by now.
    setSize(defaultWidth, defaultHeight);

    // One pass by hand fills the window straight away; the first timer tick would come only about
    // 100 ms later.
    timerCallback();
    startTimerHz(10);
}

// Sets texts, titles, fonts and colours and adds the child components, but no click handlers;
// bindControls adds those once the objects they call exist.
void MasterEditor::buildControls()
{
    newLaneLabel.setText("New lane", juce::dontSendNotification);
    newLaneLabel.setFont(lookAndFeel.text(14.0f));

    emptyLanesLabel.setName("Empty instrument lanes");
    emptyLanesLabel.setFont(lookAndFeel.text(19.0f));
    emptyLanesLabel.setJustificationType(juce::Justification::centred);
    emptyLanesLabel.setText(
        "No instrument lanes yet\n\nChoose an instrument above, or use Options to import an instrument JSON.",
        juce::dontSendNotification);

    instrumentBox.setTitle("Add instrument profile");
    instrumentBox.setTextWhenNothingSelected("Choose an instrument...");

    addLaneButton.setTitle("Add instrument lane");
    removeLaneButton.setTitle("Remove instrument lane");
    undoRemoveButton.setTitle("Undo lane removal");

    cueStrip.barEditor.pasteFrom(services.clipboard);
    cueStrip.nameEditor.pasteFrom(services.clipboard);
    addAndMakeVisible(cueStrip);
    addAndMakeVisible(detailDivider);
    // Without keyboard focus the window itself would not receive the shortcut that keyPressed
    // handles.
    setWantsKeyboardFocus(true);

    helpButton.setTitle("Master help");
    optionsButton.setTitle("Quillmarch options");
    optionsButton.setTooltip("Lane and application actions");

    songPositionLabel.setTitle("Song position");
    songPositionLabel.setJustificationType(juce::Justification::centred);
    songPositionLabel.setFont(lookAndFeel.text(22.0f));
    songPositionLabel.setColour(juce::Label::textColourId, ui::textColour);
    songPositionLabel.setColour(juce::Label::backgroundColourId, ui::panelColour);
    songPositionLabel.setColour(juce::Label::outlineColourId, ui::lineColour);
    songPositionLabel.setTooltip("Song position: bar.quarter-note.sixteenth-note. While stopped, shows the timeline "
                                 "insertion position.");
    addAndMakeVisible(songPositionLabel);
    addAndMakeVisible(optionsButton);
    addAndMakeVisible(aboutButton);
    aboutButton.setTitle("About Quillmarch");

    addAndMakeVisible(playButton);
    addAndMakeVisible(stopButton);
    refreshLiveButton.setTitle("Refresh Live track assignments");

    overviewViewport.setScrollBarsShown(true, false);
    overviewViewport.setName("Master timeline overview");
    detailViewport.setName("Selected lane device view");
    detailViewport.setScrollBarsShown(true, false);
    detailViewport.setScrollBarThickness(14);

    navigator.setTitle("Shared timeline scroll and zoom");
    cancelTransferButton.setTitle("Cancel BSP transfer");
    statusLabel.setFont(lookAndFeel.text(12.0f));

    // addAndMakeVisible also switches visibility on, so the buttons hidden at the end of this
    // method must be hidden after this loop.
    for (auto* c : std::initializer_list<juce::Component*>{
             &cancelTransferButton, &newLaneLabel, &emptyLanesLabel, &detailViewport, &instrumentBox, &addLaneButton,
             &removeLaneButton, &undoRemoveButton, &statusLabel, &overviewViewport, &navigator, &detailToggle,
             &helpButton, &refreshLiveButton})
        addAndMakeVisible(*c);

    // The cast gives the list one element type, because detailToggle is of a class derived from
    // juce::TextButton.
    for (auto* quiet : {&helpButton, static_cast<juce::TextButton*>(&detailToggle), &refreshLiveButton})
    {
        quiet->setColour(juce::TextButton::buttonColourId, ui::panelColour);
        quiet->setColour(juce::TextButton::textColourOffId, quietTextColour);
    }
    removeLaneButton.setColour(juce::TextButton::textColourOffId, removeTextColour);
    // Their enabling and clicks serve the lane menu; they are never shown.
    removeLaneButton.setVisible(false);
    undoRemoveButton.setVisible(false);
    refreshLiveButton.setVisible(false);
}

// The handlers capture only the window and look up laneCommands, chooser and liveLink on each
// click, so these must exist for as long as clicks can arrive.
void MasterEditor::bindControls()
{
    addLaneButton.onClick = [this] { laneCommands->addLane(chooser->selectedId()); };
    removeLaneButton.onClick = [this] { laneCommands->removeLane(); };
    undoRemoveButton.onClick = [this] { laneCommands->undoRemove(); };
    optionsButton.onClick = [this] { openLaneMenu(); };
    detailToggle.onClick = [this] { toggleDetails(); };
    cueStrip.onBarChanged = [this](const juce::String& text) { barEntered(text); };
    cueStrip.onNameChanged = [this](const juce::String& text) { nameEntered(text); };
    cueStrip.onPatternChanged = [this](int slot) { patternChosen(slot); };
    detailDivider.onDragStart = [this] { detailDragStarted(); };
    detailDivider.onDrag = [this](int dy) { detailDragged(dy); };
    helpButton.onClick = [this] { helpClicked(); };
    aboutButton.onClick = [this] { openAbout(); };
    navigator.onRangeChanged = [this](double start, double length) { rangeChanged(start, length); };
    cancelTransferButton.onClick = [this] { cancelTransfers(); };
    // The argument is the stop flag: false plays, true stops. The link itself decides whether the
    // request is sent, held back or dropped.
    playButton.onClick = [this] { liveLink->sendTransport(false); };
    stopButton.onClick = [this] { liveLink->sendTransport(true); };
    refreshLiveButton.onClick = [this] { liveLink->requestTracks(); };
}

// The chooser comes first because the lane commands get a hook that clears its choice. The menu
// comes last, since its remove and undo entries call the lane commands.
void MasterEditor::buildCommands()
{
    chooser =
        std::make_unique<InstrumentChooser>(libraryModel, instrumentBox, addLaneButton, [this] { timerCallback(); });
    chooser->refreshInstrumentLibrary();

    LaneSetCommands::Hooks commands;
    commands.selectedLane = [this] { return selection; };
    commands.selectedLaneBusy = [this] { return selectedLaneBusy(); };
    commands.selectLane = [this](int lane) { selectLane(lane); };
    commands.forgetEditor = [this](int lane) { forgetEditor(lane); };
    commands.clearSelection = [this] { clearSelection(); };
    commands.clearInstrumentChoice = [this] { chooser->clearSelection(); };
    commands.showStatus = [this](const juce::String& text) { showStatus(text); };
    commands.refreshNow = [this] { timerCallback(); };
    laneCommands = std::make_unique<LaneSetCommands>(processor, libraryModel, std::move(commands));

    LaneMenu::Hooks hooks;
    hooks.selectedLane = [this] { return selection; };
    hooks.currentEditor = [this] { return shownEditor; };
    // Only records that details are open, for the window and, when a lane is selected, for that
    // lane. The layout hook is what applies it on screen.
    hooks.openDetails = [this]
    {
        showDetails = true;
        if (selection >= 0)
            editors.markDetailsOpened(selection);
    };
    hooks.layout = [this] { resized(); };
    // The hidden buttons hold the enabled state for the menu, so whatever enables or disables them
    // also governs the menu's remove and undo entries.
    hooks.removeEnabled = [this] { return removeLaneButton.isEnabled(); };
    hooks.undoEnabled = [this] { return undoRemoveButton.isEnabled(); };
    hooks.removeLane = [this] { laneCommands->removeLane(); };
    hooks.undoRemove = [this] { laneCommands->undoRemove(); };
    hooks.requestTracks = [this] { liveLink->requestTracks(); };
    hooks.openAbout = [this] { openAbout(); };
    hooks.openSupport = [this] { openSupport(); };
    hooks.choosingDefinition = [this] { return libraryModel.isChoosingDefinition(); };
    hooks.chooseDefinition = [this] { libraryModel.chooseInstrumentDefinition(services.files); };
    hooks.syncOverview = [this] { syncOverview(); };
    hooks.showStatus = [this](const juce::String& text) { showStatus(text); };
    menu = std::make_unique<LaneMenu>(processor, services.menus, std::move(hooks));
}

// Needs liveLink, whose state is passed to both the overview and the pattern copies.
void MasterEditor::buildOverview()
{
    Overview::Owner owner;
    owner.selectLane = [this](int lane) { selectLane(lane); };
    owner.selectedLane = [this] { return selection; };
    owner.cachedEditor = [this](int lane) { return editors.editor(lane); };
    owner.openLaneMenu = [this] { openLaneMenu(); };
    owner.syncCueProperties = [this] { syncCueProperties(); };
    owner.openLaneDetails = [this](int lane) { openDefaultDetails(lane); };
    // Despite its name this hook repaints no more than the cursor text, and that only when the
    // text has changed.
    owner.repaintWindow = [this] { showCursorText(); };
    overview = std::make_unique<Overview>(processor, timeline, liveLink->state(), std::move(owner));
    // The false leaves ownership with the overview member; the viewport must let go of it before
    // it is destroyed.
    overviewViewport.setViewedComponent(overview.get(), false);

    PatternCopyFlows::Hooks flows;
    flows.setStatus = [this](const juce::String& text) { showStatus(text); };
    flows.syncOverview = [this] { syncOverview(); };
    // Null for a lane without a cached editor. The pointer is good only until that lane's editor
    // is replaced or forgotten, so it should be fetched anew for each use.
    flows.arrangerOf = [this](int lane) -> ArrangerView*
    {
        auto* editor = editors.editor(lane);
        return editor != nullptr ? &editor->arranger() : nullptr;
    };
    flows.patternLabel = [](int profileIndex, int slot) { return Overview::patternLabel(profileIndex, slot); };
    copies = std::make_unique<PatternCopyFlows>(processor, *this, liveLink->state(), std::move(flows));
    copyMenu = [this](int lane) { return copies->copyMenu(lane); };
    openPatternCopy = [this](int lane, int itemId) { copies->openPatternCopy(lane, itemId); };
}

void MasterEditor::syncOverview()
{
    // Hooks can call this while no overview exists, in which case there is nothing to bring up to
    // date.
    if (overview != nullptr)
        overview->sync();
}

void MasterEditor::openLaneMenu()
{
    // A lane row's menu opens at the row, the Options menu under its button.
    juce::Component* anchor = &optionsButton;
    // The row buttons and the Options button arrive here by the same call, so the pointer's place
    // tells which was used. The selection is tested first because a negative one has no row.
    if (overview != nullptr && selection >= 0 && overview->row(selection).menuButton.isMouseOverOrDragging())
        anchor = &overview->row(selection).menuButton;
    menu->openLaneMenu(*anchor);
}

// The saved lane is taken only if it is in range and still in use; a saved lane 3 that has since
// been removed falls back to the first lane. The range test runs first, so laneInUse is not asked
// about an invalid lane.
void MasterEditor::restoreView()
{
    const auto view = processor.windowView();
    showDetails = view.detailsVisible;
    dividerHeight = view.detailHeight;
    if (view.selectedLane >= 0 && view.selectedLane < laneCount && processor.laneInUse(view.selectedLane))
        selectLane(view.selectedLane);
    else
        selectFirstLane();
}

MasterEditor::~MasterEditor()
{
    // The dialogs were made with a reference to this window, so they go while it is still whole.
    supportDialog.reset();
    aboutDialog.reset();
    // A click into a text field of the window, or of a dialog it took along, may have left the
    // drag auto-repeat running.
    ui::endDragAutoRepeat(*this);
    // The pattern copies go with their window and their bridge; late replies find them gone.
    copyMenu = nullptr;
    openPatternCopy = nullptr;
    copies.reset();

    // Starts from the processor's current view, so fields not set here keep their values. It must
    // run before the selection and the details are torn down.
    auto view = processor.windowView();
    view.editorViewSaved = true;
    view.detailsVisible = showDetails;
    view.detailHeight = dividerHeight;
    view.selectedLane = selection;
    processor.setWindowView(view);

    // The timer ends before the parts below are released, so no tick meets a half-dismantled
    // window.
    stopTimer();
    liveLink.reset();
    menu.reset();
    laneCommands.reset();
    chooser.reset();

    // The view and shownEditor let go of the editor before editors.clear() destroys the cached
    // ones; otherwise they could be left pointing at a deleted component.
    takeEditorOutOfView();
    shownEditor = nullptr;
    overviewViewport.setViewedComponent(nullptr, false);
    overview.reset();
    editors.clear();

    // lookAndFeel is a member and is destroyed before the component base class, which must not
    // refer to it by then.
    setLookAndFeel(nullptr);
}

void MasterEditor::paint(juce::Graphics& g)
{
    g.fillAll(ui::backgroundColour);
    if (logo != nullptr)
        logo->drawWithin(g, {14.0f, 7.0f, 310.0f, 44.0f},
                         juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid |
                             juce::RectanglePlacement::onlyReduceInSize,
                         1.0f);
    g.setColour(ui::lineColour);
    g.drawHorizontalLine(59, 14.0f, static_cast<float>(getWidth() - 14));
    if (const auto text = cursorText())
    {
        g.setColour(ui::mutedColour);
        g.setFont(ui::makeFont(12.0f));
        ui::drawText(g, *text, cursorTextArea(), juce::Justification::centredLeft, true);
    }
}

juce::Rectangle<int> MasterEditor::cursorTextArea() const
{
    // Shared by paint and showCursorText, so the repainted area matches the drawn one. In a window
    // 800 high it runs from y 758 to 786, leaving 14 pixels below.
    return {14, getHeight() - 42, 286, 28};
}

std::optional<juce::String> MasterEditor::cursorText() const
{
    if (showDetails)
        return std::nullopt;
    return "Cursor: bar " + streamForm(timeline.cursorBar);
}

void MasterEditor::showCursorText()
{
    // Compares optionals, so going from a text to none also counts as a change and repaints the
    // area, which wipes the old text.
    auto text = cursorText();
    if (text == shownCursorText)
        return;
    shownCursorText = std::move(text);
    repaint(cursorTextArea());
}

const ui::ShortcutTable& MasterEditor::shortcuts()
{
    // commandModifier is Command on macOS and Ctrl elsewhere, so the shortcut is Cmd+Alt+L or
    // Ctrl+Alt+L.
    static const ui::ShortcutTable table{
        {toggleLowerEditorKey, 'L', juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier, 0, "L"},
    };
    return table;
}

bool MasterEditor::keyPressed(const juce::KeyPress& key)
{
    if (ui::commandFor(shortcuts(), key) != toggleLowerEditorKey)
        return false;
    // Goes through the button's own handler, so key and click do the same thing. Returning false
    // for other keys lets JUCE offer them to the parent components.
    if (detailToggle.onClick)
        detailToggle.onClick();
    return true;
}

void MasterEditor::showStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
}

void MasterEditor::openAbout()
{
    // Made on first use and then kept, so opening it again shows the same dialog.
    if (aboutDialog == nullptr)
        aboutDialog = std::make_unique<AboutDialog>(*this, services.urls);
    aboutDialog->show();
}

void MasterEditor::openSupport()
{
    // An open report is only brought to the front and keeps its text. One that was closed is
    // discarded, because its text was taken when it opened; a new report then reads the present
    // state.
    if (supportDialog != nullptr)
    {
        if (supportDialog->isVisible())
        {
            supportDialog->toFront(true);
            return;
        }
        supportDialog.reset();
    }
    const auto report = supportReportText(processor, SupportReportSource::of(plugin, liveLink->state().bridgeOnline));
    supportDialog = std::make_unique<SupportReportDialog>(*this, report, services.clipboard, services.urls);
}

} // namespace kestrova::tamberlin
