#pragma once

// The neutral note model of pattern copy: every source becomes a TransferPattern before it is
// written into a destination. Plain values; all times are in quarter notes from the start of
// the pattern's loop, and track references are indices into the pattern's track list. Any
// thread may use values it holds.

#include "transfer/bsp/BspProjectDraft.h"
#include "transfer/rytm/NativePattern.h"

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
    static constexpr double maximumLength = 128.0;
    static constexpr size_t maximumTracks = 128;
    static constexpr size_t maximumNotes = 768;
    static constexpr int maximumIdLength = 128;

    juce::String name;
    double length = 0.0; // the loop length, above 0 and at most 128
    std::vector<TransferTrack> tracks;
    std::vector<TransferNote> notes;
    juce::StringArray warnings; // user sentences on what the source conversion could not carry
    // Hits of the source that the pattern cannot hold, left out of `notes`: every report made
    // from the pattern counts them as skipped.
    int leftOut = 0;

    // Takes every note out whose start lies outside the loop, or whose length or velocity is out
    // of range, counts it in `leftOut` and adds one warning that says so. A value that is not a
    // finite number, a track or a pitch out of range is left in for validate to refuse. Sources
    // call it before validate, so that one such hit does not refuse the whole copy.
    void leaveOutUnplayableNotes();

    // Throws std::runtime_error with the user sentence of the first rule the pattern breaks:
    // its length, its track and note counts, each track, each note.
    void validate() const;
};

// The outcome of a copy.
struct TransferReport
{
    int copied = 0;          // hits on mapped tracks
    int skipped = 0;         // hits on tracks mapped to nothing and hits the source left out
    int quantized = 0;       // hits whose start moved
    int lengthsAdjusted = 0; // hits whose length changed
    juce::StringArray warnings;

    // "<copied> notes copied", the other counts that are not 0, then one line per warning.
    juce::String text() const;
};

// A Live Drum Rack offered as the sound destination of a copy.
struct TransferKitChoice
{
    juce::String id;                   // the rack's "id" in its Live Set
    juce::String label;                // "<track name> / <rack name>"
    juce::String snapshot;             // the rack's pad stamp when it was read
    std::vector<TransferTrack> tracks; // the tracks whose sounds the rack supplies, named after its pads
};

// A copy of the base draft with the destination DRUM pattern rewritten.
struct BspTransferResult
{
    BspProjectDraft draft;
    TransferReport report;
};

// The new Rytm pattern of a copy.
struct RytmTransferResult
{
    NativePattern pattern;
    TransferReport report;
};

} // namespace kestrova::tamberlin
