// How late a queued message leaves a DirectMidiOutput against its due time, through the real
// output thread to the in-process backend, which records the moment of every send. Three loads
// run one after the other on one open port, each queued from a producer thread as the audio
// thread queues:
// - spread: 1000 messages whose due times lie between 0 and 50 ms ahead of their queueing;
// - burst: 20 bursts of 64 messages that are all due at one moment;
// - clock: MIDI Clock at 24 ppqn and 300 bpm, queued per 512-sample block at 48 kHz.
// Then the port stays open with nothing queued for one second.
//
// Counters: median_ms and p99_ms of the lateness (recorded time minus due time) over all
// messages, early (messages that left before their due time), idle_wakeups_per_s (how often
// the output thread woke in that idle second), and the p99 of each load on its own.

#include "engine/lane/DirectMidiOutput.h"
#include "platform/MidiPorts.h"
#include "tests/support/InProcessMidi.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kestrova::tamberlin;

namespace
{
const juce::String portId = "bench-out";

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void sleepUntilMs(double targetMs)
{
    const double remaining = targetMs - nowMs();
    if (remaining > 0.0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(remaining));
}

// The due time of every queued message, in queue order.
using DueTimes = std::vector<double>;

void enqueueOrThrow(DirectMidiOutput& output, const juce::MidiMessage& message, double dueMs)
{
    if (output.enqueueMessage(message, dueMs) != DirectMidiOutput::queued)
        throw std::runtime_error("The benchmark port refused a message.");
}

// Due times keep queue order (the ring sends in that order); each message is queued between 0
// and 50 ms before it is due, a few of them exactly at their due time.
DueTimes queueSpread(DirectMidiOutput& output, std::mt19937& random)
{
    std::uniform_real_distribution<double> gapMs(0.2, 2.8);
    std::uniform_real_distribution<double> leadMs(0.0, 50.0);
    DueTimes due;
    double planned = nowMs() + 60.0;
    for (int i = 0; i < 1000; ++i)
    {
        planned += gapMs(random);
        const double lead = i % 10 == 0 ? 0.0 : leadMs(random);
        sleepUntilMs(planned - lead);
        const double dueMs = std::max(planned, nowMs());
        enqueueOrThrow(output, juce::MidiMessage::programChange(1 + i % 16, i % 128), dueMs);
        due.push_back(dueMs);
    }
    return due;
}

DueTimes queueBursts(DirectMidiOutput& output, std::mt19937& random)
{
    std::uniform_real_distribution<double> leadMs(5.0, 30.0);
    DueTimes due;
    for (int burst = 0; burst < 20; ++burst)
    {
        const double moment = nowMs() + leadMs(random);
        for (int i = 0; i < 64; ++i)
        {
            enqueueOrThrow(output, juce::MidiMessage::noteOn(1 + i % 16, 36 + i % 12, static_cast<juce::uint8>(100)),
                           moment);
            due.push_back(moment);
        }
        sleepUntilMs(moment + 15.0);
    }
    return due;
}

// 300 bpm at 24 ppqn: a tick every 8.33 ms. Each block queues the ticks that fall inside it at
// "now" plus their offset into the block, as the audio thread computes a due time.
DueTimes queueClock(DirectMidiOutput& output)
{
    constexpr double tickMs = 60000.0 / (300.0 * 24.0);
    constexpr double blockMs = 512.0 * 1000.0 / 48000.0;
    DueTimes due;
    const double start = nowMs() + 20.0;
    int tick = 0;
    for (int block = 0; block < 300; ++block)
    {
        const double blockStart = start + block * blockMs;
        sleepUntilMs(blockStart);
        const double now = nowMs();
        for (; tick * tickMs < (block + 1) * blockMs; ++tick)
        {
            const double dueMs = now + (tick * tickMs - block * blockMs);
            enqueueOrThrow(output, juce::MidiMessage::midiClock(), dueMs);
            due.push_back(dueMs);
        }
    }
    return due;
}

struct Lateness
{
    std::vector<double> ms;
    int early = 0;
};

// Runs one load on a producer thread and measures what the port recorded for it.
template <typename Load> Lateness measure(InProcessMidi& midi, Load load)
{
    midi.clearSent(portId);
    DueTimes due;
    std::thread producer([&] { due = load(); });
    producer.join();
    if (!midi.waitForSent(portId, due.size(), 20000))
        throw std::runtime_error("The benchmark port did not send every queued message.");
    const auto sent = midi.sent(portId);
    if (sent.size() != due.size())
        throw std::runtime_error("The benchmark port sent more messages than were queued.");
    Lateness result;
    for (std::size_t i = 0; i < due.size(); ++i)
    {
        const double late = sent[i].timeMs - due[i];
        result.ms.push_back(late);
        result.early += late < 0.0 ? 1 : 0;
    }
    return result;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void DirectMidiOutputLateness(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ScopedInProcessMidi ports;
    ports->addOutput(portId, "Benchmark synth", "bench");
    DirectMidiOutput output(DirectMidiOutput::openPort);
    output.selectPort(portId);
    if (output.status() != DirectMidiOutput::ready)
    {
        state.SkipWithError("The benchmark port did not open.");
        return;
    }

    std::mt19937 random(20261215);
    Lateness spread, burst, clock;
    double idleWakeups = 0.0;
    for (auto _ : state)
    {
        spread = measure(ports.midi(), [&] { return queueSpread(output, random); });
        burst = measure(ports.midi(), [&] { return queueBursts(output, random); });
        clock = measure(ports.midi(), [&] { return queueClock(output); });

        // The last message went out; the port stays open with nothing queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double from = nowMs();
        const uint64_t before = output.outputThreadWakeups();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const uint64_t after = output.outputThreadWakeups();
        idleWakeups = static_cast<double>(after - before) * 1000.0 / (nowMs() - from);
    }

    std::vector<double> all;
    for (const auto* load : {&spread, &burst, &clock})
        all.insert(all.end(), load->ms.begin(), load->ms.end());
    state.counters["median_ms"] = percentile(all, 0.5);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["early"] = spread.early + burst.early + clock.early;
    state.counters["idle_wakeups_per_s"] = idleWakeups;
    state.counters["messages"] = static_cast<double>(all.size());
    state.counters["spread_p99_ms"] = percentile(spread.ms, 0.99);
    state.counters["burst_p99_ms"] = percentile(burst.ms, 0.99);
    state.counters["clock_p99_ms"] = percentile(clock.ms, 0.99);
}
} // namespace

BENCHMARK(DirectMidiOutputLateness)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
