// The cycle of a lane's pattern, from the instrument's own store. Message thread.

#include "engine/Lane.h"
#include "engine/LaneSupport.h"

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
            removeCopiedCue(step->copiedCue);
    }
    notifyHostOfStateChange();
    return true;
}

} // namespace kestrova::tamberlin
