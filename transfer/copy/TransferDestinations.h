#pragma once

// The pattern destinations of a copy: a Live clip object for a "new_clip" request, a DRUM
// pattern rewritten in a copy of a BeatStep Pro project draft, and a new Rytm pattern built on a
// template. The device destinations fit the loop onto the step grid that loses the least
// timing and report the hits that moved and the lengths that changed. Nothing is sent.
//
// Free functions without state; any thread (the message thread, or the BeatStep Pro transfer
// worker's thread for a hardware copy). Refusals are std::runtime_error with a user sentence and
// leave no partial result; the inputs never change.

#include "transfer/copy/TransferPattern.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrova::tamberlin
{

// {"name", "duration", "notes": [pitch, start, length, velocity] per note in order}. Each note
// sounds its own pitch, or its track's note when it has none.
juce::var transferToLive(const TransferPattern& pattern);

// `base` with DRUM pattern `slot` (0..15) replaced by the pattern; `mapping` names one of the 16
// DRUM tracks, or -1, per source track. The DRUM track notes stay as they are.
BspTransferResult transferToBsp(const TransferPattern& pattern, const BspProjectDraft& base, int slot,
                                const std::vector<int>& mapping);

// A pattern with the template's kit holding the pattern's hits; `mapping` names one of the 12
// Rytm tracks, or -1, per source track.
RytmTransferResult transferToRytm(const TransferPattern& pattern, const NativePattern& templatePattern,
                                  const std::vector<int>& mapping);

} // namespace kestrova::tamberlin
