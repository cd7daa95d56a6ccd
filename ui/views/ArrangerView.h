#pragma once

#include "engine/timing/TimingTypes.h"
#include "instruments/InstrumentProfile.h"
#include "ui/look/Shortcuts.h"
#include "ui/look/TextField.h"
#include "ui/seams/Services.h"
#include "ui/views/ArrangementModel.h"
#include "ui/views/TimelineNavigator.h"
#include "ui/views/TimelinePainter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{

// The label a pattern slot shows for an instrument: a custom definition's own label, "Pattern n"
// on a BeatStep Pro row, "Var 1".. (note-table instruments) or "Var A".."Var Z" on the other
// built-ins, and "A01".."H16" on the Rytm, the unresolved profile and any slot no letter names.
juce::String patternLabel(int profileIndex, int slot);

// Fills a combo box with the 128 slot labels "A01".."H16" (item id = slot + 1), selects the first
// and titles it "Rytm pattern slot".
void configureSlots(juce::ComboBox& box);

// The cue timeline editor of one lane. The arrangement itself (cues, names, markers, clipboard,
// undo) lives in its ArrangementModel; the view holds the selection, the edit fields, the view
// range, the lane's instrument and the drags, and turns mouse, keys and menus into edits. Every
// accepted edit pushes one undo step and then publishes the whole state as texts through the
// callbacks its owners bind; the view never talks to a lane. Positions are quarter notes
// from the song start; bar b starts at (b - 1) x quarter notes per bar. The master window forwards
// the events of its overview to mouseDownOnCue, beginMarkerDrag, mouseDrag, mouseUp and
// keyPressed, in the view's coordinates. Message thread only; no timer, thread or lock.
class ArrangerView : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int slotCount = ArrangementModel::slotCount;
    static constexpr std::size_t maxUndoSteps = ArrangementModel::maxUndoSteps;
    static constexpr int maxNameLength = ArrangementModel::maxNameLength;
    static constexpr int maxMarkerBar = ArrangementModel::maxMarkerBar;
    // The size a lane editor gives the view: its minimum width, down to the navigator's foot.
    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 220;

    using Names = ArrangementModel::Names;
    using Snapshot = ArrangementModel::Snapshot;

    // A cue being dragged with the mouse.
    struct CueDrag
    {
        std::size_t index = 0;
        double originalPosition = 0.0;
        double position = 0.0;
        double grabOffset = 0.0;
        bool moved = false;
        bool valid = false;
    };

    // What the cue menu is opened on.
    enum class MenuTarget
    {
        timeline = 0,
        startMarker = 1,
        stopMarker = 2
    };

    // The commands of the cue menu and the shortcuts (performCueAction).
    enum CueAction : int
    {
        copyCueAction = 1,
        cutCueAction = 2,
        pasteAction = 3,
        deleteCueAction = 4,
        undoAction = 5,
        renameAction = 6,
        addCueAction = 8,
        addRestCueAction = 9,
        editPatternAction = 10,
        refreshPatternLengthAction = 11,
        cueDetailsAction = 12,
        setStartAction = 13,
        setStopAction = 14,
        deleteStartAction = 15,
        deleteStopAction = 16,
        addCueMenuAction = 17,
        changePatternBase = 100,
        addPatternCueBase = 1000,
        copyPatternFirst = 2000,
        copyPatternLast = 5999
    };

    // The commands of the keys that are no cue action.
    enum KeyCommand : int
    {
        cancelDragKey = -1,
        cueMenuKey = -2,
        cueDetailsKey = -3
    };

    // The view's keys: the key handler runs them and the menu and status texts name them.
    // Letters work with Command or with Ctrl held (one key on Linux).
    static const ui::ShortcutTable& shortcuts();

    explicit ArrangerView(const ui::Services& services);
    ~ArrangerView() override;

    // Callbacks; each call is skipped while it is empty.
    std::function<void()> openCueDetails;
    std::function<bool()> canEdit;
    std::function<void(int slot, bool refresh)> onPatternSelected;
    std::function<void(int bar)> onStopBarChanged;
    std::function<void(int bar)> onStartBarChanged;
    std::function<void(const juce::String& text)> onArrangementChanged;
    std::function<void(int slot)> editPattern;
    std::function<juce::PopupMenu()> copyMenu;
    std::function<void(int itemId)> copyPattern;
    std::function<void(const juce::String& json)> onNamesChanged;
    // Each text the view writes into its status line, as it writes it: the outcome of every edit
    // (after publishing, the count of cues saved), a refusal, a drag under way. An owner that
    // keeps the view out of sight shows it in its own status line.
    std::function<void(const juce::String& text)> onStatusChanged;

    // Takes the lane's cues after a change made elsewhere: drops a drag, the selection and the
    // undo history and shows the song start. Does not publish.
    void setArrangement(const Arrangement& cues);
    // Replaces cues and names, already stored in the lane, as one undoable step. Does not publish.
    void importArrangement(const Arrangement& cues, const juce::String& namesJson);
    // Reads the pattern-names JSON; text that is not a JSON object leaves every name empty.
    // Does not publish.
    void setNames(const juce::String& json);

    // Adds (nothing selected) or replaces (a cue selected) a cue at the Bar field's bar and the
    // slot box's slot, or with remove deletes the selected cue; one undo step, then publishes.
    // A refusal only sets the status line.
    void applyEdit(bool remove);
    // Stores the Name field (trimmed, at most 120 characters) as the selected cue's slot name.
    void renameSelected();
    // Appends an undo step of the cues, names and marker bars, dropping the oldest beyond 64.
    void rememberEdit();
    // Sends the Start bar, Stop bar, arrangement text and names JSON to the owners, in that order.
    void publish();
    // Makes the fields show the selected cue.
    void showSelection();
    // Recomputes the navigator's range from the cues, the markers and the view.
    void refreshNavigator();

    // The label a slot shows for the lane's instrument.
    juce::String cueLabel(int slot) const;
    // A position as a bar number from 1 (shortest decimal).
    juce::String barText(double position) const;
    // The pattern-names JSON: slot labels to names, slots in order, on one line; "{}" for none.
    juce::String namesText() const;
    // The published arrangement text: one arrangementCueLine and a line feed per cue.
    juce::String arrangementText() const;

    // The lane's instrument and transport state, pushed by the owners.
    void setInstrument(int index);
    void setRestPattern(int slot, bool verified);
    void setQuarterNotesPerBar(double quarterNotes);
    void setPlayhead(double position);
    // Writes a bar into the Bar field: four decimals without trailing zeros ("5", "5.25").
    void setCursorBar(double bar);
    void setStartCueEditable(bool editable);
    // Carries out one command of the cue menu or a shortcut (CueAction, or a family base + slot).
    void performCueAction(int id);

    // A press on the lane's row of the master overview, on a cue or on empty timeline: selects it,
    // opens the cue menu for a pop-up click (right button or Ctrl), or arms a cue drag.
    void mouseDownOnCue(const juce::MouseEvent& e, std::optional<std::size_t> cue);
    // Starts dragging the Stop (true) or Start marker; false when the lane may not move it or it
    // is not set. The marker follows the pointer without publishing until the mouse goes up.
    bool beginMarkerDrag(bool stop);
    // Ends a marker drag, putting the marker back where the drag began.
    void cancelMarkerDrag();
    // Ends a cue drag without moving the cue.
    void cancelDrag();
    // Shows the cue menu through the menu seam and returns at once. A chosen item runs only while
    // the view exists, canEdit allows it and nothing the menu was built from has changed.
    void openCueMenu(MenuTarget target);
    juce::PopupMenu contextMenu(MenuTarget target) const;

    // What a timeline draws of this lane: the cues with their labels, the markers, the play
    // position and a cue drag under way.
    ui::TimelineLane timelineLane() const;
    // The visible range over a strip of pixels.
    ui::TimelineScale scaleOver(juce::Rectangle<int> strip) const;
    // Where the view draws its own strip while it shows its timeline: the ruler and the lane.
    juce::Rectangle<int> rulerArea() const;
    juce::Rectangle<int> laneArea() const;

    const ArrangementModel& model() const noexcept { return arrangement; }

    // Owners' direct settings.
    void setShowTimeline(bool show);
    void setVisibleRange(double firstPosition, double bars);
    void setStartBar(int bar);
    void setStopBar(int bar);
    void setHardwareStopEditable(bool editable);

    const Arrangement& cues() const noexcept { return arrangement.cues(); }
    std::optional<std::size_t> selection() const noexcept { return selectedCue; }
    void select(std::optional<std::size_t> cue);
    const Names& patternNames() const noexcept { return arrangement.names(); }
    const std::optional<ArrangementCue>& clipboardCue() const noexcept { return arrangement.clipboard(); }
    const std::optional<CueDrag>& currentCueDrag() const noexcept { return cueDrag; }
    int markerBeingDragged() const noexcept { return draggedMarker; }
    bool markersAreEditable() const noexcept { return markersEditable; }
    std::size_t undoSteps() const noexcept { return arrangement.undoSteps(); }
    int startMarkerBar() const noexcept { return arrangement.startBar(); }
    int stopMarkerBar() const noexcept { return arrangement.stopBar(); }
    int instrument() const noexcept { return profileIndex; }
    int restPatternSlot() const noexcept { return restSlot; }
    double quarterNotesInBar() const noexcept { return quarterNotesPerBar; }
    double firstVisiblePosition() const noexcept { return viewStart; }
    double barsVisible() const noexcept { return visibleBars; }
    double playheadPosition() const noexcept { return playhead; }
    bool timelineShown() const noexcept { return showTimeline; }
    const TimelineNavigator& timelineNavigator() const noexcept { return navigator; }

    // The profile of the lane's instrument, looked up afresh.
    const InstrumentProfile& profile() const;

    // The band against which forwarded mouse events are tested: y 35, 155 pixels high.
    juce::Rectangle<int> timeline() const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // The controls; owners write the Bar and Name fields, choose slots and read the status line.
    juce::TextButton insertButton{"Insert..."};
    juce::ComboBox slotBox;
    ui::TextField barEditor;
    ui::TextField nameEditor;
    juce::Label nameLabel{{}, "Name"};
    juce::Label barLabel{{}, "Bar"};
    juce::Label statusLabel;
    juce::TextButton setStopButton{"Set Stop cue"};
    juce::TextButton removeStopButton{"Remove stop"};
    juce::TextButton setStartButton{"Set Start Rytm"};
    juce::TextButton removeStartButton{"Remove start"};
    juce::TextButton addRestButton{"Add REST"};
    juce::TextButton addCueButton{"Add cue"};
    juce::TextButton updateCueButton{"Update cue"};
    juce::TextButton removeCueButton{"Remove cue"};
    juce::TextButton editDraftButton{"Edit pattern draft"};

