// LaneStatusTick: one refresh of the windows with nothing changed: the status snapshot of each of
// eight lanes in use, and the pattern data of lane 1, whose Rytm library is full (128 slots, each
// with a grid draft, a timing record and a confirmed and an edited dump of about 15 KB). The
// counter "tick_us" is the time of one tick (target: under 20 µs), "bytes_copied_per_tick" the
// pattern data copied per tick (target: 0), "library_MB" the size of the library.

#include "engine/PluginProcessor.h"
#include "engine/timing/TimingTypes.h"
#include "platform/MidiPorts.h"
#include "tests/support/InProcessMidi.h"
#include "tests/tools/SongState.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
using kestrova::tamberlin::Processor;
using kestrova::tamberlin::slotLabel;
namespace test = kestrova::tamberlin::test;

juce::MemoryBlock fullRytmLibraryState()
{
    test::SongLane lane;
    for (int cue = 0; cue < 256; ++cue)
        lane.arrangement << juce::String(cue * 4) << " " << slotLabel(cue % 128) << "\n";
    for (int slot = 0; slot < 128; ++slot)
    {
        juce::String steps;
        for (int step = 0; step < 768; ++step)
            steps << juce::String::charToString(static_cast<juce::juce_wchar>('0' + (step + slot) % 3));
        lane.drafts.push_back({slot, steps});
        lane.library.push_back({slot, juce::String(16 + slot % 48), 16 + slot % 48, 1, 2, 0});
        lane.natives.push_back({slot, test::songPatternDump(slot, static_cast<uint8_t>(slot)),
                                test::songPatternDump(slot, static_cast<uint8_t>(slot + 1))});
    }
    std::vector<test::SongLane> secondary;
    for (int k = 1; k < 8; ++k)
    {
        test::SongLane other;
        other.channel = k + 1;
        secondary.push_back(other);
    }
    return test::songPluginState(lane, secondary, "status-tick");
}

void LaneStatusTick(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    kestrova::tamberlin::ScopedInProcessMidi ports;
    auto plugin = std::make_unique<Processor>();
    plugin->prepareToPlay(48000.0, 512);
    const auto saved = fullRytmLibraryState();
    plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    auto& master = plugin->master();
    for (int lane = 0; lane < 8; ++lane)
        if (!master.laneInUse(lane))
        {
            state.SkipWithError("the eight lanes were not restored");
            return;
        }
    auto& store = master.lane(0).rytmStore();
    const auto library = store.patternData(); // the version every later tick finds unchanged
    if (library->natives.size() != 128)
    {
        state.SkipWithError("the Rytm library was not restored");
        return;
    }
    const auto copiedBefore = store.patternDataBytesCopied();

    double totalNs = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int lane = 0; lane < 8; ++lane)
        {
            const auto status = master.lane(lane).status();
            benchmark::DoNotOptimize(status);
        }
        const auto data = store.patternData();
        benchmark::DoNotOptimize(data.get());
        totalNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    const double ticks = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    state.counters["tick_us"] = totalNs / ticks / 1000.0;
    state.counters["bytes_copied_per_tick"] =
        static_cast<double>(store.patternDataBytesCopied() - copiedBefore) / ticks;
    std::size_t bytes = 0;
    for (const auto& [slot, record] : library->natives)
        bytes += record.confirmed.size() + record.edited.size();
    state.counters["library_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    plugin.reset();
}
} // namespace

BENCHMARK(LaneStatusTick)->Unit(benchmark::kMicrosecond);
