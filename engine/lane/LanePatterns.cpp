// The cycle of a lane's pattern, from the instrument's own store. Message thread.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneSupport.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

std::optional<double> Lane::patternCycle(int slot)
{
    // A BeatStep Pro row's cycles come from its timing cache; only the Rytm's are known here, and
    // every other instrument's are unknown.
    if (isBsp())
        return bspPatternCycle(slot);
    if (!isRytm(profileIndex()))
        return std::nullopt;
    return patternStore->patternCycle(slot);
}

bool Lane::undoPatternEdit()
{
    {
        const juce::ScopedLock hold(patternStore->lock());
        const auto step = patternStore->undoPatternEdit();
        if (!step.has_value())
            return false;
        if (step->hasCopiedCue)
            arrangementState.removeCopiedCue(step->copiedCue);
    }
    notifyHostOfStateChange();
    return true;
}

bool Lane::applyRytmCopy(ArrangementCue cue, const std::vector<uint8_t>& base, const NativePattern& copied)
{
    const auto withCue = arrangementState.arrangementWithCopiedCue(cue);
    const bool addsCue = withCue != arrangementState.arrangementText();
    const int slot = cue.program;
    auto dump = copied.encode(-1);
    const auto draft = juce::String(copied.draft());
    {
        // The store's lock, then the arrangement's, as the undo takes them.
        const juce::ScopedLock hold(patternStore->lock());
        if (patternStore->workingNative(slot).encode(-1) != base)
            refuse("Rytm draft changed. Review the copy again.");
        patternStore->rememberPatternEdit();
        if (addsCue)
            patternStore->markLastEditWithCopiedCue(cue);
        patternStore->setEditedNative(slot, std::move(dump));
        patternStore->setPatternDraft(slot, draft);
        if (addsCue)
        {
            if (arrangementState.setArrangement(withCue) != 0)
            {
                (void)patternStore->undoPatternEdit();
                refuse("Invalid copy position or destination slot.");
            }
            arrangementState.countOutsideEdit();
        }
        patternStore->countChange();
    }
    notifyHostOfStateChange();
    return addsCue;
}

void Lane::applyLiveClip(int slot, const NativePattern& clip)
{
    auto dump = clip.encode(-1);
    const auto draft = juce::String(clip.draft());
    {
        // The undo step, the dump and the draft under one hold of the store's lock, so that a host
        // saving on another thread never finds the clip's dump beside the draft it replaces.
        const juce::ScopedLock hold(patternStore->lock());
        patternStore->rememberPatternEdit();
        patternStore->setEditedNative(slot, std::move(dump));
        patternStore->setPatternDraft(slot, draft);
        patternStore->countChange();
    }
    notifyHostOfStateChange();
}

} // namespace kestrova::tamberlin
