/*
 * Binds the arranger and the two pattern editors to a lane: their callbacks publish edits to it,
 * and refreshViews carries its state back to them. Edits run inside state change batches, so the
 * host is told once; an arranger edit keeps its batch open in publishing from publishStart to
 * publishNames. The seen and shown members remember what the views already hold, so a refresh
 * reloads only what changed. Errors from BSP edits and project files are caught here and become
 * bspText or configText. The callbacks capture this object, so they have to be cleared before it
 * goes.
 */
#include "ui/lane/ViewWiring.h"

#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneCommands.h"
#include "platform/NewFile.h"
#include "transfer/bsp/BspProject.h"
#include "ui/views/ArrangerView.h"
#include "ui/views/BspPatternEditor.h"
#include "ui/views/PatternEditorView.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kestrova::tamberlin
{
namespace
{
// Profile index for which selected cues lead to timing requests.
constexpr int wiringRytmProfile = 0;
constexpr int maxMarkerBar = 32768;
constexpr int minVelocityHeight = 30, maxVelocityHeight = 300;
constexpr const char* projectPattern = "*.beatsteppro";
constexpr const char* projectExtension = ".beatsteppro";

// Being noreturn, it can end a switch case without a break, as exportProjectFile does.
[[noreturn]] void fail(const char* sentence)
{
    throw std::runtime_error(sentence);
}

juce::String wiringTextOf(const std::exception& error)
{
    return juce::String::fromUTF8(error.what());
}
} // namespace

ViewWiring::ViewWiring(Lane& laneToBind, Views viewsToBind, const ui::Services& seams, Hooks editorHooks)
    : lane(laneToBind), views(viewsToBind), services(seams), hooks(std::move(editorHooks))
{
    bindArranger();
    bindRytmEditor();
    bindBspEditor();
}

ViewWiring::~ViewWiring()
{
    // An open batch is ended first; then the views lose their callbacks, so a view that outlives
    // this object cannot call into it.
    publishing.reset();
    unbind();
}

// Gives -1 for a lane that is not a BSP lane, so callers test for a part of at least 0 before
// touching the BSP editor.
int ViewWiring::bspPart(const Lane& lane)
{
    return lane.status().bsp ? lane.status().clockPart : -1;
}

void ViewWiring::bindArranger()
{
    auto& arranger = views.arranger;
    arranger.onStartBarChanged = [this](int bar) { publishStart(bar); };
    arranger.onStopBarChanged = [this](int bar) { publishStop(bar); };
    arranger.onArrangementChanged = [this](const juce::String& text) { publishArrangement(text); };
    arranger.onNamesChanged = [this](const juce::String& json) { publishNames(json); };
    arranger.onPatternSelected = [this](int slot, bool refresh) { selectPattern(slot, refresh); };
    arranger.editPattern = [this](int slot) { editPattern(slot); };
}

void ViewWiring::bindRytmEditor()
{
    auto& editor = views.rytmPatternEditor;
    editor.readDraft = [this](int slot) -> juce::String
    {
        const auto data = lane.rytmStore().patternData();
        const auto found = data->drafts.find(slot);
        // A slot without a draft reads as an empty string.
        return found != data->drafts.end() ? found->second : juce::String();
    };
    editor.writeDraft = [this](int slot, const juce::String& draft)
    {
        // The batch joins whatever editDraft reports with the stateChanged below into one notice.
        const Lane::StateChangeBatch batch(lane);
        lane.rytmStore().editDraft(slot, draft);
        lane.stateChanged();
    };
}

void ViewWiring::bindBspEditor()
{
    auto& editor = views.bspPatternEditor;
    editor.canEdit = [this]
    {
        const int part = bspPart(lane);
        // Box ids are pattern + 1, so id 1 is pattern 0. With nothing selected the pattern is -1.
        return part >= 0 && bspDraftHolds(part, views.bspPatternEditor.patternBox.getSelectedId() - 1) &&
               !lane.status().bspTransferBusy;
    };
    editor.canExport = [this]
    {
        const auto version = lane.bsp().bspDraftVersion();
        // A scoped draft holds only selected patterns and cannot make a complete project, so it is
        // not offered for export.
        return version.draft != nullptr && !version.draft->scoped();
    };
    editor.readValue = [this](const juce::String& key)
    {
        const auto version = lane.bsp().bspDraftVersion();
        // A missing draft and a key the draft does not hold both read as 0.
        return version.draft != nullptr ? version.draft->value(key.toStdString()).value_or(0) : 0;
    };
    editor.writeValue = [this](const juce::String& key, int value)
    {
        // Cleared before the edit: after a success refreshViews falls back to the draft summary,
        // and after a failure the catch fills in the reason.
        bspText.clear();
        try
        {
            // Declared inside the try, so the batch has ended before the catch runs, even when the
            // edit throws.
            const Lane::StateChangeBatch batch(lane);
            lane.bsp().editBspDraft(key, value);
        }
        catch (const std::exception& error)
        {
            bspText = wiringTextOf(error);
        }
    };
    editor.writeValues = [this](const BspPatternEditor::Edits& values)
    {
        bspText.clear();
        try
        {
            const Lane::StateChangeBatch batch(lane);
            // All values go to the lane in one call, where a loop over writeValue would be a
            // separate edit for each.
            lane.bsp().editBspDraftValues(values);
        }
        catch (const std::exception& error)
        {
            bspText = wiringTextOf(error);
        }
    };
    editor.importProject = [this] { importProject(); };
    editor.exportProject = [this] { exportProject(); };
    editor.undo = [this] { undoBsp(); };
    editor.readPattern = [this] { readBsp(); };
    editor.writePattern = [this] { writeBsp(); };
    editor.cancelTransfer = [this] { lane.bsp().cancelBspTransfer(); };
    editor.isBusy = [this] { return lane.status().bspTransferBusy; };
    editor.onVelocityHeightChanged = [this](int height) { setVelocityHeight(height); };
    editor.showStatus = [this](juce::String message) { bspText = std::move(message); };
}

// Mirrors the three bind functions. A callback added there must be reset here too, or it would
// keep a dangling pointer to this object.
void ViewWiring::unbind()
{
    auto& arranger = views.arranger;
    arranger.onStartBarChanged = nullptr;
    arranger.onStopBarChanged = nullptr;
    arranger.onArrangementChanged = nullptr;
    arranger.onNamesChanged = nullptr;
    arranger.onPatternSelected = nullptr;
    arranger.editPattern = nullptr;

    views.rytmPatternEditor.readDraft = nullptr;
    views.rytmPatternEditor.writeDraft = nullptr;

    auto& editor = views.bspPatternEditor;
    editor.canEdit = nullptr;
    editor.canExport = nullptr;
    editor.readValue = nullptr;
    editor.writeValue = nullptr;
    editor.writeValues = nullptr;
    editor.importProject = nullptr;
    editor.exportProject = nullptr;
    editor.undo = nullptr;
    editor.readPattern = nullptr;
    editor.writePattern = nullptr;
    editor.cancelTransfer = nullptr;
    editor.isBusy = nullptr;
    editor.onVelocityHeightChanged = nullptr;
    editor.showStatus = nullptr;
}

// The arranger publishes the Start bar, the Stop bar, the arrangement and the names, in that
// order, for every edit: the host hears of the edit once, when the names have arrived. Should a
// publish ever stop short of its names, the batch ends with the next message.
void ViewWiring::publishStart(int bar)
{
    // Ends a batch left by an earlier publish that never reached its names, before a new one
    // opens.
    publishing.reset();
    publishing.emplace(lane);
    // Runs after the current message. If the names have arrived by then the reset does nothing,
    // and the weak reference covers a wiring deleted in between.
    juce::MessageManager::callAsync(
        [safe = juce::WeakReference<ViewWiring>(this)]
        {
            if (auto* wiring = safe.get())
                wiring->publishing.reset();
        });

    // The command sets the switch and the bar together, so the owner's present switch is passed
    // back unchanged.
    lane.commands().setDelayedStart(lane.bspOwner()->status().delayedStart, bar);
    refresh();
}

void ViewWiring::publishStop(int bar)
{
    // A bar of -5 becomes 0 and 40000 becomes 32768.
    lane.commands().setSongStopBar(std::clamp(bar, 0, maxMarkerBar));
}

void ViewWiring::publishArrangement(const juce::String& text)
{
    if (lane.commands().setArrangement(text) == 0)
        lane.stateChanged();
    refresh();
}

void ViewWiring::publishNames(const juce::String& json)
{
    lane.rytmStore().setPatternNames(json);
    lane.stateChanged();
    // Last step of the arranger's publish: the batch closes after stateChanged, so the notice
    // covers all four parts.
    publishing.reset();
}

void ViewWiring::selectPattern(int slot, bool refresh)
{
    if (lane.status().profileIndex != wiringRytmProfile)
        return;
    // A fresh record answers a plain selection without a read. An explicit refresh skips this test
    // and reaches the hook even for a fresh slot.
    if (!refresh)
    {
        const auto data = lane.rytmStore().patternData();
        if (const auto record = data->library.find(slot); record != data->library.end() && record->second.fresh)
            return;
    }
    if (hooks.requestTiming)
        hooks.requestTiming(slot, refresh);
}

void ViewWiring::editPattern(int slot)
{
    if (hooks.showDetailView)
        hooks.showDetailView();
    // The Rytm editor takes the slot as it is, whichever instrument the lane has.
    views.rytmPatternEditor.selectSlot(slot);
    if (bspPart(lane) >= 0)
    {
        auto& editor = views.bspPatternEditor;
        // The BSP editor has 16 patterns, so slot 20 is clamped to 15 and selects id 16. No
        // notification is sent, which is why the step and the refresh are set by hand below.
        editor.patternBox.setSelectedId(std::clamp(slot, 0, 15) + 1, juce::dontSendNotification);
        editor.setSelectedStep(0);
        editor.refresh();
    }
    if (hooks.hideHelp)
        hooks.hideHelp();
    if (hooks.showPage)
        hooks.showPage(patternEditorPage);
}

void ViewWiring::readBsp()
{
    bspText.clear();
    // When the read is not started, the transfer status gives the reason, and it is copied so that
    // the editor shows it.
    if (!lane.bsp().readBspHardware({}, views.bspPatternEditor.patternBox.getSelectedId() - 1, bspPart(lane)))
        bspText = lane.bsp().bspTransferStatus();
    refresh();
}

void ViewWiring::writeBsp()
{
    bspText.clear();
    // A write can fail in two ways, by returning false or by throwing; both end as text in
    // bspText.
    try
    {
        if (!lane.bsp().writeBspHardware(views.bspPatternEditor.patternBox.getSelectedId() - 1, bspPart(lane)))
            bspText = lane.bsp().bspTransferStatus();
    }
    catch (const std::exception& error)
    {
        bspText = wiringTextOf(error);
    }
    refresh();
}

void ViewWiring::undoBsp()
{
    {
        // The inner block ends the batch before the views are brought up to date.
        const Lane::StateChangeBatch batch(lane);
        lane.bsp().undoBspDraftEdit();
    }
    // The undo may have changed the arrangement as well; the arranger reloads only if the lane's
    // edit count moved.
    takeArrangementEdits();
    bspText.clear();
    refresh();
}

void ViewWiring::setVelocityHeight(int height)
{
    try
    {
        lane.commands().setBspVelocityHeight(std::clamp(height, minVelocityHeight, maxVelocityHeight));
    }
    catch (const std::exception& error)
    {
        bspText = wiringTextOf(error);
    }
}

// Opens a file dialog and passes the answer to the given method. Import and export share
// bspChooser, so opening one makes a pending answer of the other void; lengthsChooser is counted
// separately.
void ViewWiring::choose(Chooser& chooser, ui::FileRequest request, void (ViewWiring::*answered)(const juce::File&))
{
    // If an open dialog holds generation 4 and a second one raises the counter to 5, the first
    // one's late answer no longer matches and is ignored.
    const auto generation = ++chooser.generation;
    services.files.choose(request,
                          [safe = juce::WeakReference<ViewWiring>(this), which = &chooser, generation,
                           answered](std::optional<juce::File> file)
                          {
                              auto* wiring = safe.get();
                              // The order matters: which points into the wiring, so it may be
                              // followed only once the weak reference has proved the wiring alive.
                              if (wiring == nullptr || which->generation != generation || !file.has_value())
                                  return;
                              (wiring->*answered)(*file);
                          });
}

void ViewWiring::importProject()
{
    choose(bspChooser, {ui::FileRequest::Mode::open, "Import a complete MCC BeatStep Pro project", {}, projectPattern},
           &ViewWiring::importProjectFile);
}

void ViewWiring::importProjectFile(const juce::File& file)
{
    if (!file.existsAsFile())
        return;
    try
    {
        // Read before the batch opens, so an unreadable file leaves the draft as it was.
        const auto text = readMccProjectFile(file);
        {
            // The block ends the batch before the editor below refreshes from the imported draft.
            const Lane::StateChangeBatch batch(lane);
            lane.bsp().importBspDraft(text, file.getFileName(), -1, false, BspPatternEditor::drumPart);
        }
        bspText.clear();
        views.bspPatternEditor.refresh();
    }
    catch (const std::exception& error)
    {
        bspText = wiringTextOf(error);
    }
    refresh();
}

void ViewWiring::exportProject()
{
    const auto initial = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                             .getChildFile(juce::String(defaultExportName.data(), defaultExportName.size()));
    choose(bspChooser, {ui::FileRequest::Mode::save, "Export to a NEW MCC project file", initial, projectPattern},
           &ViewWiring::exportProjectFile);
}

void ViewWiring::exportProjectFile(const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    auto file = chosen;
    // "Song" becomes "Song.beatsteppro", while "Song.v2" already has an extension and is kept.
    // This comes before the existence check, which must test the final name.
    if (file.getFileExtension().isEmpty())
        file = file.getSiblingFile(file.getFileName() + projectExtension);

    constexpr const char* chooseNew = "Choose a new filename to preserve existing projects.";
    try
    {
        // Refuses a name already taken before any bytes are made; the exclusive creation below
        // covers a file that appears later.
        if (file.exists())
            fail(chooseNew);
        const auto version = lane.bsp().bspDraftVersion();
        // The draft is checked again although canExport asked the same, because it may have
        // changed while the dialog was open.
        if (version.draft == nullptr)
            fail("Read BSP first.");
        if (version.draft->scoped())
            fail("Only selected patterns are loaded. Save the Live Set to retain them; read the full project "
                 "before exporting an MCC project.");

        // The file is created exclusively: a file of that name that appears meanwhile is kept.
        switch (writeNewFile(file, version.draft->exportBytes()))
        {
        // Only this case reaches the success text; the others throw and leave through the catch.
        case NewFileOutcome::created:
            break;
        case NewFileOutcome::exists:
            fail(chooseNew);
        case NewFileOutcome::cannotCreate:
            fail("Could not create the export file.");
        case NewFileOutcome::writeFailed:
            fail("Export failed. Local edits are still saved with this Set.");
        }
        bspText = "Exported " + file.getFileName() + ". Check the new file in MCC; hardware transfer is unvalidated.";
    }
    catch (const std::exception& error)
    {
        bspText = wiringTextOf(error);
    }
    refresh();
}

// Takes only the metadata of a project, through importBspProject instead of the draft import, and
// reports in configText so that the pattern editor's bspText is untouched.
void ViewWiring::importBspLengths()
{
    choose(lengthsChooser,
           {ui::FileRequest::Mode::open, "Choose the matching MCC BeatStep Pro project", {}, projectPattern},
           &ViewWiring::importLengthsFile);
}

void ViewWiring::importLengthsFile(const juce::File& file)
{
    if (!file.existsAsFile())
        return;
    try
    {
        const auto text = readMccProjectFile(file);
        {
            const Lane::StateChangeBatch batch(lane);
            lane.bsp().importBspProject(text, file.getFileName());
        }
        configText = "Imported metadata only; hardware and local drafts unchanged.";
    }
    catch (const std::exception& error)
    {
        configText = wiringTextOf(error);
    }
    refresh();
}

bool ViewWiring::bspDraftHolds(int part, int pattern) const
{
    const auto version = lane.bsp().bspDraftVersion();
    // The version is kept in a local, so both tests look at the same draft.
    return version.draft != nullptr && version.draft->hasPattern(part, pattern);
}

void ViewWiring::takeArrangementEdits()
{
    const int edits = lane.status().arrangementEditCount;
    // Compares the lane's edit counter with the last one taken over, so an unchanged arrangement
    // is not set again on each refresh.
    if (edits == seenEdits)
        return;
    seenEdits = edits;
    views.arranger.setArrangement(lane.arrangement().parsedArrangement());
}

void ViewWiring::showMarkers()
{
    const auto status = lane.status();
    auto& arranger = views.arranger;
    // Marker 1 is Start and 2 is Stop. The one being dragged is left alone, or a refresh would
    // pull it back from under the mouse.
    if (arranger.markerBeingDragged() != 1 && arranger.startMarkerBar() != status.startBar)
        arranger.setStartBar(status.startBar);
    if (arranger.markerBeingDragged() != 2 && arranger.stopMarkerBar() != status.stopBar)
        arranger.setStopBar(status.stopBar);
}

void ViewWiring::refreshViews()
{
    const auto status = lane.status();
    auto& arranger = views.arranger;
    takeArrangementEdits();

    // A new instrument reloads everything, even if the edit count has not moved. The instrument is
    // set first, so that the arrangement and names arrive in a view already set up for it.
    if (shownProfile != status.profileIndex)
    {
        shownProfile = status.profileIndex;
        arranger.setInstrument(shownProfile);
        seenEdits = status.arrangementEditCount;
        arranger.setArrangement(lane.arrangement().parsedArrangement());
        arranger.setNames(lane.rytmStore().patternNames());
        showMarkers();
        // A lane without a BSP part leaves the BSP editor on the part it last had.
        if (const int part = bspPart(lane); part >= 0)
            views.bspPatternEditor.setPart(part);
    }

    if (seenStoreRevision != status.patternStoreRevision)
    {
        seenStoreRevision = status.patternStoreRevision;
        showMarkers();
        arranger.setNames(lane.rytmStore().patternNames());
        // Selecting the slot already shown makes the step editor take its draft again, since the
        // store may have changed it through an undo or a read.
        views.rytmPatternEditor.selectSlot(views.rytmPatternEditor.slotBox.getSelectedId() - 1);
    }

    const bool stopped = status.hostPosition < 0.0;
    // The markers can be edited only while the host stands; the call is made just when that
    // changes.
    if (arranger.markersAreEditable() != stopped)
        arranger.setStartCueEditable(stopped);
    arranger.setQuarterNotesPerBar(status.barLength);
    arranger.setPlayhead(status.hostPosition);
    arranger.setRestPattern(status.restSlot, status.restIsOneBar);

    if (bspPart(lane) >= 0)
    {
        auto& editor = views.bspPatternEditor;
        // A message in bspText hides the draft summary until some operation clears it.
        editor.setStatus(bspText.isNotEmpty() ? bspText : lane.bsp().bspDraftSummary());
        editor.refresh();
    }
}

void ViewWiring::refresh()
{
    if (hooks.refresh)
        hooks.refresh();
}

} // namespace kestrova::tamberlin
