// A lane's pattern edits across its store and its arrangement, and its pattern cycles. Message
// thread.

#include "engine/lane/LanePatterns.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneArrangementText.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/RytmPatternStore.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

LanePatterns::LanePatterns(Lane& owningLane, RytmPatternStore& patternStore,
                           LaneArrangementText& laneArrangement) noexcept
    : lane(owningLane), store(patternStore), arrangement(laneArrangement)
{
}

std::optional<double> LanePatterns::patternCycle(int slot)
{
    // A BeatStep Pro row's cycles come from its timing cache; only the Rytm's are known here, and
    // every other instrument's are unknown.
    if (lane.isBsp())
        return lane.bsp().bspPatternCycle(slot);
    if (!isRytm(lane.profileIndex()))
        return std::nullopt;
    return store.patternCycle(slot);
}

bool LanePatterns::undoPatternEdit()
{
    // The store's lock, then (taking a copied cue out) the arrangement's.
    const auto step = store.undoPatternEdit(
        [this](const RytmPatternStore::PatternSnapshot& taken)
        {
            if (taken.hasCopiedCue)
                arrangement.removeCopiedCue(taken.copiedCue);
        });
    if (!step.has_value())
        return false;
    lane.stateChanged();
    return true;
}

bool LanePatterns::applyRytmCopy(ArrangementCue cue, const std::vector<uint8_t>& base, const NativePattern& copied)
{
    const auto withCue = arrangement.arrangementWithCopiedCue(cue);
    const bool addsCue = withCue != arrangement.arrangementText();
    RytmPatternStore::PatternEdit edit;
    edit.slot = cue.program;
    edit.dump = copied.encode(-1);
    edit.draft = juce::String(copied.draft());
    edit.reviewedBase = base;
    if (addsCue)
        edit.copiedCue = cue;
    // The store's lock, then the arrangement's, as the undo takes them.
    store.applyPatternEdit(std::move(edit),
                           [&]
                           {
                               if (!addsCue)
                                   return;
                               if (arrangement.setArrangement(withCue) != 0)
                                   refuse("Invalid copy position or destination slot.");
                               arrangement.countOutsideEdit();
                           });
    lane.stateChanged();
    return addsCue;
}

void LanePatterns::applyLiveClip(int slot, const NativePattern& clip)
{
    // The undo step, the dump and the draft in one operation of the store, so that a host saving
    // on another thread never finds the clip's dump beside the draft it replaces.
    RytmPatternStore::PatternEdit edit;
    edit.slot = slot;
    edit.dump = clip.encode(-1);
    edit.draft = juce::String(clip.draft());
    store.applyPatternEdit(std::move(edit));
    lane.stateChanged();
}

} // namespace kestrova::tamberlin
