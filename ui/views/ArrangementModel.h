#pragma once

#include "engine/timing/TimingTypes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{

// The arrangement of one lane as its editors hold it: the cues (at most 256, sorted by unique
// position), the pattern name of each of the 128 slots, the Start and Stop marker bars, a one-cue
// clipboard and an undo history of at most 64 steps (no redo). Every edit goes through the
// arrangement parser, so the cues always read back as the lane will play them. It knows no
// component: the arranger view and the master overview both read it. Message thread.
class ArrangementModel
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

    // A cue to place: the Bar field's text (a bar number from 1, decimals allowed) and a slot.
    struct Placement
    {
        juce::String barField;
        int slot = 0;
    };

    enum class Outcome
    {
        applied,
        badBar,  // the bar text is not one plain number of 1 or higher
        refused, // the cues would not parse: a position used twice, more than 256 cues, a bad slot
    };

    struct EditResult
    {
        Outcome outcome = Outcome::refused;
        std::optional<std::size_t> placed; // index of the placed cue
        double position = 0.0;             // its exact position in quarter notes
    };

    static constexpr const char* badBarText = "Enter a bar number of 1 or higher.";
    static constexpr const char* refusedText = "Use a unique bar number of 1 or higher. Limit 256 cues.";

    // The number a Bar field holds when it is one plain decimal the arrangement parser takes (not
    // negative, no sign, no inner blanks, finite); nothing otherwise.
    static std::optional<double> barNumber(const juce::String& field);

    // Rebuilds the cues without the one left out and, with a placement, with a cue at its bar
    // ((bar - 1) x quarter notes per bar); one undo step when applied. Without a placement and
    // without a cue left out it republishes the unchanged cues as a new step.
    EditResult edit(std::optional<std::size_t> leaveOut, const std::optional<Placement>& placement,
                    double quarterNotesPerBar);
    // Stores a name (trimmed, cut to 120 characters; empty removes it) for a slot; one undo step.
    // False, and nothing recorded, when the slot already has that name or is out of range.
    bool rename(int slot, const juce::String& name);
    // Sets a marker (0 none, else clamped to 1..32768) as one undo step.
    void placeMarker(bool stop, int bar);
    // Appends an undo step, dropping the oldest beyond 64.
    void remember();
    // Restores the newest step; false when there is none.
    bool undo();

    // Takes cues changed elsewhere: clears the undo history.
    void replaceCues(const Arrangement& cues);
    // Reads the pattern-names JSON; text that is not a strict JSON object leaves every name empty.
    void readNames(const juce::String& json);
    // The owners' marker bars and the bar of a marker being dragged; no undo step.
    void setStartBar(int bar) noexcept { startMarker = bar; }
    void setStopBar(int bar) noexcept { stopMarker = bar; }
    void setMarkerBar(bool stop, int bar) noexcept { (stop ? stopMarker : startMarker) = bar; }

    void copy(const ArrangementCue& cue) { clipboardCue = cue; }

    // The whole arrangement text: one cue line and a line feed per cue; empty without cues.
    juce::String arrangementText() const;
    // The pattern-names JSON: slot labels to names, slots in order, on one line; "{}" for none.
    juce::String namesText() const;

    const Arrangement& cues() const noexcept { return arrangement; }
    const Names& names() const noexcept { return patternNames; }
    const juce::String& name(int slot) const;
    int startBar() const noexcept { return startMarker; }
    int stopBar() const noexcept { return stopMarker; }
    int markerBar(bool stop) const noexcept { return stop ? stopMarker : startMarker; }
    const std::optional<ArrangementCue>& clipboard() const noexcept { return clipboardCue; }
    std::size_t undoSteps() const noexcept { return history.size(); }
    // The history, set aside and put back around an import (which must not clear it).
    std::vector<Snapshot> takeHistory() { return std::move(history); }
    void restoreHistory(std::vector<Snapshot> steps) { history = std::move(steps); }

private:
    Arrangement arrangement;
    Names patternNames;
    int startMarker = 0;
    int stopMarker = 0;
    std::optional<ArrangementCue> clipboardCue;
    std::vector<Snapshot> history;
};

// The cues with one cue shown at another position (a cue drag that has moved); the rest as they
// are. An index outside the cues changes nothing.
Arrangement withCueAt(const Arrangement& cues, std::optional<std::size_t> index, double position);

// Same number of cues, with the same positions and slots in order.
bool sameCues(const Arrangement& a, const Arrangement& b) noexcept;

} // namespace kestrova::tamberlin