private:
    // What a cue menu was built from; a choice is dropped once any of it differs.
    struct MenuState
    {
        Arrangement cues;
        std::optional<std::size_t> selection;
        juce::String bar;
        juce::String names;
        int startBar = 0;
        int stopBar = 0;
        int profileIndex = 0;

        bool operator==(const MenuState& other) const;
    };
    MenuState menuState(bool pendingDrag) const;

    // One step of a drag for a pointer event: the marker follows, or the cue snaps to a bar.
    void dragMarker(const juce::MouseEvent& e);
    void dragCue(const juce::MouseEvent& e);
    // The position under an event's x, over the view's width.
    double positionAt(float x) const;

    // The click actions of the buttons.
    void addCue();
    void setMarkerFromBarField(bool stop);
    void removeMarker(bool stop);
    void addRestCue();
    void undo();
    // Drops a cue drag in progress, if any.
    void dropCueDrag();
    // Writes the status line and tells onStatusChanged.
    void showStatus(const juce::String& text);
    // The Bar field's number when it holds one plain decimal that the arrangement parser takes.
    std::optional<double> barFieldNumber() const;
    void buildControls();
    // timelineLane with the labels of only the cues between two positions, and of a dragged cue.
    ui::TimelineLane timelineLaneBetween(double firstLabelled, double lastLabelled) const;

    ui::Services services;
    ui::EventPainter events;
    std::optional<CueDrag> cueDrag;
    ArrangementModel arrangement;
    bool showTimeline = true;
    std::optional<std::size_t> selectedCue;
    double playhead = -1.0;
    double viewStart = 0.0;
    double quarterNotesPerBar = 4.0;
    double visibleBars = 16.0;
    TimelineNavigator navigator;
    int markerDragBar = 0;
    int draggedMarker = 0;
    bool markersEditable = true;
    bool hardwareStopEditable = false;
    int profileIndex = 0;
    int restSlot = 127;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ArrangerView)
};

} // namespace kestrova::tamberlin
