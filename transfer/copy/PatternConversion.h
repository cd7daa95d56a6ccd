#pragma once

// Analog Rytm patterns to drum-note lists and back, through the two embedded conversion
// scripts "rytm_codec.js" (RytmCodec) and "rytm_midi.js" (RytmMidi). Script engines with both
// scripts compiled are kept between calls, one per conversion running at a time, and every call
// starts its engine afresh: a new global environment in which the two scripts have run, so
// nothing survives between conversions. Any thread.
//
// A note row is a var array of four values: pitch, start and duration in quarter notes,
// velocity 1..127.

#include "transfer/rytm/NativePattern.h"

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

namespace kestrova::tamberlin
{

// The notes of `pattern` over a cue of `duration` quarter notes, pitches in the Rytm map
// (drum tracks 1..12 give notes 0..11), muted trigs left out: {"notes", "duration",
// "warnings"}; the warnings carry "probability", the number of kept notes whose chance is
// below 1. Throws std::runtime_error with the script's message on failure.
juce::var nativeToLiveNotes(const NativePattern& pattern, double duration);

// A normal-mode pattern at master speed index 2 holding `notes` in a loop of `duration`
// quarter notes (one step is 0.25), every other byte taken from `templatePattern`. The Rytm
// or General MIDI drum map is chosen from the pitches.
NativePattern liveNotesToNative(const NativePattern& templatePattern, const juce::var& notes, double duration);

// The same for notes given as numbers, four a note: pitch, start, duration and velocity, as a row
// of those numbers would give them.
NativePattern liveNotesToNative(const NativePattern& templatePattern, const std::vector<double>& notes,
                                double duration);

// The value of `expression` evaluated in a fresh global environment after both conversion
// scripts ran.
juce::var evaluateRytmScript(std::string_view expression);

} // namespace kestrova::tamberlin
