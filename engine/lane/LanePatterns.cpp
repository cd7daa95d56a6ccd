// The cycle of a lane's pattern, from the instrument's own store. Message thread.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneSupport.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

std::optional<double> Lane::patternCycle(int slot)
{
    // A BeatStep Pro row's cycles come from its timing cache; only the Rytm's are known here, and
    // every other instrument's are unknown.
    if (isBsp())
        return bspSide->bspPatternCycle(slot);
    if (!isRytm(profileIndex()))
        return std::nullopt;
    return patternStore->patternCycle(slot);
}

bool Lane::undoPatternEdit()
{
    // The store's lock, then (taking a copied cue out) the arrangement's.
    const auto step = patternStore->undoPatternEdit(
        [this](const RytmPatternStore::PatternSnapshot& taken)
        {
            if (taken.hasCopiedCue)
                arrangementState.removeCopiedCue(taken.copiedCue);
        });
    if (!step.has_value())
        return false;
    notifyHostOfStateChange();
    return true;
}

bool Lane::applyRytmCopy(ArrangementCue cue, const std::vector<uint8_t>& base, const NativePattern& copied)
{
    const auto withCue = arrangementState.arrangementWithCopiedCue(cue);
    const bool addsCue = withCue != arrangementState.arrangementText();
    RytmPatternStore::PatternEdit edit;
    edit.slot = cue.program;
    edit.dump = copied.encode(-1);
    edit.draft = juce::String(copied.draft());
    edit.reviewedBase = base;
    if (addsCue)
        edit.copiedCue = cue;
    // The store's lock, then the arrangement's, as the undo takes them.
    patternStore->applyPatternEdit(std::move(edit),
                                   [&]
                                   {
                                       if (!addsCue)
                                           return;
                                       if (arrangementState.setArrangement(withCue) != 0)
                                           refuse("Invalid copy position or destination slot.");
                                       arrangementState.countOutsideEdit();
                                   });
    notifyHostOfStateChange();
    return addsCue;
}

void Lane::applyLiveClip(int slot, const NativePattern& clip)
{
    // The undo step, the dump and the draft in one operation of the store, so that a host saving
    // on another thread never finds the clip's dump beside the draft it replaces.
    RytmPatternStore::PatternEdit edit;
    edit.slot = slot;
    edit.dump = clip.encode(-1);
    edit.draft = juce::String(clip.draft());
    patternStore->applyPatternEdit(std::move(edit));
    notifyHostOfStateChange();
}

} // namespace kestrova::tamberlin
