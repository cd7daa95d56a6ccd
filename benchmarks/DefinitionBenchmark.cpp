// Loading and validating a 1 MiB instrument definition next to the framework's JSON reader
// alone on the same text. Target: loading and validating takes at most three times as long.

#include "instruments/InstrumentDefinition.h"
#include "platform/Json.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kestrova::tamberlin;

namespace
{

constexpr size_t documentBytes = 1048576;

// A label of 80 characters, written as escapes: Basic Multilingual Plane characters and pairs
// for characters beyond it, so that the text is large and every string needs decoding.
std::string label(int set, int slot)
{
    std::string text = "Set " + std::to_string(set) + " slot " + std::to_string(slot) + " ";
    int characters = static_cast<int>(text.size());
    for (int k = 0; characters < 80; ++k, ++characters)
    {
        char escape[16];
        if (k % 3 == 2)
            std::snprintf(escape, sizeof(escape), "\\ud83c\\udf%02x", 0x80 + (k % 60));
        else
            std::snprintf(escape, sizeof(escape), "\\u%04x", 0x00E0 + (k % 26));
        text += escape;
    }
    return text;
}

// A valid definition of eight pattern sets of 128 slots and eight parts, laid out over several
// lines and padded with blanks to exactly 1 MiB.
std::string largeDocument()
{
    std::string sets;
    for (int s = 0; s < 8; ++s)
    {
        sets += std::string(s > 0 ? ",\n" : "") + "    \"set" + std::to_string(s) +
                "\": {\"scope\": \"device-slots\", \"slots\": [\n";
        for (int k = 0; k < 128; ++k)
            sets += std::string(k > 0 ? ",\n" : "") + "      {\"type\": \"program-change\", \"id\": \"s" +
                    std::to_string(k) + "\", \"label\": \"" + label(s, k) + "\", \"value\": " + std::to_string(k) + "}";
        sets += "\n    ]}";
    }

    std::string parts;
    for (int p = 0; p < 8; ++p)
        parts += std::string(p > 0 ? ",\n" : "") + "    {\"id\": \"part" + std::to_string(p) + "\", \"name\": \"Part " +
                 std::to_string(p) + "\", \"patternSet\": \"set" + std::to_string(p) +
                 "\", \"defaultChannel\": " + std::to_string(p + 1) + ", \"colour\": \"teal\"}";

    std::string document =
        "{\n  \"format\": \"QuillmarchInstrument\",\n  \"schemaVersion\": 1,\n"
        "  \"id\": \"bench.rig.large\",\n  \"revision\": 1,\n  \"name\": \"Large\",\n"
        "  \"patternSets\": {\n" +
        sets + "\n  },\n  \"parts\": [\n" + parts +
        "\n  ],\n"
        "  \"playback\": [{\"mode\": \"midi-clock\", \"routes\": [\"direct-midi\"], "
        "\"entryPolicies\": [\"with-host\"], \"defaultLeadQuarterNotes\": 0, \"ownerPart\": \"part0\"}]\n}\n";

    if (document.size() > documentBytes)
        throw std::runtime_error("The benchmark document is larger than 1 MiB.");

    document.insert(document.size() - 3, documentBytes - document.size(), ' ');
    return document;
}

struct Fixture
{
    Fixture()
        : bytes(largeDocument()), text(juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()))),
          file(juce::File::createTempFile(".json"))
    {
        file.replaceWithData(bytes.data(), bytes.size());
        // Fails loudly if the document is not valid after all.
        InstrumentDefinition::load(file);
    }
    ~Fixture() { file.deleteFile(); }

    std::string bytes;
    juce::String text;
    juce::File file;
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

double secondsOf(const std::function<void()>& action, int repeats)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        action();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void frameworkParse(benchmark::State& state)
{
    auto& shared = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(juce::JSON::parse(shared.text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(shared.bytes.size()));
}

void loadAndValidate(benchmark::State& state)
{
    auto& shared = fixture();
    for (auto _ : state)
    {
        auto definition = InstrumentDefinition::load(shared.file);
        benchmark::DoNotOptimize(definition.validateRuntimeSupport());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(shared.bytes.size()));

    // Both medians, measured the same way, and their ratio (target: at most 3).
    const auto ours = secondsOf([&] { InstrumentDefinition::load(shared.file).validateRuntimeSupport(); }, 15);
    const auto framework = secondsOf([&] { juce::JSON::parse(shared.text); }, 15);
    state.counters["load_validate_ms"] = ours * 1000.0;
    state.counters["framework_parse_ms"] = framework * 1000.0;
    state.counters["ratio"] = ours / framework;
}

} // namespace

BENCHMARK(frameworkParse)->Unit(benchmark::kMillisecond);
BENCHMARK(loadAndValidate)->Unit(benchmark::kMillisecond);
