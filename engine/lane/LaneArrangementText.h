#pragma once

#include "engine/timing/TimingTypes.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kestrova::tamberlin
{
struct ArrangementHandOff;

// A lane's arrangement: its text as installed, shared and read-only, its hand-off to the audio
// thread (installed under the hand-off's spin lock, which the audio thread only tries), its cue
// and outside-edit counts, and what the windows work out of it. The lane owns it; the windows
// read it through Lane::arrangement().
class LaneArrangementText
{
public:
    // The lane's instrument profile index (any thread).
    using ProfileIndex = std::function<int()>;
    // Where the opening program is found, in quarter notes: the lane's (or its group owner's)
    // delayed start point, none when a delayed start has no bar.
    using OpeningPosition = std::function<std::optional<double>()>;

    // Message thread: an empty arrangement over the lane's hand-off, which outlives it.
    LaneArrangementText(ArrangementHandOff& handOff, ProfileIndex profileIndex, OpeningPosition openingPosition);
    LaneArrangementText(const LaneArrangementText&) = delete;
    LaneArrangementText& operator=(const LaneArrangementText&) = delete;

    // The installed text, and the same text shared and read-only; a new version comes with each
    // change (any thread but the audio thread).
    juce::String arrangementText() const;
    std::shared_ptr<const juce::String> arrangementTextVersion() const;
    Arrangement parsedArrangement() const;
    // The slot of the last cue at or before the start point; -1 for none.
    int openingProgram() const;
    // The arrangement text with a copied cue added; throws the arrangement's refusal when the cue
    // cannot be placed.
    juce::String arrangementWithCopiedCue(ArrangementCue cue) const;
    // The installed arrangement's cues, and the edits made outside the arranger (any thread).
    int cueCount() const noexcept { return installedCues.load(); }
    int arrangementEditCount() const noexcept { return outsideEdits.load(); }

    // Message thread. setArrangement gives 0 when the text was installed for the audio thread,
    // else the refused line (or, for a lane of another profile than the Rytm, the first cue whose
    // slot the profile lacks).
    int setArrangement(const juce::String& text);
    // Takes every cue at that position (or at the position its copied text form reads back as)
    // with that slot out of the arrangement and counts an outside edit; nothing when no cue
    // matches.
    void removeCopiedCue(ArrangementCue cue);
    // Counts an edit made outside the arranger (a pattern copy that placed its cue).
    void countOutsideEdit() noexcept { ++outsideEdits; }

private:
    ArrangementHandOff& handOff;
    const ProfileIndex profileIndex;
    const OpeningPosition openingPosition;
    // Replaced under the hand-off's lock.
    std::shared_ptr<const juce::String> installedText;
    std::atomic<int> outsideEdits{0};
    std::atomic<int> installedCues{0};
};

} // namespace kestrova::tamberlin
