// Writes the seed corpus of the fuzz targets from states, presets and JSON texts that the
// plug-in itself writes. Usage: quillmarch_fuzz_seeds <folder>; it fills <folder>/state,
// <folder>/saved_json and <folder>/preset (the definition seeds are files in fuzz/seeds).

#include "fuzz/FuzzSupport.h"
#include "instruments/Configuration.h"
#include "instruments/InstrumentProfile.h"
#include "platform/Json.h"
#include "tests/support/SeedStates.h"

#include <exception>
#include <iostream>
#include <string>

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

    try
    {
        test::buildSeedStates(master, [&states](const std::string& name, const juce::MemoryBlock& state)
                              { write(states, name, state.getData(), state.getSize()); });
    }
    catch (const std::exception& error)
    {
        std::cerr << "cannot write the state seeds: " << error.what() << "\n";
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
    // Lone surrogate escapes, which JSON allows, in every text member.
    writeText(presets, "preset-lone-surrogates.json",
              R"({"format": "QuillmarchConfiguration", "version": 3, "instrument": "rytm", "name": "Kit \ud83c",)"
              R"( "routing": "direct", "output": "out-\udfb9", "nativeInput": "\ud83c", "nativeOutput": "\udbff",)"
              R"( "notes": "\ud83c\udfb9 \ud800", "channel": 1, "device": 0, "delayedStart": false, "lead": 1})");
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
