#pragma once

#include "platform/ExactlyEqual.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrova::tamberlin
{

// A lane preset: the settings of one lane that a user wants to reuse. Its JSON form is the
// format "QuillmarchConfiguration", version 3; versions 1 and 2 (always the Analog Rytm) are read
// too.
struct Configuration
{
    juce::String name; // 1 to 80 characters, not blank
    juce::String output;
    juce::String nativeInput;
    juce::String nativeOutput;
    juce::String notes;  // at most 1000 characters
    bool direct = false; // Direct MIDI ("direct") rather than the DAW route ("live")
    bool delayedStart = false;
    int32_t channel = 1;      // 1 to 16
    int32_t device = 0;       // native device id 0 to 15
    int32_t profileIndex = 0; // instrument profile index
    double lead = 1.0;        // quarter notes, 0 to 8

    // A new object with the members of version 3 in their fixed order.
    juce::var toJSON() const;

    // Reads versions 1 to 3; throws std::runtime_error with a user sentence at the first fault.
    // A lone surrogate in a text member (JSON lets "\ud83c" stand alone) is read as U+FFFD.
    static Configuration parse(const juce::var& json);

    // The largest preset file that is read.
    static constexpr std::size_t maximumFileBytes = 65536;

    // Reads the bytes of a preset file: more than maximumFileBytes fail with "Configuration file
    // is too large.", a text that is not strict JSON (OutsideJson::parse) with "Not a supported
    // Quillmarch configuration.", then parse.
    static Configuration parseText(std::string_view bytes);

    // The setup notes a lane starts with for a profile.
    static juce::String defaultNotes(int profileIndex);

    // Member by member; the lead compares exactly, as a copy or a reading of the same text.
    bool operator==(const Configuration& other) const noexcept
    {
        return name == other.name && output == other.output && nativeInput == other.nativeInput &&
               nativeOutput == other.nativeOutput && notes == other.notes && direct == other.direct &&
               delayedStart == other.delayedStart && channel == other.channel && device == other.device &&
               profileIndex == other.profileIndex && exactlyEqual(lead, other.lead);
    }
};

} // namespace kestrova::tamberlin
