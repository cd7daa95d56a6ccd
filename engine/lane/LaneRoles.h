#pragma once

// The role objects through which the windows reach what of a lane is neither a value of its
// status nor a command: the texts read under the lane's locks, the pattern edits that span the
// pattern store and the arrangement, the BeatStep Pro draft and the BeatStep Pro transfers. Each
// is a small view of one lane, made by the lane when asked and kept no longer than the call that
// asked. Every function runs on the message thread unless its comment says otherwise.

#include "engine/lane/BspLaneData.h"
#include "engine/lane/LaneStatus.h"
#include "engine/timing/TimingTypes.h"
#include "instruments/Configuration.h"
#include "transfer/copy/TransferPattern.h"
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
    // The BeatStep Pro texts of the lane's clock group: its last transfer text, its draft's
    // summary, the pattern-length records' summary, and a warning when its arrangements cannot
    // be linked in the chosen link mode (empty when they can).
    juce::String bspTransferStatus() const;
    juce::String bspDraftSummary() const;
    juce::String bspTimingSummary() const;
    juce::String bspPatternLinkWarning() const;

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

// The BeatStep Pro draft of the lane's clock group, kept by the group's owner: its read-only
// versions, its note map, and the lane editor's edits and imports (refusals in engine/lane/LaneBsp.cpp).
class LaneBspDraft
{
public:
    explicit LaneBspDraft(Lane& lane) noexcept : target(lane) {}

    // The draft as a shared read-only version with its revision (any thread).
    BspLaneData::DraftVersion bspDraftVersion() const;
    // The DRUM note map (any thread).
    juce::var bspMidiMap() const;
    // The BeatStep Pro editor's velocity lane height in pixels.
    int velocityHeight() const;
    // One value, or a batch applied whole or not at all; true when the draft changed.
    bool editBspDraft(const juce::String& key, int value);
    bool editBspDraftValues(const std::vector<std::pair<juce::String, int>>& values);
    // Takes the newest undo step back; false when there is no draft or no step.
    bool undoBspDraftEdit();
    // Merges a project or one pattern of one (-1 the whole project) into the draft, and the
    // timing of the rows of `part`.
    void importBspDraft(const juce::String& text, const juce::String& name, int pattern, bool copy, int part);
    // Replaces the timing of all three rows from a project.
    void importBspProject(const juce::String& text, const juce::String& name);

private:
    Lane& target;
};

// The BeatStep Pro transfers of the lane's clock group, run on its owner's worker. Each start
// gives false, with the refusal as transfer message, when the transfer does not start.
class LaneBspTransfers
{
public:
    explicit LaneBspTransfers(Lane& lane) noexcept : target(lane) {}

    using Done = std::function<void(bool, juce::String)>;
    // A USB read of a pattern (-1 the whole project) for the rows of `part`.
    bool readBspHardware(Done done, int pattern, int part);
    // The verified USB write of a pattern of a part of the draft.
    bool writeBspHardware(int pattern, int part);
    // A USB read of the device's drum MIDI map.
    bool readBspMidiMap(Done done);
    // On the DRUM row: a pattern copy into a DRUM slot of the device.
    bool copyBspHardware(ArrangementCue cue, TransferPattern pattern, std::vector<int> mapping, juce::var drumMap,
                         juce::String mapKey, Done completion);
    // Asks the owner's worker to cancel (any thread); nothing for other lanes.
    void cancelBspTransfer() noexcept;

private:
    Lane& target;
};

} // namespace kestrova::tamberlin
