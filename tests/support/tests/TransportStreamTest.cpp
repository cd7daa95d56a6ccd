/*
 * Checks the scripted host transport: calls chained on a stream append sections of playing,
 * stopping, jumping and looping, and the stream is then cut into blocks or asked for its state at
 * one sample. Settings such as tempo, meter and loop apply to the sections appended after them, so
 * the order of the chain is the scenario. The expected values are worked out by hand at 48 kHz,
 * where a quarter note at 120 bpm lasts 24000 samples.
 */
#include "tests/support/TransportStream.h"

#include <gtest/gtest.h>

#include <cmath>

namespace transport_stream_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{
constexpr double qnPerSampleAt120 = 120.0 / 60.0 / 48000.0;

// Every sample of the stream lies in exactly one block, in order (repeats aside).
void expectContiguous(const std::vector<HostBlock>& blocks, int64_t length)
{
    // An ASSERT here returns from this helper only, and the calling test goes on. The final
    // comparison with the length catches a missing tail, which the checks inside the loop cannot
    // see.
    int64_t next = 0;
    for (const auto& block : blocks)
    {
        // A repeated block starts at the same sample as the block before it, so counting it would
        // break the running position.
        if (block.repeated)
            continue;
        ASSERT_EQ(block.firstSample, next);
        ASSERT_GE(block.numSamples, 1);
        next += block.numSamples;
    }
    EXPECT_EQ(next, length);
}

// True when the block's first-sample transport describes its last sample too, i.e. no wrap,
// jump or stop lies inside it.
bool linearInside(const TransportStream& stream, const HostBlock& block)
{
    // The block must carry a transport; callers use this only on streams that never withhold it.
    const auto& t = *block.transport;
    const auto last = stream.stateAt(block.firstSample + block.numSamples - 1);
    if (last.playing != t.playing)
        return false;
    // The last sample lies numSamples - 1 steps after the first: a playing block of 4000 at 120
    // bpm should end 3999 / 24000 quarter notes on. The formula assumes a constant tempo, so a
    // block inside a ramp would count as not linear.
    const auto expected = t.playing ? t.ppq + (block.numSamples - 1) * t.tempo / 60.0 / t.sampleRate : t.ppq;
    return std::abs(last.ppq - expected) < 1.0e-9;
}
} // namespace

TEST(TransportStream, ConstantTempoPositionsFollowTheSampleCount)
{
    TransportStream stream;
    stream.tempo(120).meter(4, 4).play(100000);
    for (const auto& blocks : {stream.fixedBlocks(512), stream.randomBlocks(7)})
    {
        expectContiguous(blocks, stream.length());
        for (const auto& block : blocks)
        {
            ASSERT_TRUE(block.transport);
            const auto& t = *block.transport;
            EXPECT_TRUE(t.playing);
            EXPECT_NEAR(t.ppq, static_cast<double>(block.firstSample) * qnPerSampleAt120, 1.0e-9);
            EXPECT_EQ(t.barLength, 4.0);
            EXPECT_EQ(t.lastBarStart, std::floor(t.ppq / 4.0) * 4.0);
            EXPECT_EQ(t.sampleTime, block.firstSample);
            EXPECT_EQ(t.numSamples, block.numSamples);
        }
    }
    EXPECT_NEAR(stream.position(), 100000 * qnPerSampleAt120, 1.0e-9);
}

TEST(TransportStream, CutAtChangesPutsWrapsJumpsAndStopsOnBlockBoundaries)
{
    TransportStream stream;
    // The changes fall at samples 30000, 37000 and 57000. The last section, 150000 samples long,
    // holds four loops of 36000 and 6000 samples of a fifth.
    stream.tempo(120).play(30000).stop(7000).jump(10.3).play(20000).jump(16.0).loop(16, 17.5).play(150000);

    // The loop is 1.5 quarter notes long: 36000 samples, so four wraps happen in the last section.
    for (uint32_t seed = 1; seed <= 4; ++seed)
    {
        const auto blocks = stream.randomBlocks(seed);
        expectContiguous(blocks, stream.length());
        int wraps = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i)
        {
            EXPECT_TRUE(linearInside(stream, blocks[i])) << "block at " << blocks[i].firstSample;
            // Both jumps go forward, so between two playing blocks only a wrap makes the position
            // fall.
            if (i > 0 && blocks[i].transport->playing && blocks[i - 1].transport->playing &&
                blocks[i].transport->ppq < blocks[i - 1].transport->ppq)
            {
                ++wraps;
                // A wrap may land up to, but not including, one sample past the loop start, which
                // leaves room for a loop end that falls between two samples.
                EXPECT_GE(blocks[i].transport->ppq, 16.0);
                EXPECT_LT(blocks[i].transport->ppq, 16.0 + qnPerSampleAt120);
            }
        }
        EXPECT_EQ(wraps, 4);
    }

    // Without cutting, large blocks straddle a wrap somewhere and carry their first sample's transport.
    const auto uncut = stream.fixedBlocks(4000, false);
    expectContiguous(uncut, stream.length());
    // The stop at 30000, for one, lies inside the block that covers 28000 to 31999: it begins
    // playing and ends stopped.
    EXPECT_TRUE(std::any_of(uncut.begin(), uncut.end(), [&](const HostBlock& b) { return !linearInside(stream, b); }));
}

