#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace kestrova::tamberlin
{

// A lane's saved Live track assignment: empty for none, otherwise a JSON object written in the
// framework's multi-line form with "epoch", "id" and "name" in that order (the pattern-copy flow
// keeps further keys in the same object). Readers compare "epoch" and "id" as texts. Text that
// is not a JSON object counts as no assignment.
struct LiveTrackAssignment
{
    juce::String epoch;
    juce::String id;
    juce::String name;
    juce::var object; // the whole parsed object, further keys included

    // Parses a lane's stored text; nothing for empty or unreadable text. Any thread.
    static std::optional<LiveTrackAssignment> parse(const juce::String& text);
    // How many texts parse has been given in this process (any thread): the measure a test takes
    // of how often the windows parse.
    static std::uint64_t parseCount() noexcept;
    // The stored text of a fresh choice: exactly the three keys.
    static juce::String textFor(const juce::String& epoch, const juce::var& track);
    // The stored text of this assignment with its name replaced, its other keys kept.
    juce::String textWithName(const juce::String& newName) const;
};

} // namespace kestrova::tamberlin
