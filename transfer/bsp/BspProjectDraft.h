#pragma once

// The plug-in's working copy of one BeatStep Pro project: the project text exactly as it came
// in (an MCC ".beatsteppro" file or the project JSON of a hardware read), the byte span of every
// top-level value in it, the validated values of the patterns it holds and the user's local
// edits. Export splices the edited numbers into the imported text, so every byte the plug-in
// does not change leaves it as it came in.
//
// A draft is a value with no lock of its own; any thread may use a draft it holds. What was
// imported never changes after the import, so copies of a draft share it and a copy costs only
// its edits. Every operation that throws leaves the draft unchanged; its errors are complete
// user sentences.

#include "transfer/bsp/BspProjectText.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{

class BspProjectDraft
{
public:
    // (project key, value before the change) pairs that put a change back.
    using UndoPairs = std::vector<std::pair<juce::String, int>>;

    // Validates and indexes a project text; no edits.
    static BspProjectDraft import(std::string_view utf8Text, const juce::String& name);
    static BspProjectDraft import(const juce::String& text, const juce::String& name);
    // From a text already read and indexed; the draft copies its bytes and takes its index.
    static BspProjectDraft import(BspProjectText&& text, const juce::String& name);

    // The project key of a value from 0-based numbers; a negative track or step is left out.
    // Refuses a part outside 0..2, a pattern outside 0..15, a track above 15 or a step at or
    // above 64 with "Invalid BSP editor selection".
    static juce::String key(int part, int param, int pattern, int track, int step);

    // Whether the draft holds the pattern (its length key was imported).
    bool hasPattern(int part, int pattern) const;

    // Sets one imported value, within its parameter's range; setting the imported value back
    // removes the edit.
    void set(const juce::String& key, int value);

    // A user edit: sets the value (a DRUM pattern length also sets its 16 track lengths) and
    // returns the pairs that undo it, the key first; empty when nothing changed.
    UndoPairs edit(const juce::String& key, int value);

    // The current value of a key (its edit, else its imported value), or nothing for a key the
    // draft did not import.
    std::optional<int> value(const std::string& key) const;

    // The source text with every edited value spliced in; byte for byte the source when nothing
    // is edited.
    juce::String exportText() const;
    std::string exportBytes() const;

    // Carries the previous draft's edits into this freshly imported one; slot 0..15 drops the
    // previous edits of that DRUM pattern, which was just rewritten on the device.
    void mergeLocalEdits(const BspProjectDraft& previous, int slot);

    // Imports a snapshot (a whole project or some patterns) and merges it with the previous
    // draft, carrying its edits.
    static BspProjectDraft mergeSnapshot(std::string_view snapshotText, const juce::String& name,
                                         const BspProjectDraft* previous, int slot);
    static BspProjectDraft mergeSnapshot(const juce::String& snapshotText, const juce::String& name,
                                         const BspProjectDraft* previous, int slot);
    static BspProjectDraft mergeSnapshot(BspProjectText&& snapshot, const juce::String& name,
                                         const BspProjectDraft* previous, int slot);

    // The state object {"version": 1, "name", "source", "edits"} and the draft it describes.
    juce::var state() const;
    static BspProjectDraft restore(const juce::var& state);

    // The saved form: "BSPD1:" and the zlib-compressed state JSON in the text form of
    // juce::MemoryBlock::toBase64Encoding. deserialise also takes a plain JSON state.
    juce::String serialise() const;
    static BspProjectDraft deserialise(const juce::String& text);

    bool scoped() const noexcept { return imported->scoped; }
    const std::string& source() const noexcept { return imported->source; }
    const juce::String& name() const noexcept { return sourceName; }
    const BspSpans& spans() const noexcept { return imported->spans; }
    const std::map<std::string, int>& values() const noexcept { return imported->values; }
    const std::map<std::string, int>& edits() const noexcept { return localEdits; }

private:
    // The project text as it came in and what its import found in it.
    struct Imported
    {
        bool scoped = false;
        std::string source;
        BspSpans spans;
        std::map<std::string, int> values;
    };

    struct SavedEdit
    {
        std::string key;
        std::optional<int> value; // nothing when the saved value is not an integer
    };

    // Validates the values of the present patterns of `text`, a reading of `into.source`, and
    // takes its spans.
    static void load(BspProjectText text, const juce::String& name, Imported& into);
    static const std::shared_ptr<const Imported>& nothingImported();
    static BspProjectDraft fromSaved(const juce::String& name, std::string_view source,
                                     const std::vector<SavedEdit>& edits);
    // The draft of a state JSON text; a text that is not JSON fails with `unreadable`, JSON that
    // is not a draft state with "Invalid BSP project draft state".
    static BspProjectDraft restoreText(std::string_view stateJson, const char* unreadable);

    // The imported value of a key whose new value is within its range; refuses otherwise.
    int checkedImport(const std::string& key, int value) const;
    void store(const std::string& key, int value, int importedValue);

    std::shared_ptr<const Imported> imported = nothingImported(); // never null
    juce::String sourceName;
    std::map<std::string, int> localEdits;
};

} // namespace kestrova::tamberlin
