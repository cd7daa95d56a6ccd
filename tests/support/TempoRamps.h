#pragma once

// Tempo ramps for the MIDI Clock tests: a host that plays from the song start while its tempo
// moves linearly from one value to another, cut into blocks of varying sizes. A clock follower
// counts pulses, so every ramp must give exactly one Clock per 1/24 quarter note travelled.

#include "tests/support/TransportStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace kestrova::tamberlin::test
{

struct TempoRamp
{
    const char* name;
    double fromBpm;
    double toBpm;
    double sampleRate;
    int64_t seconds;
    std::size_t clocks; // ticks before the ramp's end: 24 x mean tempo x minutes, rounded up
    int minBlock;
    int maxBlock;
    uint32_t seed;
};

inline const TempoRamp tempoRamps[] = {
    {"rising 120 to 180 bpm, blocks of seed 11", 120.0, 180.0, 48000.0, 120, 7200, 1, 4096, 11},
    {"rising 120 to 180 bpm, blocks of seed 12", 120.0, 180.0, 48000.0, 120, 7200, 1, 4096, 12},
    {"rising 120 to 180 bpm, blocks of seed 13", 120.0, 180.0, 48000.0, 120, 7200, 1, 4096, 13},
    {"rising 120 to 180 bpm, small blocks", 120.0, 180.0, 48000.0, 120, 7200, 1, 64, 14},
    {"falling 180 to 100 bpm, blocks of seed 11", 180.0, 100.0, 48000.0, 120, 6720, 1, 4096, 11},
    {"falling 180 to 100 bpm, blocks of seed 12", 180.0, 100.0, 48000.0, 120, 6720, 1, 4096, 12},
    {"falling 180 to 100 bpm, blocks of seed 13", 180.0, 100.0, 48000.0, 120, 6720, 1, 4096, 13},
    {"falling 180 to 120 bpm, small blocks", 180.0, 120.0, 48000.0, 120, 7200, 1, 64, 15},
    {"falling 180 to 120 bpm, 512-sample blocks", 180.0, 120.0, 48000.0, 120, 7200, 512, 512, 0},
    {"steep rise 60 to 240 bpm", 60.0, 240.0, 48000.0, 30, 1800, 1, 4096, 16},
    {"steep fall 240 to 60 bpm", 240.0, 60.0, 48000.0, 30, 1800, 1, 4096, 17},
    {"44.1 kHz, 97.3 to 133.9 bpm", 97.3, 133.9, 44100.0, 60, 2775, 1, 2048, 18},
};

inline std::ostream& operator<<(std::ostream& out, const TempoRamp& ramp)
{
    return out << ramp.name;
}

inline int64_t rampSamples(const TempoRamp& ramp)
{
    return static_cast<int64_t>(ramp.sampleRate) * ramp.seconds;
}

// The host plays the ramp from the song start, plays on at its final tempo for half a tick and
// then stands for a tenth of a second. The half tick keeps the stop off the tick at the ramp's
// end: under a falling tempo the last block's tempo line reaches that tick before the block ends,
// so it goes out on the block's last sample, and a stop right there would count it or not by
// where the host happened to cut its last block.
inline TransportStream rampStream(const TempoRamp& ramp)
{
    TransportStream stream(ramp.sampleRate);
    const auto halfTick = std::llround(ramp.sampleRate * 60.0 / ramp.toBpm / 48.0);
    stream.tempo(ramp.fromBpm).rampTempo(ramp.toBpm).play(rampSamples(ramp));
    stream.tempo(ramp.toBpm).play(halfTick).stop(static_cast<int64_t>(ramp.sampleRate / 10));
    return stream;
}

inline std::vector<HostBlock> rampBlocks(const TempoRamp& ramp, const TransportStream& stream)
{
    return stream.randomBlocks(ramp.seed, ramp.minBlock, ramp.maxBlock);
}

// How far, in samples, a clock event may lie from where the host reaches its position. A host
// reports one tempo per block, so inside a block a clock can only place its events on that
// tempo's straight line; the slack is how far the ramp bends away from it over the longest block,
// plus the rounding to a whole sample.
inline double rampSlack(const TempoRamp& ramp)
{
    const auto slopeBpmPerSample =
        std::abs(ramp.toBpm - ramp.fromBpm) / (ramp.sampleRate * static_cast<double>(ramp.seconds));
    return 1.0 + 0.5 * slopeBpmPerSample * ramp.maxBlock * ramp.maxBlock / std::min(ramp.fromBpm, ramp.toBpm);
}

// Expects one Clock per tick that the host travels over (the ramp's count over the ramp), tick k
// within the slack of the first sample where the host reaches k / 24 quarter notes.
inline void expectOneClockPerTick(const TempoRamp& ramp, const TransportStream& stream,
                                  const std::vector<int64_t>& clockSamples)
{
    const auto ticksBefore = [](double ppq) { return static_cast<std::size_t>(std::ceil(ppq * 24.0 - 1.0e-7)); };
    const auto rampEnd = stream.stateAt(rampSamples(ramp)).ppq;
    ASSERT_EQ(ramp.clocks, ticksBefore(rampEnd)) << "the ramp's count must be 24 per quarter note travelled";
    // The ramp's ticks, then those of the half tick after it.
    ASSERT_EQ(clockSamples.size(), ticksBefore(stream.position()));

    double worst = 0.0;
    std::size_t worstTick = 0;
    for (std::size_t k = 0; k < clockSamples.size(); ++k)
    {
        const auto due = stream.firstSampleAt(static_cast<double>(k) / 24.0);
        ASSERT_TRUE(due.has_value()) << "tick " << k;
        const auto error = std::abs(static_cast<double>(clockSamples[k] - *due));
        if (error > worst)
        {
            worst = error;
            worstTick = k;
        }
    }
    EXPECT_LE(worst, rampSlack(ramp)) << "tick " << worstTick << " is " << worst << " samples off";
}

} // namespace kestrova::tamberlin::test
