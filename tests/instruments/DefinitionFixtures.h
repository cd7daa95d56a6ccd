#pragma once

// Shared fixtures of the instrument definition tests: small valid documents, edits of a parsed
// document by path, and a way to read the text of an expected failure.

#include "instruments/InstrumentDefinition.h"
#include "platform/Json.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test
{

// A two-part midi-clock group with an adapter, editors, names, colours and setup lines, plus an
// external entry: valid for the validator (the engine runs only one entry; see runtimeBase).
inline const char* const validatorBase = R"({
  "$schema": "quillmarch-instrument-1",
  "format": "QuillmarchInstrument",
  "schemaVersion": 1,
  "id": "my.rig.drums",
  "revision": 2,
  "name": "Rig Drums",
  "setup": ["Set both receive channels."],
  "patternSets": {
    "banks": {"scope": "device-slots", "slots": [
      {"type": "program-range", "idPrefix": "p", "labelPrefix": "Pattern ", "firstNumber": 1, "pad": 2,
       "count": 3, "firstProgram": 0},
      {"type": "program-change", "id": "intro", "label": "Intro", "value": 10}
    ]},
    "other": {"scope": "loaded-project", "slots": [
      {"type": "program-change", "id": "a", "label": "A", "value": 0}
    ]}
  },
  "parts": [
    {"id": "kick", "name": "Kick", "patternSet": "banks", "defaultChannel": 1, "colour": "red",
     "patternEditor": {"kind": "drum-grid", "adapterId": "my.rig.native"},
     "patternNames": {"adapterId": "my.rig.native"}},
    {"id": "bass", "name": "Bass", "patternSet": "banks", "defaultChannel": 2, "colour": "#35c4d4"}
  ],
  "adapters": [
    {"id": "my.rig.native", "apiVersion": 1,
     "capabilities": ["pattern-read", "pattern-edit", "pattern-name-read"],
     "patternAccess": {"scope": "saved-project", "projectNumber": 4}}
  ],
  "playback": [
    {"mode": "midi-clock", "routes": ["direct-midi"], "entryPolicies": ["with-host", "on-start-cue"],
     "defaultLeadQuarterNotes": 0, "ownerPart": "kick", "patternLinkModes": ["off", "absolute"],
     "setup": ["Clock comes from the plug-in."]},
    {"mode": "external", "routes": ["daw-midi", "direct-midi"], "entryPolicies": ["with-host"],
     "defaultLeadQuarterNotes": 1.5}
  ]
})";

// One part of note slots played as a software instrument in the DAW.
inline const char* const notePulseBase = R"({
  "format": "QuillmarchInstrument", "schemaVersion": 1, "id": "my.soft.drum", "revision": 1, "name": "Soft Drum",
  "patternSets": {"notes": {"scope": "loaded-pattern", "slots": [
    {"type": "note", "id": "a", "label": "A", "value": 24},
    {"type": "note", "id": "b", "label": "B", "value": 25}]}},
  "parts": [{"id": "main", "name": "Main", "patternSet": "notes", "defaultChannel": 10}],
  "playback": [{"mode": "note-pulse", "routes": ["daw-midi"], "entryPolicies": ["with-host"],
    "defaultLeadQuarterNotes": 0, "ownerPart": "main",
    "notePulse": {"run": 32, "stop": 33, "velocity": 100, "gateMilliseconds": 10}}]
})";

