#pragma once

// The lane editor's edits of a BeatStep Pro project draft as undo steps: a batch of values
// taken as one step, the undo of a step, and the limit on the steps kept. The draft's owner
// holds its lock around these calls; they keep no state of their own.

#include "transfer/bsp/BspProjectDraft.h"

#include <cstddef>
#include <vector>

namespace kestrova::tamberlin
{

// The undo steps an owner keeps; the oldest is dropped to make room for a new one.
inline constexpr size_t maximumBspUndoSteps = 512;

// Applies the values to the draft in order. Returns (key, value before) for each value that
// changed the draft, in order; empty when nothing changed. A refused value throws after the
// values already applied were put back, so the draft is as it was.
BspProjectDraft::UndoPairs applyBspEdits(BspProjectDraft& draft,
                                         const std::vector<std::pair<juce::String, int>>& values);

// Puts an undo step's values back, the newest change first, so that a key changed twice in one
// batch ends at its value before the batch. All or nothing.
void undoBspEdits(BspProjectDraft& draft, const BspProjectDraft::UndoPairs& pairs);

// Appends a step to an owner's undo list, first dropping the oldest when the list is full.
template <typename Step> void pushBspUndoStep(std::vector<Step>& steps, Step step)
{
    if (steps.size() >= maximumBspUndoSteps)
        steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() - maximumBspUndoSteps + 1));

    steps.push_back(std::move(step));
}

} // namespace kestrova::tamberlin
