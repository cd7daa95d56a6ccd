/*
 * Chooses which lane's editor sits in the lower area and carries edits between that editor, the
 * cue strip and the shared timeline. The cache owns the editors; the viewport and shownEditor only
 * borrow them, so both must let go before an entry is replaced or deleted. A selection finds or
 * builds the editor, binds its callbacks, gives it the shared view range and then lays the window
 * out. Editors stay bound after another lane is selected, which is why many callbacks compare
 * their lane with the selection.
 */
#include "ui/master/MasterEditor.h"

#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneTexts.h"
#include "instruments/InstrumentProfile.h"
#include "ui/lane/Editor.h"
#include "ui/lane/LaneBusy.h"

#include <algorithm>

namespace kestrova::tamberlin
{

// The range check comes before the lookup, so callers may pass the selection as it is: -1 gives
// null, as does a lane not in use.
Lane* MasterEditor::usedLane(int lane) noexcept
{
    return lane >= 0 && lane < laneCount && processor.laneInUse(lane) ? processor.laneAt(lane) : nullptr;
}

const Lane* MasterEditor::usedLane(int lane) const noexcept
{
    return lane >= 0 && lane < laneCount && processor.laneInUse(lane) ? processor.laneAt(lane) : nullptr;
}

juce::String MasterEditor::inspectorLabelFor(int lane) const
{
    const auto* inspected = processor.laneAt(lane);
    if (inspected == nullptr)
        return {};
    const auto& profile = profileAt(inspected->status().profileIndex);
    return "Lane " + juce::String(lane + 1) + " / " +
           juce::String::fromUTF8(profile.name.data(), static_cast<int>(profile.name.size()));
}

bool MasterEditor::laneBusy(Editor& editor) const
{
    return isLaneBusy(editor.lane(), editor.liveBridge().busy.load());
}

bool MasterEditor::selectedLaneBusy() const
{
    return shownEditor != nullptr && laneBusy(*shownEditor);
}

// The editors are put in the viewport with ownership off, so this detaches the component without
// deleting it.
void MasterEditor::takeEditorOutOfView()
{
    if (detailViewport.getViewedComponent() != nullptr)
        detailViewport.setViewedComponent(nullptr, false);
}

void MasterEditor::selectLane(int lane)
{
    auto* target = usedLane(lane);
    if (target == nullptr)
        return;
    if (shownEditor != nullptr)
    {
        // Also applies when the selected lane itself is chosen again, since a rebuild would delete
        // an editor whose work is still running.
        if (laneBusy(*shownEditor))
        {
            showStatus("Wait for the current transfer before switching lanes.");
            // Marks the layout change as seen, or each tick would try again and repeat the
            // message. A selection that is stale for its revision is still retried until the lane
            // is free.
            seenLayoutRevision = processor.laneLayoutRevision();
            return;
        }
        shownEditor->setVisible(false);
    }
    // Must come before store, which deletes the lane's old editor. When the same lane is rebuilt,
    // shownEditor points to that deleted editor until it is assigned again below.
    takeEditorOutOfView();
    selection = lane;

    const int revision = target->status().laneRevision;
    if (!editors.current(lane, revision))
    {
        // A lane with a saved editor view counts as already opened, so the default details do not
        // take the place of that view.
        const bool saved = target->texts().editorView().saved;
        editors.store(lane, std::make_unique<Editor>(*target, services), revision, saved);
    }
    shownEditor = editors.editor(lane);
    const auto label = inspectorLabelFor(lane);
    if (shownEditor->inspectorLabel() != label)
        shownEditor->setInspectorLabel(label);
    detailViewport.setViewedComponent(shownEditor, false);
    bindEditor(*shownEditor, lane);
    applySharedView(*shownEditor);
    if (showDetails && !editors.detailsOpened(lane))
    {
        shownEditor->openLaneDetails(0);
        editors.markDetailsOpened(lane);
    }
    seenLayoutRevision = processor.laneLayoutRevision();
    syncCueProperties();
    syncOverview();
    resized();
}

void MasterEditor::selectFirstLane()
{
    for (int lane = 0; lane < laneCount; ++lane)
        if (processor.laneInUse(lane))
        {
            selectLane(lane);
            return;
        }
    clearSelection();
}

// The editor stays in the cache, so selecting the lane again at the same revision brings it back
// as it was. The pointer and selection are reset before the syncs, which then empty the cue strip.
void MasterEditor::clearSelection()
{
    takeEditorOutOfView();
    if (shownEditor != nullptr)
        shownEditor->setVisible(false);
    shownEditor = nullptr;
    selection = -1;
    showDetails = false;
    seenLayoutRevision = processor.laneLayoutRevision();
    syncCueProperties();
    syncOverview();
    resized();
}

void MasterEditor::forgetEditor(int lane)
{
    if (lane < 0 || lane >= laneCount)
        return;
    // The selection is left alone: with no shown editor it counts as stale, and the next tick
    // selects the lane again or falls back to the first one in use.
    if (shownEditor != nullptr && shownEditor == editors.editor(lane))
    {
        takeEditorOutOfView();
        shownEditor = nullptr;
    }
    editors.forget(lane);
}

void MasterEditor::reselectIfStale()
{
    const bool layoutChanged = seenLayoutRevision != processor.laneLayoutRevision();
    const auto* selected = usedLane(selection);
    // The order of the tests matters, as revision indexes an array and must not be reached with
    // -1. An editor built for revision 3 is stale once its lane reports 4.
    const bool stale = selection >= 0 && (selected == nullptr || shownEditor == nullptr ||
                                          editors.revision(selection) != selected->status().laneRevision);
    if (!layoutChanged && !stale)
        return;
    // A layout change with nothing selected also ends here, so the first lane to come into use
    // gets selected.
    if (selected != nullptr)
        selectLane(selection);
    else
        selectFirstLane();
}

void MasterEditor::bindEditor(Editor& editor, int lane)
{
    editor.showDetailView = [this]
    {
        showDetails = true;
        resized();
    };
    editor.hideDetailView = [this]
    {
        // The toggle's handler switches the state, so calling it while the lower editor is closed
        // would open it.
        if (showDetails && detailToggle.onClick)
            detailToggle.onClick();
    };
    editor.onPageChanged = [this, lane]
    {
        if (lane != selection)
            return;
        // The wanted height depends on the page, so the new page starts at its top and the window
        // is laid out again.
        detailViewport.setViewPosition(0, 0);
        resized();
    };
    auto& arranger = editor.arranger();
    arranger.canEdit = [this, lane] { return lane == selection; };
    arranger.openCueDetails = [this, lane] { openCueDetails(lane); };
    arranger.copyMenu = [this, lane] { return copyMenu ? copyMenu(lane) : juce::PopupMenu(); };
    arranger.copyPattern = [this, lane](int itemId)
    {
        if (openPatternCopy)
            openPatternCopy(lane, itemId);
    };
    // The hosted arranger is out of sight: what it reports (the cues saved after every edit, by
    // keys, menus, drags or the cue strip; a refusal) shows in the window's status line.
    arranger.onStatusChanged = [this, lane](const juce::String& text)
    {
        if (lane == selection)
            showStatus(text);
    };
}

void MasterEditor::applySharedView(Editor& editor)
{
    auto& arranger = editor.arranger();
    // The start is passed in quarter notes but the length in bars: a view from 8 to 24 with 4
    // quarter notes to the bar gives 32 and 16.
    arranger.setVisibleRange(timeline.viewStartBar * arranger.quarterNotesInBar(),
                             timeline.viewEndBar - timeline.viewStartBar);
}

void MasterEditor::openCueDetails(int lane)
{
    if (lane != selection || shownEditor == nullptr)
        return;
    // With a cue selected its details are in the strip, so the keyboard goes to the bar field
    // there and the lower editor stays as it is.
    if (shownEditor->arranger().selection().has_value())
    {
        if (cueStrip.barEditor.isVisible())
        {
            cueStrip.barEditor.grabKeyboardFocus();
            cueStrip.barEditor.selectAll();
        }
        return;
    }
    showDetails = true;
    editors.markDetailsOpened(lane);
    shownEditor->openLaneDetails(0);
    resized();
}

void MasterEditor::openDefaultDetails(int lane)
{
    if (lane != selection || shownEditor == nullptr)
        return;
    showDetails = true;
    editors.markDetailsOpened(lane);
    shownEditor->openLaneDetails(0);
    resized();
}

void MasterEditor::toggleDetails()
{
    if (shownEditor == nullptr)
        return;
    showDetails = !showDetails;
    if (!showDetails)
    {
        // An audition is stopped when the controls that belong to it go out of sight.
        if (auto* lane = usedLane(selection))
            lane->commands().stopAudition();
    }
    else if (!editors.detailsOpened(selection))
    {
        shownEditor->openLaneDetails(0);
        editors.markDetailsOpened(selection);
    }
    resized();
}

void MasterEditor::detailDragStarted()
{
    // Measured from the viewport because dividerHeight may still be 0, which leaves the height to
    // the layout.
    detailDragStart = detailViewport.getHeight();
}

void MasterEditor::detailDragged(int dy)
{
    const int height = getHeight();
    const int wanted = detailDragStart - dy;
    // Dragging up makes dy negative and the editor taller. In a window 850 high, a start of 400
    // and dy of -150 ask for 550 and get 850 - 350 = 500. The test for 530 keeps the upper limit
    // from falling below 180, which clamp requires.
    dividerHeight = height > 530 ? std::clamp(wanted, 180, height - 350) : 180;
    resized();
}

void MasterEditor::helpClicked()
{
    if (shownEditor == nullptr)
        return;
    if (showDetails)
    {
        auto& help = shownEditor->controls().pages.helpButton;
        if (help.onClick)
            help.onClick();
    }
    else
        shownEditor->openHelp("master");
}

void MasterEditor::syncCueProperties()
{
    const auto* lane = usedLane(selection);
    if (shownEditor != nullptr && lane != nullptr)
    {
        // Qualified because the member of the same name would hide the free function.
        kestrova::tamberlin::syncCueProperties(cueStrip, &shownEditor->arranger(), selection,
                                               lane->status().profileIndex, processor.lane(0).status().barLength);
        shownEditor->followSelectedCue();
    }
    else
        kestrova::tamberlin::syncCueProperties(cueStrip, nullptr, -1, 0, processor.lane(0).status().barLength);
}

void MasterEditor::barEntered(const juce::String& text)
{
    if (shownEditor != nullptr)
    {
        auto& arranger = shownEditor->arranger();
        if (arranger.selection().has_value())
        {
            // The strip's text goes through the arranger's own field, so both places share one way
            // of editing. Without a selected cue the text is dropped and the sync below refills
            // the strip.
            arranger.barEditor.setText(text, false);
            arranger.applyEdit(false);
        }
        showStatus(arranger.statusLabel.getText());
    }
    syncCueProperties();
    syncOverview();
}

void MasterEditor::nameEntered(const juce::String& text)
{
    if (shownEditor != nullptr)
    {
        auto& arranger = shownEditor->arranger();
        if (arranger.selection().has_value())
        {
            arranger.nameEditor.setText(text, false);
            arranger.renameSelected();
        }
        showStatus(arranger.statusLabel.getText());
    }
    syncCueProperties();
    syncOverview();
}

void MasterEditor::patternChosen(int slot)
{
    if (shownEditor != nullptr)
    {
        auto& arranger = shownEditor->arranger();
        // Combo box ids start at 1, since 0 means no choice: slot 0 is id 1. The change is made
        // silently, so the cue is edited only by the explicit call below.
        arranger.slotBox.setSelectedId(slot + 1, juce::dontSendNotification);
        if (arranger.selection().has_value())
            arranger.applyEdit(false);
        if (arranger.onPatternSelected)
            arranger.onPatternSelected(slot, false);
        shownEditor->followSelectedCue();
    }
    syncCueProperties();
    syncOverview();
}

void MasterEditor::rangeChanged(double startBar, double lengthBars)
{
    timeline.viewStartBar = startBar;
    // A negative length gives an empty view at the start bar, never one that ends before it
    // begins.
    timeline.viewEndBar = lengthBars < 0.0 ? startBar : startBar + lengthBars;
    // Hidden editors follow too; one built later gets the range when its lane is selected.
    editors.forEach([this](int, Editor& editor) { applySharedView(editor); });
    if (overview != nullptr)
        overview->repaint();
}

} // namespace kestrova::tamberlin
