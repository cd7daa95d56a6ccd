/*
 * Polls the lanes and the Live link on each tick and writes to the window what has changed since
 * the last one. The selection is settled first, because the later steps read the shown editor and
 * the selected lane; the relayout comes near the end, once labels, controls and timeline are up to
 * date. Lane 0 supplies the host position and bar length for the whole window, and a negative host
 * position means the song is stopped. What was last shown or measured is kept in members, so the
 * steps depend on earlier ticks.
 */
#include "ui/master/MasterEditor.h"

#include "engine/lane/LaneBsp.h"
#include "ui/lane/Editor.h"
#include "ui/look/Drawing.h"

#include <algorithm>
#include <string_view>

namespace kestrova::tamberlin
{
namespace
{
void setEnabledIfChanged(juce::Component& component, bool enabled)
{
    if (component.isEnabled() != enabled)
        component.setEnabled(enabled);
}
} // namespace

void MasterEditor::timerCallback()
{
    chooser->recheck();
    // May replace the shown editor, move the selection or clear both, so the editor and selection
    // are read only after it.
    reselectIfStale();
    if (shownEditor != nullptr && selection >= 0)
    {
        const auto label = inspectorLabelFor(selection);
        if (shownEditor->inspectorLabel() != label)
            shownEditor->setInspectorLabel(label);
    }
    syncCueProperties();
    liveLink->updateTransportButtons(playButton, stopButton, processor.lane(0).status().hostPosition >= 0.0);
    showSongPosition();
    showTransfers();
    enableControls();
    sizeTimeline();
    liveLink->poll();
    syncOverview();
    relayoutIfEditorHeightsChanged();
    showCursorText();
}

void MasterEditor::showSongPosition()
{
    const auto& root = processor.lane(0);
    const double host = root.status().hostPosition;
    const double barLength = root.status().barLength;
    // While stopped the label follows the cursor instead. Bars count from 1: cursor bar 5 with 4
    // quarter notes to the bar gives (5 - 1) * 4 = 16 quarter notes.
    const double position = host < 0.0 ? (timeline.cursorBar - 1.0) * barLength : host;
    songPositionLabel.setText(ui::songPosition(position, barLength), juce::dontSendNotification);
}

void MasterEditor::showTransfers()
{
    const Lane* transferring = nullptr;
    int transferringLane = -1;
    for (int lane = 0; lane < laneCount && transferring == nullptr; ++lane)
        if (const auto* candidate = usedLane(lane); candidate != nullptr && candidate->status().bspTransferBusy)
        {
            transferring = candidate;
            transferringLane = lane;
        }
    if (transferring != nullptr)
    {
        // With several transfers running, the lowest lane's is shown. The exact line is kept so
        // that the end of the transfer can tell whether the status line still shows it.
        shownTransfer = ShownTransfer{transferringLane, transferring->bsp().bspTransferStatus()};
        showStatus(shownTransfer->line);
    }
    else if (shownTransfer.has_value())
    {
        // The transfer ended: its outcome replaces its last progress line, unless the line shows
        // something newer (a copy's own report of its result).
        const auto* ended = usedLane(shownTransfer->lane);
        if (ended != nullptr && statusLabel.getText() == shownTransfer->line)
            showStatus(ended->bsp().bspTransferStatus());
        shownTransfer.reset();
    }
    if (cancelTransferButton.isVisible() != (transferring != nullptr))
        cancelTransferButton.setVisible(transferring != nullptr);
}

void MasterEditor::cancelTransfers()
{
    for (int lane = 0; lane < laneCount; ++lane)
        if (auto* candidate = usedLane(lane); candidate != nullptr && candidate->status().bspTransferBusy)
            candidate->bsp().cancelBspTransfer();
}

void MasterEditor::enableControls()
{
    const bool stopped = processor.lane(0).status().hostPosition < 0.0;
    // Covers every kind of work on the selected lane; the loop adds only BeatStep Pro transfers on
    // the other lanes.
    bool transferRunning = selectedLaneBusy();
    for (int lane = 0; lane < laneCount && !transferRunning; ++lane)
        if (const auto* candidate = usedLane(lane); candidate != nullptr && candidate->status().bspTransferBusy)
            transferRunning = true;

    setEnabledIfChanged(removeLaneButton, stopped && selection >= 0 && !transferRunning);
    setEnabledIfChanged(undoRemoveButton, stopped && processor.removedLane() >= 0);
    setEnabledIfChanged(instrumentBox, stopped && !transferRunning && presentLanes() < laneCount);
    chooser->showSelection();
    setEnabledIfChanged(detailToggle, shownEditor != nullptr);
    setEnabledIfChanged(helpButton, shownEditor != nullptr);
}

double MasterEditor::timelineBars()
{
    const double barLength = processor.lane(0).status().barLength;
    double bars = 64.0;
    for (int lane = 0; lane < laneCount; ++lane)
    {
        const auto* candidate = usedLane(lane);
        if (candidate == nullptr)
            continue;
        const auto i = static_cast<size_t>(lane);
        auto text = candidate->arrangement().arrangementTextVersion();
        // Compares pointers, not contents. Keeping the measured text alive in measuredTexts means
        // a new text cannot reuse its address and pass for the old one.
        if (text != measuredTexts[i])
        {
            const auto utf8 = text != nullptr ? text->toStdString() : std::string();
            const auto parsed = parseArrangement(utf8);
            const auto& cues = parsed.arrangement;
            // The last cue in the list stands for the furthest one, so this relies on the cues
            // being in order of position.
            lastCuePositions[i] = cues.count > 0 ? cues.cues[cues.count - 1].position : -1.0;
            measuredTexts[i] = std::move(text);
        }
        // Leaves 16 bars free after the bar of the last cue: a cue at quarter note 256 in bars of
        // 4 starts bar 65 and gives 256 / 4 + 17 = 81. A bar length of 0 would divide by zero, so
        // it leaves the length alone.
        if (lastCuePositions[i] >= 0.0 && barLength > 0.0)
            bars = std::max(bars, lastCuePositions[i] / barLength + 17.0);
    }
    return bars;
}

void MasterEditor::sizeTimeline()
{
    // Keeps 16 bars beyond the view's end, so a view reaching bar 90 makes the range at least 106
    // even when the cues end earlier.
    const double total = std::max(timelineBars(), timeline.viewEndBar + 16.0);
    const double start = timeline.viewStartBar;
    const double length = timeline.viewEndBar - timeline.viewStartBar;
    const std::array<double, 3> range{total, start, length};
    if (range != navigatorRange)
    {
        navigatorRange = range;
        navigator.setRange(total, start, length);
    }
}

// The layout records both heights it used, so one pass normally settles a change and later ticks
// find them equal.
void MasterEditor::relayoutIfEditorHeightsChanged()
{
    // The checklist's items change with the lane's routing and instrument, and with them its height.
    if (showDetails && shownEditor != nullptr &&
        (wantedEditorHeight() != laidOutWantedHeight ||
         shownEditor->heightShowingWholeChecklist() != laidOutChecklistHeight))
        resized();
}

} // namespace kestrova::tamberlin
