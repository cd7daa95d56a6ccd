#pragma once

// The pattern sources of a copy: a Rytm pattern, a BeatStep Pro DRUM pattern of a project
// draft and a Live MIDI clip, each turned into a validated TransferPattern. What the note model
// cannot carry becomes a warning of the pattern or a refusal; a hit it cannot hold (outside the
// loop, without length or velocity) is left out and counted (TransferPattern::leftOut).
//
// Free functions without state; any thread (the conversion scripts run in an engine of the
// call's own). Refusals are std::runtime_error with a user sentence; the inputs never change.

#include "transfer/copy/TransferPattern.h"

#include <juce_core/juce_core.h>

namespace kestrova::tamberlin
{

// One cycle of the pattern on the 12 Rytm tracks, named `name` (the slot's pattern name or label).
TransferPattern transferFromRytm(const NativePattern& pattern, const juce::String& name);

// DRUM pattern 0..15 of the draft, as its current values (edits included) hold it.
TransferPattern transferFromBsp(const BspProjectDraft& draft, int pattern);

// The "data" object of a "read_clip" reply: one track per distinct pitch.
TransferPattern transferFromLive(const juce::var& data);

} // namespace kestrova::tamberlin
