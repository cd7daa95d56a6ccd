#pragma once

// A lane's pattern edits that change its pattern store and its arrangement together, and the
// pattern cycles the windows place cues by.

#include "engine/timing/TimingTypes.h"
#include "transfer/rytm/NativePattern.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{
class Lane;
class LaneArrangementText;
class RytmPatternStore;

// Built and owned by its lane. Every function runs on the message thread; each change tells the
// host.
class LanePatterns
{
public:
    LanePatterns(Lane& lane, RytmPatternStore& store, LaneArrangementText& arrangement) noexcept;
    LanePatterns(const LanePatterns&) = delete;
    LanePatterns& operator=(const LanePatterns&) = delete;

    // Undo editor edit: takes the pattern store's last undo step back, and with it the cue a
    // pattern copy added (lock order: the store's lock, then the arrangement's). False when there
    // was no step to take back.
    bool undoPatternEdit();
    // A pattern copy into a Rytm slot, kept as a local edit: the slot's edited dump and draft
    // become the copy's, and the cue is added to the arrangement unless it is there already, as
    // one undo step of the store that also takes that cue back. `base` is the slot's working
    // dump the copy was converted from; another one now refuses with "Rytm draft changed. Review
    // the copy again.", a cue that cannot be placed with the arrangement's refusal, and then
    // nothing changes. True when the cue was added.
    bool applyRytmCopy(ArrangementCue cue, const std::vector<uint8_t>& base, const NativePattern& copied);
    // Live clip to Editor: the pattern a Live clip was converted into becomes the slot's edited
    // dump and draft, as one undo step of the store; the slot's confirmed dump stays (a slot
    // without a record gets one with an empty confirmed dump).
    void applyLiveClip(int slot, const NativePattern& clip);
    // The cycle of a slot in quarter notes: a BeatStep Pro row's from its owner's timing, the
    // Rytm's from its store; none when unknown or for other instruments.
    std::optional<double> patternCycle(int slot);

private:
    Lane& lane;
    RytmPatternStore& store;
    LaneArrangementText& arrangement;
};

} // namespace kestrova::tamberlin
