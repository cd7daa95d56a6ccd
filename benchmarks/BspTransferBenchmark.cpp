/*
 * Times one full read by a NativeBsp worker against a simulator that shares its in-process MIDI
 * ports. The benchmark declares the ports, attaches the simulator, starts the read and pumps the
 * message loop until the worker's callback stores a result. The reported time comes from that
 * result, while the message count comes from the simulator's own tallies.
 */
#include "transfer/NativeBsp.h"

#include "tests/sim/BspSimulator.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/MessageLoop.h"
#include "transfer/bsp/BspPortLease.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <optional>

namespace
{

using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

// A whole-project read of a simulated BeatStep Pro through the real worker thread at the
// device's own pacing: Recall, 8 settings groups, 6 extra settings and 5,104 block reads, each
// at least 10 ms after the one before. Runs once; the time is wall-clock.
void BspProjectReadAtDevicePacing(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    ScopedInProcessMidi midi;
    BspPorts ports;
    // Process id plus a random part keeps port names, and the lock path derived from them,
    // distinct between concurrent runs.
    const auto tag = juce::String(::getpid()) + "x" + juce::Uuid().toString().substring(0, 8);
    ports.output = "out bench-" + tag;
    ports.input = "in bench-" + tag;
    ports.editorOutput = "edout bench-" + tag;
    ports.editorInput = "edin bench-" + tag;
    ports.declare(midi.midi());
    BspSimulator simulator(midi.midi(), ports);
    const auto backups = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile("bsp-benchmark-" + juce::Uuid().toString());

    for (auto _ : state)
    {
        NativeBsp worker(backups);
        std::optional<NativeBsp::Result> result;
        worker.onResult = [&](NativeBsp::Result r) { result = std::move(r); };
        if (!worker.selectOutput(ports.output) || !worker.read(-1, 0))
        {
            state.SkipWithError("the worker did not take the project read");
            break;
        }
        // On a timeout the left side is already true, so the empty result is not dereferenced; the
        // message below makes the same distinction.
        if (!pumpUntil([&] { return result.has_value(); }, 180000) || !result->ok)
        {
            state.SkipWithError(result ? result->message.toRawUTF8() : "no result within 180 s");
            break;
        }
        // Manual timing expects seconds, so 51200 ms is reported as 51.2.
        state.SetIterationTime(result->elapsedMs / 1000.0);
        state.counters["blocks"] = result->readBlocks;
        // With no repeated requests this is 5104 + 8 + 6 + 1 = 5119.
        state.counters["messages"] =
            simulator.count(BspSimulator::Kind::blockRead) + simulator.count(BspSimulator::Kind::settingsRequest) +
            simulator.count(BspSimulator::Kind::extraSettingRequest) + simulator.count(BspSimulator::Kind::recall);
        state.counters["seconds"] = result->elapsedMs / 1000.0;
    }

    // The worker's scope has ended by here, after a break too, so its lock file and backups can
    // go.
    juce::File(ProcessLease::lockPath(ports.output)).deleteFile();
    backups.deleteRecursively();
    state.SetLabel("about 5,100 messages at 10 ms: some 52 s");
}
BENCHMARK(BspProjectReadAtDevicePacing)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
