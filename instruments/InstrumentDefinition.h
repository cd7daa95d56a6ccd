#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::tamberlin
{

// One pattern slot of a pattern set: the MIDI message that selects it.
struct DefinedSlot
{
    std::string id;    // lowercase id, at most 32 characters
    std::string label; // at most 80 characters
    int32_t value = 0; // program or note number 0 to 127
    bool note = false; // selected by a note rather than a Program Change
};

// One part of a definition; each part becomes a lane.
struct DefinedPart
{
    std::string id;
    std::string name;
    std::string editorKind;      // "piano-roll", "drum-grid" or empty
    std::string editorAdapterId; // or empty
    int32_t defaultChannel = 1;
    uint32_t colour = 0xFF35C4D4; // ARGB palette colour, cyan unless declared
    bool hasColour = false;
    std::vector<DefinedSlot> slots; // a copy of the part's pattern set; empty without one
    std::string patternSet;         // or empty
    std::string patternNamesAdapterId;
};

// One adapter that gives native pattern access.
struct DefinedAdapter
{
    std::string id;
    int32_t apiVersion = 1;
    int32_t projectNumber = 0; // 0 without "patternAccess"
    std::vector<std::string> capabilities;
};

// One playback entry: how the instrument is started, clocked and routed.
struct DefinedPlayback
{
    enum class Mode : int
    {
        external = 0,
        midiClock = 1,
        preparedMidiClock = 2,
        notePulse = 3
    };

    Mode mode = Mode::external;
    bool directMidi = false;
    bool dawMidi = false;
    bool directFirst = false;
    bool withHost = false;
    bool onStartCue = false;
    bool startCueFirst = false;
    int32_t run = -1;
    int32_t stop = -1;
    int32_t velocity = 100;
    int32_t gateMilliseconds = 10;
    double lead = 0.0;     // quarter notes, 0 to 8
    std::string ownerPart; // empty for external
    juce::StringArray setup;
    std::vector<std::string> linkModes;
};

// A validated instrument definition ("QuillmarchInstrument", schema version 1). Its identity is
// its id, "@" and its revision.
struct InstrumentDefinition
{
    juce::String source; // canonical one-line JSON text of the whole document
    std::string id;
    std::string name;
    int32_t revision = 1;
    std::vector<DefinedPart> parts;
    std::vector<DefinedPlayback> playback;
    std::vector<DefinedAdapter> adapters;
    juce::StringArray setup;

    // Reads and validates a definition file (1 byte to 1 MiB of UTF-8 without NUL). Throws
    // std::runtime_error "<path>: <message>".
    static InstrumentDefinition load(const juce::File& file);

    // Validates a document text and builds the definition. Throws std::runtime_error
    // "<path>: <message>" at the first violation.
    static InstrumentDefinition parse(const juce::String& text);

    // The built-in profile index 0 to 9 that this definition is written for, or -1.
    int builtInBinding() const;

    // The built-in binding, or -1 for a custom definition the playback engine can run; throws
    // for one it cannot run.
    int validateRuntimeSupport() const;

    // The profile index of one part: the built-in index, or the custom profile of that part,
    // created once per definition part and process.
    int runtimeProfile(size_t partIndex) const;

    // Whether the two texts describe the same definition ("$schema" aside, member order aside).
    bool sameDefinition(const juce::String& otherSource) const;
    bool sameDefinition(const InstrumentDefinition& other) const;

    // The id, "@" and the revision in decimal.
    juce::String libraryKey() const;
};

} // namespace kestrova::tamberlin
