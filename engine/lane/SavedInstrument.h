#pragma once

// The instrument of a lane as its saved state holds it, and the decision how it comes back: the
// definition checked against its digest, validated again, matched to the saved lane and part,
// its slot ids compared and its cues rebuilt by slot id.

#include <juce_core/juce_core.h>

#include <optional>

namespace kestrova::tamberlin
{
struct InstrumentDefinition;
struct DefinedPart;
struct Arrangement;

// The instrument properties of one saved lane, each empty when absent.
struct SavedInstrument
{
    juce::String key;         // "instrumentProfile": a built-in or custom profile key
    juce::String definition;  // "instrumentDefinition": the definition's canonical JSON text
    juce::String digest;      // "instrumentDefinitionDigest": SHA-256 of that text, lowercase hex
    juce::String slotIds;     // "instrumentSlotIds": the part's slot ids as a JSON array
    juce::String cues;        // "instrumentCues": the cues by slot id as a JSON array
    juce::String arrangement; // "arrangement": the lane's arrangement text
};

// What a saved instrument restores to.
struct RestoredInstrument
{
    // The lane's profile index; absent when the lane cannot be resolved and takes the unresolved
    // profile.
    std::optional<int> profile;
    // The arrangement text to install: when there are saved cues and the lane resolved, the
    // saved cues in the ten-decimal form (or the saved text when the cues were saved from it),
    // else the saved arrangement text.
    juce::String arrangement;
    // The definition's setup lines and those of its first playback entry.
    juce::StringArray setupLines;
    // Why the lane cannot be resolved, one user sentence; empty for a resolved lane.
    juce::String problem;
};

// Decides how a saved lane's instrument comes back. May publish the custom profile of the saved
// definition part (InstrumentDefinition::runtimeProfile); never throws. Any thread.
RestoredInstrument resolveSavedInstrument(const SavedInstrument& saved);

// The digest that identifies a definition text: SHA-256 of its UTF-8 bytes, 64 lowercase
// hexadecimal digits. Any thread.
juce::String definitionDigest(const juce::String& definitionText);

// The setup lines of a lane that plays a definition as profile `profile`: the definition's own,
// those of its first playback entry, and for a custom profile of a definition that declares
// adapters the line that its native adapter is not available. Any thread.
juce::StringArray definitionSetupLines(const InstrumentDefinition& definition, int profile);

// The cues of an arrangement text by slot id, as the saved state keeps them for a definition
// lane; empty when there is nothing to save. Any thread.
juce::String definitionCueState(const juce::String& arrangementText, const juce::String& slotIdsJson);
// The ids of a definition part's pattern slots as a one-line JSON array. Any thread.
juce::String definitionSlotIds(const DefinedPart& part);

} // namespace kestrova::tamberlin
