#pragma once

// The neutral note model of pattern copy: every source becomes a TransferPattern before it is
// written into a destination. Plain values; all times are in quarter notes from the start of
// the pattern's loop, and track references are indices into the pattern's track list.

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrova::tamberlin
{

// One drum track of a source or a destination.
struct TransferTrack
{
    juce::String id;    // stable within its pattern: "rytm-<i>", "bsp-drum-<i>", "midi-<pitch>", ...
    juce::String label; // shown to the user: "BD", "Drum <n>", "MIDI note <pitch>"
    int note = -1;      // the track's MIDI note 0..127, -1 for none
    juce::String role;  // a sound-role word ("kick", "snare", ...), "empty", "unknown" or ""
};

// One hit.
struct TransferNote
{
    int track = 0;       // index into the pattern's tracks
    double start = 0.0;  // 0 or more, below the pattern's length
    double length = 0.0; // above 0, at most 128
    int velocity = 100;  // 1..127
    int pitch = -1;      // the hit's own MIDI note, or -1 when it sounds its track's note
};

struct TransferPattern
{
    juce::String name;
    double length = 0.0; // the loop length, above 0 and at most 128
    std::vector<TransferTrack> tracks;
    std::vector<TransferNote> notes;
    juce::StringArray warnings; // user sentences on what the source conversion could not carry
};

} // namespace kestrova::tamberlin