TEST(TransportStream, LoopRangeAndFlagsAreReported)
{
    TransportStream stream;
    stream.loop(0, 8).play(10000).loopWithoutPoints().play(1000).noLoop().play(1000);
    const auto blocks = stream.fixedBlocks(1000);
    // Ten blocks with a loop range, then one with the loop flag but no range, then one with
    // neither; the indices below rely on this split.
    ASSERT_EQ(blocks.size(), 12u);
    EXPECT_TRUE(blocks[0].transport->looping);
    ASSERT_TRUE(blocks[0].transport->loop);
    EXPECT_EQ(blocks[0].transport->loop->start, 0.0);
    EXPECT_EQ(blocks[0].transport->loop->end, 8.0);
    EXPECT_TRUE(blocks[10].transport->looping);
    EXPECT_FALSE(blocks[10].transport->loop);
    EXPECT_FALSE(blocks[11].transport->looping);
    EXPECT_FALSE(blocks[11].transport->loop);
}

TEST(TransportStream, TempoRampIntegratesExactly)
{
    TransportStream stream;
    // The ramp spans the first section only; the second holds the tempo it reached.
    stream.tempo(60).rampTempo(180).play(48000).play(48000);
    // A linear ramp from 60 to 180 over one second averages 120 bpm: two quarter notes; then
    // one second at 180 bpm: three more.
    EXPECT_NEAR(stream.position(), 5.0, 1.0e-9);
    const auto middle = stream.stateAt(24000);
    EXPECT_NEAR(middle.tempo, 120.0, 1.0e-9);
    // Tempo summed over the samples: the slope is 120 / 48000 bpm per sample, so the halfway point
    // is (1440000 + 720000) / 60 / 48000 = 0.75 quarter notes.
    EXPECT_NEAR(middle.ppq, (60.0 * 24000 + 120.0 / 48000 * 24000.0 * 24000.0 / 2.0) / 60.0 / 48000.0, 1.0e-12);
    EXPECT_NEAR(stream.stateAt(60000).tempo, 180.0, 1.0e-12);
}

TEST(TransportStream, FirstSampleAtAPositionFollowsTheRamp)
{
    TransportStream stream;
    // The jump back to 0 makes the positions of the ramp occur twice, so the search must return
    // the earlier one. The 100 stopped samples in front also stand at position 0, yet the loop
    // below expects sample 100 for it: a stopped sample does not count as reaching a position.
    stream.stop(100).tempo(60).rampTempo(180).play(48000).tempo(120).jump(0.0).play(96000);
    // A position reached in the ramp is found there, the first time the host gets to it.
    for (const int64_t sample : {0, 1, 999, 24000, 47998})
    {
        const auto ppq = stream.stateAt(100 + sample).ppq;
        EXPECT_EQ(stream.firstSampleAt(ppq), 100 + sample);
        // A position just past a sample belongs to the next one, as the search rounds up. The list
        // ends at 47998 because 47999 is the ramp's last sample.
        EXPECT_EQ(stream.firstSampleAt(ppq + 1.0e-12), 100 + sample + 1);
    }
    // Beyond the ramp's end the second section at 120 bpm reaches it: 2.5 at sample 60000 in.
    EXPECT_EQ(stream.firstSampleAt(2.5), 100 + 48000 + 60000);
    // The last section ends at 96000 / 24000 = 4.0, but its last sample lies one step before that,
    // so the end itself is never reached.
    EXPECT_FALSE(stream.firstSampleAt(4.0).has_value());
    EXPECT_FALSE(stream.firstSampleAt(-0.5).has_value());
}

