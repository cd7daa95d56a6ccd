#pragma once

// Reading BeatStep Pro project texts (MCC ".beatsteppro" files and the project JSON of a
// hardware read) for the length and timing of every pattern, and the per-part timing records
// that the pattern cycles are computed from. The functions keep no state and may be called on
// any thread; their errors are complete user sentences.

#include "transfer/bsp/BspProjectText.h"

#include <juce_core/juce_core.h>

#include <array>

namespace kestrova::tamberlin
{

// The timing of one pattern; steps 0 means unknown.
struct BspPatternTiming
{
    int steps = 0;
    int division = 0;
    int triplet = 0;
    int direction = 0;
    int polyrhythm = 0;
    std::array<int, 16> trackSteps{}; // DRUM track lengths, track 1 first; zeros for SEQ parts

    // {"steps", "division", "triplet", "direction", "polyrhythm", "trackSteps"}.
    juce::var json() const;
    static BspPatternTiming fromJSON(const juce::var& value);

    bool operator==(const BspPatternTiming&) const = default;
};

// The timing of the 16 patterns of one part with where it came from.
struct BspTimingCache
{
    std::array<BspPatternTiming, 16> patterns{};
    juce::String sourceName;
    juce::String sourceHash;   // SHA-256 of the source text, 64 hexadecimal digits
    juce::String sourceOutput; // the BeatStep Pro output selected when the timing was taken
    juce::String importedAt;   // ISO 8601 local time
    bool loaded = false;

    // {"version": 1, "sourceName", "sourceHash", "sourceOutput", "importedAt", "patterns"},
    // a null pattern for each unknown one.
    juce::var json() const;
    static BspTimingCache parse(const juce::var& value);

    bool operator==(const BspTimingCache&) const = default;
};

using BspTimingCaches = std::array<BspTimingCache, 3>; // SEQ 1, SEQ 2, DRUM

// Checks a project text and reads the timing of its patterns: all 16 of every part for a whole
// project, the listed ones of a scoped snapshot.
BspTimingCaches readBspProject(const juce::String& text, const juce::String& sourceName,
                               const juce::String& sourceOutput);

// The same for a text the caller has already checked (the project draft shares its pass).
BspTimingCaches readBspProject(const BspProjectText& text, const juce::String& sourceName,
                               const juce::String& sourceOutput);

// The text of a project file, an MCC project the user chose or a backup of the device's values:
// the one reader of them. Refuses a file above 8 MiB with "Project exceeds 8 MiB", one that cannot
// be read with "Cannot read the MCC project file." and one that is not well-formed UTF-8 without
// NUL bytes (a UTF-16 text among them) with the reader's project message; a UTF-8 byte-order mark
// before the text is dropped. Any thread.
juce::String readMccProjectFile(const juce::File& file);

} // namespace kestrova::tamberlin
