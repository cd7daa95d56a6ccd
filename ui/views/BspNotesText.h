#pragma once

// The notes clipboard of the BeatStep Pro piano roll: "QuillmarchBSPNotes1:" followed by a
// one-line JSON array with one [step offset, pitch, velocity, gate] entry per note, in ascending
// step order. The text on the clipboard comes from outside (any program may have put it there),
// so reading it accepts only exactly that form. Any thread.

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>
#include <vector>

namespace kestrova::tamberlin
{

// One note of a BeatStep Pro sequencer pattern, or of a clipboard text with the step counted
// from the first copied note.
struct BspNote
{
    int step = 0;       // 0..63
    int pitch = 60;     // MIDI note 0..127
    int velocity = 100; // 1..127
    int gate = 50;      // percent 0..100

    bool operator==(const BspNote& other) const noexcept
    {
        return step == other.step && pitch == other.pitch && velocity == other.velocity && gate == other.gate;
    }
};

inline constexpr std::string_view bspNotesPrefix = "QuillmarchBSPNotes1:";
inline constexpr int bspNotesMaximumCharacters = 16384;
inline constexpr int bspNotesMaximumEntries = 64;

// The clipboard text of notes given in ascending step order; the first note gets offset 0.
// Empty for no notes.
juce::String bspNotesText(const std::vector<BspNote>& notes);

// The notes of a clipboard text, each step being its offset, in the order of the text; nothing
// unless the text is at most 16,384 characters of well-formed UTF-8, starts with the prefix and
// the rest is strict JSON (the project's door for outside text): an array of 1 to 64 entries,
// each an array of exactly four whole numbers, offset 0..63 (no offset twice), pitch 0..127,
// velocity 1..127 and gate 0..100.
std::optional<std::vector<BspNote>> readBspNotesText(std::string_view utf8);
std::optional<std::vector<BspNote>> readBspNotesText(const juce::String& text);

} // namespace kestrova::tamberlin
