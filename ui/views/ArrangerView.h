#pragma once

#include "engine/TimingTypes.h"
#include "instruments/InstrumentProfile.h"
#include "ui/views/TimelineNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{

// Fills a combo box with the 128 slot labels "A01".."H16" (item id = slot + 1), selects the first
// and titles it "Rytm pattern slot".
void configureSlots(juce::ComboBox& box);

// The cue timeline editor of one lane: its arrangement (at most 256 cues), the pattern name of
// each of the 128 slots, the Start and Stop marker bars, a one-cue clipboard and an undo history
// of at most 64 steps (no redo). Every accepted edit pushes one undo step and then publishes the
// whole state as texts through the callbacks its owners bind; the view never talks to a
// processor. Positions are quarter notes from the song start; bar b starts at
// (b - 1) x quarter notes per bar. Message thread only; no timer, thread or lock.
class ArrangerView : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int slotCount = 128;
    static constexpr std::size_t maxUndoSteps = 64;
    static constexpr int maxNameLength = 120;
    static constexpr int maxMarkerBar = 32768;

    using Names = std::array<juce::String, slotCount>;

    // One undo step.
    struct Snapshot
    {
        Arrangement arrangement;
        Names names;
        int startBar = 0;
        int stopBar = 0;
    };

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

    ArrangerView();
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

    // Owners' direct settings.
    void setShowTimeline(bool show);
    void setVisibleRange(double firstPosition, double bars);
    void setStartBar(int bar);
    void setStopBar(int bar);
    void setHardwareStopEditable(bool editable);

    const Arrangement& cues() const noexcept { return arrangement; }
    std::optional<std::size_t> selection() const noexcept { return selectedCue; }
    void select(std::optional<std::size_t> cue);
    const Names& patternNames() const noexcept { return names; }
    const std::optional<ArrangementCue>& clipboardCue() const noexcept { return clipboard; }
    const std::optional<CueDrag>& currentCueDrag() const noexcept { return cueDrag; }
    int markerBeingDragged() const noexcept { return draggedMarker; }
    bool markersAreEditable() const noexcept { return markersEditable; }
    std::size_t undoSteps() const noexcept { return undoHistory.size(); }
    int startMarkerBar() const noexcept { return startBar; }
    int stopMarkerBar() const noexcept { return stopBar; }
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

    void resized() override;

    // The controls; owners write the Bar and Name fields, choose slots and read the status line.
    juce::TextButton insertButton{"Insert..."};
    juce::ComboBox slotBox;
    juce::TextEditor barEditor;
    juce::TextEditor nameEditor;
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
    // The click actions of the buttons.
    void addCue();
    void setMarkerFromBarField(bool stop);
    void removeMarker(bool stop);
    void addRestCue();
    void undo();
    // Drops a cue drag in progress, if any.
    void dropCueDrag();
    // The Bar field's number when it holds one plain decimal that the arrangement parser takes.
    std::optional<double> barFieldNumber() const;
    void buildControls();

    Names names;
    std::vector<Snapshot> undoHistory;
    std::optional<ArrangementCue> clipboard;
    std::optional<CueDrag> cueDrag;
    Arrangement arrangement;
    bool showTimeline = true;
    std::optional<std::size_t> selectedCue;
    double playhead = -1.0;
    double viewStart = 0.0;
    double quarterNotesPerBar = 4.0;
    double visibleBars = 16.0;
    TimelineNavigator navigator;
    int stopBar = 0;
    int startBar = 0;
    int draggedMarker = 0;
    bool markersEditable = true;
    bool hardwareStopEditable = false;
    int profileIndex = 0;
    int restSlot = 127;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ArrangerView)
};

} // namespace kestrova::tamberlin
