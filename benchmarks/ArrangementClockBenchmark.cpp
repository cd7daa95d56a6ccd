// Cost per audio block of ArrangementClock::process: 512-sample blocks at 48 kHz and 120 bpm
// playing through a song whose cues are one bar apart. The argument is the number of cues.

#include "engine/timing/ArrangementClock.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace kestrova::tamberlin;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double tempo = 120.0;
constexpr int blockSize = 512;
constexpr double barLength = 4.0;

Arrangement songOf(int cues)
{
    Arrangement arrangement;
    for (int i = 0; i < cues; ++i)
        arrangement.cues[arrangement.count++] = ArrangementCue{i * barLength, i % 128};
    return arrangement;
}

// The blocks of one pass through the song, one bar past its last cue.
std::vector<std::optional<TransportBlock>> songBlocks(const Arrangement& arrangement)
{
    const auto qnPerSample = tempo / 60.0 / sampleRate;
    const auto songLength = (static_cast<double>(arrangement.count) + 1.0) * barLength;
    const auto blocks = static_cast<int64_t>(songLength / (blockSize * qnPerSample)) + 1;
    std::vector<std::optional<TransportBlock>> result;
    result.reserve(static_cast<std::size_t>(blocks));
    for (int64_t i = 0; i < blocks; ++i)
    {
        TransportBlock block;
        block.playing = true;
        block.ppq = static_cast<double>(i * blockSize) * qnPerSample;
        block.tempo = tempo;
        block.barLength = barLength;
        block.lastBarStart = static_cast<double>(static_cast<int64_t>(block.ppq / barLength)) * barLength;
        block.sampleRate = sampleRate;
        block.numSamples = blockSize;
        block.sampleTime = i * blockSize;
        result.push_back(block);
    }
    return result;
}

void playingThroughTheSong(benchmark::State& state)
{
    const auto arrangement = songOf(static_cast<int>(state.range(0)));
    const auto blocks = songBlocks(arrangement);
    // The contexts the audio callback makes of the song's blocks, made once before the timing.
    HostTimeline timeline;
    std::vector<BlockContext> contexts;
    for (const auto& block : blocks)
        contexts.push_back(timeline.next(HostReading{block, std::nullopt}, 0.0, false));
    ArrangementClock clock;
    std::array<ScheduledMIDI, 256> out{};
    std::size_t index = 0;
    std::size_t events = 0;
    for (auto _ : state)
    {
        // Back to the song start after the last block: a jump, as when the host is rewound.
        events += clock.process(arrangement, contexts[index], 1, 1.0, out, false);
        benchmark::DoNotOptimize(out.data());
        if (++index == blocks.size())
            index = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["blocks_per_song"] = static_cast<double>(blocks.size());
    state.counters["events_per_1000_blocks"] =
        benchmark::Counter(static_cast<double>(events) * 1000.0 / static_cast<double>(state.iterations()));
}
} // namespace

BENCHMARK(playingThroughTheSong)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kNanosecond);
