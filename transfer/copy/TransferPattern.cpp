/*
 * Enforces the limits of the note model and words the outcome of a copy. leaveOutUnplayableNotes
 * changes the pattern, and validate afterwards only checks it and throws. The order matters: a hit
 * at or past the loop's end is dropped and counted by the first, but refuses the whole pattern in
 * the second.
 */
#include "transfer/copy/TransferPattern.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{
// Whether a note of finite start and length lies in a loop of `length` quarter notes, and has a
// length and a velocity the model carries.
bool playable(const TransferNote& note, double length)
{
    return note.start >= 0.0 && note.start < length && note.length > 0.0 &&
           note.length <= TransferPattern::maximumLength && note.velocity >= 1 && note.velocity <= 127;
}
} // namespace

void TransferPattern::leaveOutUnplayableNotes()
{
    // NaN fails every comparison in playable too, so without the finite tests such a note would be
    // dropped here instead of reaching validate.
    const auto kept =
        std::remove_if(notes.begin(), notes.end(),
                       [this](const TransferNote& note)
                       { return std::isfinite(note.start) && std::isfinite(note.length) && !playable(note, length); });
    // Counted before the erase, which invalidates these iterators.
    const auto dropped = static_cast<int>(std::distance(kept, notes.end()));
    notes.erase(kept, notes.end());
    if (dropped == 0)
        return;
    leftOut += dropped;
    warnings.add(juce::String(dropped) + " source hits outside the loop, or without length or velocity, are left out.");
}

void TransferPattern::validate() const
{
    // The finite test is needed because NaN would pass both comparisons after it.
    if (!std::isfinite(length) || length <= 0.0 || length > maximumLength)
        throw std::runtime_error("Use a pattern of up to 128 quarter notes.");

    if (tracks.empty() || tracks.size() > maximumTracks || notes.size() > maximumNotes)
        throw std::runtime_error("Pattern has too many tracks or notes.");

    std::set<juce::String> ids;

    for (const auto& track : tracks)
    {
        // insert reports false for an id already seen, so duplicate ids are refused along with
        // empty or overlong ones.
        if (track.id.isEmpty() || track.id.length() > maximumIdLength || !ids.insert(track.id).second ||
            track.note < -1 || track.note > 127)
            throw std::runtime_error("Invalid source track.");
    }

    const auto trackCount = static_cast<int>(tracks.size());

    for (const auto& note : notes)
    {
        if (note.track < 0 || note.track >= trackCount || !std::isfinite(note.start) || note.start < 0.0 ||
            note.start >= length || !std::isfinite(note.length) || note.length <= 0.0 || note.length > maximumLength ||
            note.velocity < 1 || note.velocity > 127 || note.pitch < -1 || note.pitch > 127)
            throw std::runtime_error("Invalid source note.");
    }
}

juce::String TransferReport::text() const
{
    auto result = juce::String(copied) + " notes copied";

    if (skipped != 0)
        result << ", " << skipped << " skipped";

    if (quantized != 0)
        result << ", " << quantized << " positions quantized";

    if (lengthsAdjusted != 0)
        result << ", " << lengthsAdjusted << " note lengths adjusted";

    for (const auto& warning : warnings)
        result << "\n" << warning;

    return result;
}

} // namespace kestrova::tamberlin
