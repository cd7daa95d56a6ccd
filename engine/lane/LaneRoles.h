#pragma once

// The role objects through which the windows reach what of a lane is neither a value of its
// status nor a command: the texts read under the lane's locks and the pattern edits that span the
// pattern store and the arrangement (the BeatStep Pro side is an object of the lane's own,
// engine/lane/LaneBsp.h). Each is a small view of one lane, made by the lane when asked and kept
// no longer than the call that asked. Every function runs on the message thread unless its comment says otherwise.

#include "engine/lane/LaneStatus.h"
#include "engine/timing/TimingTypes.h"
#include "instruments/Configuration.h"
#include "transfer/rytm/NativePattern.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{
class Lane;

// The lane's instrument, routing and Live texts, each copied under the lock that guards it.
class LaneTexts
{
public:
    explicit LaneTexts(const Lane& lane) noexcept : source(lane) {}

    // The lane's current settings as a preset.
    Configuration configuration() const;
    // A definition lane's texts: the definition, its digest, its slot ids, why a saved definition
    // could not be restored, and its external setup lines.
    juce::String instrumentDefinition() const;
    juce::String instrumentDefinitionDigest() const;
    juce::String instrumentSlotIds() const;
    juce::String definitionProblem() const;
    juce::StringArray setupLines() const;
    // The last output id given to the lane's routing, and the name of its lane port (lanes 2 to
    // 8; any thread but the audio thread).
    juce::String midiOutputId() const;
    juce::String lanePortName() const;
    // The Live-track assignment, a JSON object as text or empty (any thread but the audio thread).
    juce::String liveTrackAssignment() const;
    // The lane editor's page and Setup section to restore.
    LaneEditorView editorView() const;

private:
    const Lane& source;
};

// The lane's pattern edits that change its pattern store and its arrangement together, and the
// pattern cycles the windows place cues by. Each change tells the host.
class LanePatterns
{
public:
    explicit LanePatterns(Lane& lane) noexcept : target(lane) {}

    // Undo editor edit: the store's last undo step, and the cue a pattern copy added with it.
    // False when there was no step to take back.
    bool undoPatternEdit();
    // A pattern copy into a Rytm slot, kept as a local edit (refusals in Lane::applyRytmCopy);
    // true when the cue was added.
    bool applyRytmCopy(ArrangementCue cue, const std::vector<uint8_t>& base, const NativePattern& copied);
    // Live clip to Editor: the clip's pattern becomes the slot's edited dump and draft.
    void applyLiveClip(int slot, const NativePattern& clip);
    // The cycle of a slot in quarter notes; none when unknown or for other instruments.
    std::optional<double> patternCycle(int slot);

private:
    Lane& target;
};

} // namespace kestrova::tamberlin