// A custom definition the engine runs: one part of Program Change slots, one external entry.
inline std::string runtimeDocument(const std::string& id, int revision, const std::string& name = "Mono",
                                   int slotCount = 4)
{
    std::string slots;
    for (int k = 0; k < slotCount; ++k)
        slots += std::string(k > 0 ? "," : "") + R"({"type":"program-change","id":"s)" + std::to_string(k) +
                 R"(","label":"Slot )" + std::to_string(k) + R"(","value":)" + std::to_string(100 + k) + "}";

    return R"({"format":"QuillmarchInstrument","schemaVersion":1,"id":")" + id + R"(","revision":)" +
           std::to_string(revision) + R"(,"name":")" + name +
           R"(","patternSets":{"set":{"scope":"device-slots","slots":[)" + slots +
           R"(]}},"parts":[{"id":"mono","name":"Mono part","patternSet":"set","defaultChannel":3,"colour":"blue"}],)" +
           R"("playback":[{"mode":"external","routes":["daw-midi","direct-midi"],"entryPolicies":["with-host"],"defaultLeadQuarterNotes":2}]})";
}

// A definition bound to the built-in BeatStep Pro group: its three rows, each of 16 slots.
inline std::string bspBindingDocument()
{
    std::string slots;
    for (int k = 0; k < 16; ++k)
        slots += std::string(k > 0 ? "," : "") + R"({"type":"program-change","id":"s)" + std::to_string(k) +
                 R"(","label":"S)" + std::to_string(k) + R"(","value":)" + std::to_string(k) + "}";
    auto part = [](const char* id, const char* name, int channel, const char* kind)
    {
        return std::string(R"({"id":")") + id + R"(","name":")" + name +
               R"(","patternSet":"patterns","defaultChannel":)" + std::to_string(channel) +
               R"(,"patternEditor":{"kind":")" + kind + R"(","adapterId":"com.kestrova.beatstep-pro-native"}})";
    };
    return R"({"format":"QuillmarchInstrument","schemaVersion":1,"id":"com.kestrova.arturia-beatstep-pro","revision":1,)"
           R"("name":"Built-in","patternSets":{"patterns":{"scope":"loaded-project","slots":[)" +
           slots + "]}},\"parts\":[" + part("seq1", "SEQ 1", 1, "piano-roll") + "," +
           part("seq2", "SEQ 2", 2, "piano-roll") + "," + part("drum", "DRUM", 10, "drum-grid") + "]," +
           R"("adapters":[{"id":"com.kestrova.beatstep-pro-native","apiVersion":1,"capabilities":["pattern-timing","pattern-read","pattern-edit","pattern-write"],"patternAccess":{"scope":"saved-project","projectNumber":1}}],)"
           R"("playback":[{"mode":"midi-clock","routes":["direct-midi"],"entryPolicies":["with-host","on-start-cue"],"defaultLeadQuarterNotes":0,"ownerPart":"seq1","patternLinkModes":["off","absolute","relative"]}]})";
}

inline juce::String text(const std::string& utf8)
{
    return juce::String::fromUTF8(utf8.c_str());
}

inline juce::var parseVar(const char* json)
{
    juce::var value;
    const auto result = JsonText::parseTrusted(juce::String::fromUTF8(json), value);
    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
    return value;
}

// One change of a parsed document: the value at a path ("parts.0.colour"; array items by
// index) set to a JSON value, or removed when the value is absent. A missing last key is added
// at the end of its object.
struct Edit
{
    std::string path;
    std::optional<std::string> json;
};

inline void applyEdit(juce::var& root, const Edit& edit)
{
    juce::StringArray steps;
    steps.addTokens(juce::String(edit.path), ".", "");
    juce::var* node = &root;

    for (int i = 0; i < steps.size(); ++i)
    {
        const auto& step = steps[i];
        const bool last = i == steps.size() - 1;

        if (auto* array = node->getArray(); array != nullptr && step.containsOnly("0123456789"))
        {
            const auto index = step.getIntValue();
            ASSERT_TRUE(index >= 0 && index <= array->size()) << edit.path;

            if (last)
            {
                if (!edit.json)
                    array->remove(index);
                else if (index == array->size())
                    array->add(parseVar(("[" + *edit.json + "]").c_str())[0]);
                else
                    array->set(index, parseVar(("[" + *edit.json + "]").c_str())[0]);
                return;
            }

            node = &array->getReference(index);
            continue;
        }

        auto* object = node->getDynamicObject();
        ASSERT_NE(object, nullptr) << edit.path;

        if (last)
        {
            if (edit.json)
                object->setProperty(step, parseVar(("[" + *edit.json + "]").c_str())[0]);
            else
                object->removeProperty(step);
            return;
        }

        auto* child = object->getProperties().getVarPointer(step);
        ASSERT_NE(child, nullptr) << edit.path;
        node = child;
    }
}

// The document text after the edits.
inline juce::String edited(const char* base, const std::vector<Edit>& edits)
{
    auto root = parseVar(base);
    for (const auto& edit : edits)
        applyEdit(root, edit);
    return JsonText::write(root);
}

// The text of the std::runtime_error that `action` throws, or "no error".
inline std::string errorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "no error";
}

inline std::string parseError(const juce::String& document)
{
    return errorOf([&] { InstrumentDefinition::parse(document); });
}

// A folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder
{
public:
    ScratchFolder() : folder(kestrova::tamberlin::test::uniqueTemporaryFolder("quillmarch-definitions"))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File& file() const { return folder; }
    juce::File child(const juce::String& name) const { return folder.getChildFile(name); }

    juce::File write(const juce::String& name, const void* bytes, size_t size) const
    {
        auto target = child(name);
        target.replaceWithData(bytes, size);
        return target;
    }

    juce::File write(const juce::String& name, const std::string& bytes) const
    {
        return write(name, bytes.data(), bytes.size());
    }

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    juce::File folder;
};

} // namespace kestrova::tamberlin::test
