// Writes the seed corpus of the fuzz targets from states, presets and JSON texts that the
// plug-in itself writes. Usage: quillmarch_fuzz_seeds <folder>; it fills <folder>/state,
// <folder>/saved_json and <folder>/preset (the definition seeds are files in fuzz/seeds).

#include "fuzz/FuzzSupport.h"
#include "instruments/Configuration.h"
#include "instruments/InstrumentDefinition.h"
#include "instruments/InstrumentProfile.h"
#include "platform/Json.h"
#include "tests/support/BspProjectFixture.h"

#include <exception>
#include <iostream>
#include <utility>

using namespace kestrova::tamberlin;

namespace
{
// The seeds that could not be written; the generator fails when there is one.
int unwritten = 0;

void write(const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();
    if (!folder.getChildFile(name).replaceWithData(data, size))
    {
        std::cerr << "cannot write " << folder.getChildFile(name).getFullPathName() << "\n";
        ++unwritten;
    }
}

void writeText(const juce::File& folder, const juce::String& name, const juce::String& text)
{
    write(folder, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// A one-part definition of three Program Change slots played through the DAW.
constexpr const char* seedDefinition =
    R"({"format":"QuillmarchInstrument","schemaVersion":1,"id":"seed.rig.mono","revision":1,"name":"Seed Mono",)"
    R"("patternSets":{"set":{"scope":"device-slots","slots":[)"
    R"({"type":"program-change","id":"s0","label":"Slot 0","value":100},)"
    R"({"type":"program-change","id":"s1","label":"Slot 1","value":101},)"
    R"({"type":"program-change","id":"intro","label":"Intro","value":102}]}},)"
    R"("parts":[{"id":"mono","name":"Mono part","patternSet":"set","defaultChannel":3,"colour":"blue"}],)"
    R"("playback":[{"mode":"external","routes":["daw-midi","direct-midi"],"entryPolicies":["with-host"],)"
    R"("defaultLeadQuarterNotes":2}]})";

void writeState(const juce::File& folder, const juce::String& name)
{
    juce::MemoryBlock state;
    fuzz::master().getStateInformation(state);
    write(folder, name, state.getData(), state.getSize());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quillmarch_fuzz_seeds <folder>\n";
        return 2;
    }
    const juce::File root(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const auto states = root.getChildFile("state");
    auto& master = fuzz::master().master();

    writeState(states, "fresh.state");

    // Lane 1 a Rytm with an arrangement, a draft, pattern names and native ports; lane 2 a
    // TR-909; lanes 3 to 5 the BeatStep Pro rows as one clock group.
    master.addSingleLane(0);
    master.lane(0).setArrangement("0 A01\n16 A02\n32.5 B16\n");
    std::string steps(768, '0');
    steps[0] = '2';
    steps[100] = '1';
    master.lane(0).rytmStore().setPatternDraft(1, steps);
    master.lane(0).rytmStore().setPatternNames("{\"A01\": \"Intro \\u00e9\", \"A02\": \"Verse\"}");
    master.lane(0).rytmStore().saveNativeSettings("in-1", "out-\"2\"", 3);
    writeState(states, "rytm.state");

    const int tr909 = master.addSingleLane(profileIndex("tr909"));
    master.laneAt(tr909)->setArrangement("0 A01\n4 A03\n");
    const int bspSeq1 = master.addLane(profileIndex("bsp-seq1"));
    writeState(states, "lanes.state");

    // The BeatStep Pro group holding a project draft and every row's timing cache, and a lane
    // that plays a definition, with cues by slot id.
    try
    {
        // Pattern reads of each row rather than a whole project: the draft takes the same restore
        // paths, and the inputs mutated from this seed stay tens of kilobytes rather than hundreds.
        for (const auto& [part, pattern] : {std::pair{0, 0}, std::pair{1, 3}, std::pair{2, 5}})
            master.laneAt(bspSeq1 + part)
                ->importBspDraft(juce::String(test::oneLineText(test::bspPatternSnapshot(part, pattern))),
                                 "Seed.beatsteppro", pattern, false, part);
        const int defined = master.loadInstrumentDefinition(InstrumentDefinition::parse(seedDefinition));
        master.laneAt(defined)->setArrangement("0 A01\n8 A03\n");
        writeState(states, "bsp-draft-and-definition.state");
    }
    catch (const std::exception& error)
    {
        std::cerr << "cannot write the BeatStep Pro and definition seed: " << error.what() << "\n";
        return 1;
    }

    const auto json = root.getChildFile("saved_json");
    writeText(json, "names.json", master.lane(0).rytmStore().patternNames());
    writeText(json, "ports.json", juce::JSON::toString(master.lane(0).rytmStore().nativeSettings(), false, 15));
    writeText(json, "slot-ids.json", "[\"p01\", \"p02\", \"intro\"]");
    writeText(json, "cues.json",
              "[{\"position\": 0.0, \"slotId\": \"p01\"}, {\"position\": 4.5, \"slotId\": \"p02\"}]");
    writeText(json, "empty.json", "{}");
    // Neighbours of texts the framework's reader could not take: nesting just beyond the limit,
    // numbers it would wrap.
    writeText(json, "deep.json", juce::String::repeatedString("[", 26) + juce::String::repeatedString("]", 26));
    writeText(json, "numbers.json",
              R"({"input": "a", "output": "b", "device": 18446744073709551617, "lead": 1e4294967296})");

    const auto presets = root.getChildFile("preset");
    for (int index = 0; index < builtInProfileCount; ++index)
    {
        Configuration preset;
        preset.name = "Preset " + juce::String(index);
        preset.profileIndex = index;
        preset.direct = profileAt(index).hardware();
        preset.notes = Configuration::defaultNotes(index);
        preset.lead = 1.5;
        writeText(presets, "preset-" + juce::String(index) + ".json", JsonText::write(preset.toJSON(), false));
    }
    // A state with elements nested beyond the limit and one with a processing instruction.
    {
        juce::ValueTree deep("TamberlinPrototype");
        auto inner = deep;
        for (int level = 0; level < 70; ++level)
        {
            juce::ValueTree child("a");
            inner.appendChild(child, nullptr);
            inner = child;
        }
        const auto block = fuzz::binaryOf(deep);
        write(states, "deep.state", block.getData(), block.getSize());
    }

    if (unwritten > 0)
    {
        std::cerr << unwritten << " seeds could not be written into " << root.getFullPathName() << "\n";
        return 1;
    }
    std::cout << "wrote the seeds into " << root.getFullPathName() << "\n";
    return 0;
}