TEST(TransportStream, MeterAndBarStartReporting)
{
    struct Case
    {
        int numerator;
        int denominator;
        bool noBarStart;
        double barLength;
        double lastBarStart; // at ppq 7.5
    };
    // A bar lasts numerator x 4 / denominator quarter notes: 7/8 gives 3.5, and the last bar start
    // at or before 7.5 is 2 x 3.5 = 7. With the bar start withheld or a meter of 0/0, both values
    // are expected to be 0.
    const Case cases[] = {
        {4, 4, false, 4.0, 4.0}, {3, 4, false, 3.0, 6.0}, {6, 8, false, 3.0, 6.0},
        {7, 8, false, 3.5, 7.0}, {4, 4, true, 0.0, 0.0},  {0, 0, false, 0.0, 0.0},
    };
    for (const auto& c : cases)
    {
        TransportStream stream;
        stream.meter(c.numerator, c.denominator).noBarStart(c.noBarStart).jump(7.5).stop(100);
        const auto blocks = stream.fixedBlocks(100);
        ASSERT_EQ(blocks.size(), 1u);
        const auto& t = *blocks[0].transport;
        EXPECT_FALSE(t.playing);
        EXPECT_EQ(t.ppq, 7.5);
        EXPECT_EQ(t.barLength, c.barLength) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(t.lastBarStart, c.lastBarStart) << c.numerator << "/" << c.denominator;
    }
}

TEST(TransportStream, SampleTimeModes)
{
    const auto build = [](SampleTimeMode mode)
    {
        TransportStream stream;
        // Each mode runs the same script from an origin of 1000. The final section covers two and
        // a half loops of 12000 samples, so the timeline mode is tried across wraps as well as a
        // stop and a jump.
        stream.sampleTime(mode, 1000).play(24000).stop(2000).jump(4.0).play(24000).loop(5.0, 5.5).play(30000);
        return stream;
    };
    {
        const auto blocks = build(SampleTimeMode::present).fixedBlocks(2000);
        // This clock counts on through stops, jumps and wraps alike, unlike the timeline mode
        // below.
        for (const auto& b : blocks)
            EXPECT_EQ(b.transport->sampleTime, 1000 + b.firstSample);
    }
    {
        const auto blocks = build(SampleTimeMode::absent).fixedBlocks(2000);
        for (const auto& b : blocks)
            EXPECT_FALSE(b.transport->sampleTime);
    }
    {
        const auto blocks = build(SampleTimeMode::stuck).fixedBlocks(2000);
        for (const auto& b : blocks)
            EXPECT_EQ(b.transport->sampleTime, 1000);
    }
    {
        const auto stream = build(SampleTimeMode::timeline);
        const auto blocks = stream.fixedBlocks(2000);
        for (const auto& b : blocks)
        {
            const auto& t = *b.transport;
            ASSERT_TRUE(t.sampleTime);
            // At a constant 120 bpm the playhead in samples is ppq x 24000, through stops, jumps and wraps.
            EXPECT_NEAR(static_cast<double>(*t.sampleTime - 1000), t.ppq / qnPerSampleAt120, 1.0)
                << "block at " << b.firstSample;
        }
        // The stopped section keeps the playhead where playing left it; the jump moves it.
        EXPECT_EQ(blocks[12].transport->sampleTime, 1000 + 24000);
        // Block 12 starts at sample 24000, where the stop begins, and block 13 at 26000, where the
        // jump to 4.0 lands: 4 x 24000 = 96000.
        EXPECT_EQ(blocks[13].transport->sampleTime, 1000 + 96000);
    }
}

TEST(TransportStream, RepeatedAndMissingTransport)
{
    TransportStream stream;
    stream.play(3000).noTransport().play(1000).noTransport(false).offline().play(1000).repeatBlockAt(1500);
    const auto blocks = stream.fixedBlocks(1000);
    // The stream is 5000 samples long, and sample 1500 lies in the block from 1000 to 1999, which
    // is delivered twice. Later blocks therefore move up by one index: the one without transport
    // is 4 and the offline one is 5.
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_FALSE(blocks[1].repeated);
    EXPECT_TRUE(blocks[2].repeated);
    EXPECT_EQ(blocks[2].firstSample, blocks[1].firstSample);
    EXPECT_EQ(blocks[2].transport->ppq, blocks[1].transport->ppq);
    EXPECT_EQ(blocks[2].transport->sampleTime, blocks[1].transport->sampleTime);
    EXPECT_FALSE(blocks[4].transport);
    EXPECT_TRUE(blocks[5].transport);
    EXPECT_TRUE(blocks[5].offline);
    EXPECT_FALSE(blocks[4].offline);
}

} // namespace transport_stream_test
