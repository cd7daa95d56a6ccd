/*
 * Times two jobs on a drum pattern held in memory: decoding a dump and encoding it again, and
 * turning a fully trigged pattern into Live notes. Both inputs come from one pseudo-random pattern
 * built outside the timed loops, which the second job clears to rests before setting its own
 * trigs.
 */
#include "transfer/copy/PatternConversion.h"
#include "transfer/rytm/NativePattern.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

using kestrova::tamberlin::NativePattern;

namespace
{

NativePattern samplePattern()
{
    // The fixed seed gives the same byte sequence on every run, so timings compare like with like.
    std::mt19937 random(11);
    NativePattern pattern;
    pattern.header = {0xF0, 0x00, 0x20, 0x3C, 0x07, 0x00, 0x54, 0x01, 0x01, 0x00};
    pattern.raw.resize(NativePattern::rawSize);
    for (auto& byte : pattern.raw)
        byte = static_cast<std::uint8_t>(random() & 0xFF);
    // These fixed bytes must be written after the random fill, which would overwrite them.
    pattern.raw[0] = pattern.raw[1] = pattern.raw[2] = 0;
    pattern.raw[3] = 5;
    return pattern;
}

// Every step of all twelve drum tracks trigged over 64 steps: 768 notes in 16 quarter notes.
NativePattern fullPattern()
{
    auto pattern = samplePattern().oneBarRest();
    pattern.raw[NativePattern::Offset::masterLength + 1] = 64;
    for (int track = 0; track < NativePattern::trackCount; ++track)
    {
        const auto base = static_cast<std::size_t>(NativePattern::trackBase(track));
        pattern.raw[base + NativePattern::Offset::length] = 64;
        // The last track gets a length but no trigs, so it adds nothing to the 768 notes.
        if (track == NativePattern::trackCount - 1)
            continue;
        for (int step = 0; step < NativePattern::stepCount; ++step)
        {
            pattern.setFlags(track, step, NativePattern::trigOn);
            // Velocity rises by one per step: step 0 gets 40, step 63 gets 103.
            pattern.raw[base + NativePattern::Offset::velocity + static_cast<std::size_t>(step)] =
                static_cast<std::uint8_t>(40 + step);
            // Values cycle through 0 to 19, so step 20 starts again at 0.
            pattern.raw[base + NativePattern::Offset::noteLength + static_cast<std::size_t>(step)] =
                static_cast<std::uint8_t>(step % 20);
        }
    }
    return pattern;
}

void rytmDumpDecodeAndEncode(benchmark::State& state)
{
    const auto dump = samplePattern().encode(-1);
    for (auto _ : state)
    {
        const auto pattern = NativePattern::decode(dump);
        auto bytes = pattern.encode(-1);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("target: under 50 us per dump");
}
BENCHMARK(rytmDumpDecodeAndEncode)->Unit(benchmark::kMicrosecond);

void rytmFullPatternToNotes(benchmark::State& state)
{
    const auto pattern = fullPattern();
    for (auto _ : state)
    {
        auto notes = kestrova::tamberlin::nativeToLiveNotes(pattern, 16.0);
        // A conversion that drops or adds notes would make the timing meaningless, so the run ends
        // with an error.
        if (notes["notes"].size() != 768)
        {
            state.SkipWithError("the full pattern did not give 768 notes");
            break;
        }
        benchmark::DoNotOptimize(notes);
    }
    state.SetLabel("target: under 50 ms for 64 steps x 12 tracks");
}
BENCHMARK(rytmFullPatternToNotes)->Unit(benchmark::kMillisecond);

} // namespace
