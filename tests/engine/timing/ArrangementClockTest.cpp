#include "engine/timing/ArrangementClock.h"

#include "platform/ExactlyEqual.h"
#include "tests/support/TransportStream.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace arrangement_clock_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{
constexpr double qnPerSample = 120.0 / 60.0 / 48000.0; // 1/24000
constexpr int64_t samplesPerQn = 24000;

Arrangement arrangementOf(std::initializer_list<std::pair<double, int>> cues)
{
    Arrangement arrangement;
    for (const auto& [position, program] : cues)
        arrangement.cues[arrangement.count++] = ArrangementCue{position, program};
    return arrangement;
}

struct Event
{
    int64_t sample = 0; // absolute sample in the stream
    int program = 0;
    int channel = 0;
    double lead = 0.0;

    bool operator==(const Event& other) const
    {
        return sample == other.sample && program == other.program && channel == other.channel &&
               exactlyEqual(lead, other.lead);
    }
};

std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{sample " << e.sample << ", program " << e.program << ", channel " << e.channel << "}";
}

struct Settings
{
    int channel = 1;
    double lead = 1.0;
    bool allowZeroLead = false;
};

// Feeds every block to one clock and collects its events at their absolute samples.
std::vector<Event> play(ArrangementClock& clock, const Arrangement& arrangement, const std::vector<HostBlock>& blocks,
                        Settings settings = {})
{
    std::vector<Event> events;
    std::array<ScheduledMIDI, 256> out{};
    BlockFeed feed;
    for (const auto& block : blocks)
    {
        const auto count = clock.process(arrangement, feed(block.transport), settings.channel, settings.lead, out,
                                         settings.allowZeroLead);
        int previousOffset = 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            EXPECT_GE(out[i].sampleOffset, previousOffset) << "events ascend by offset";
            EXPECT_LT(out[i].sampleOffset, block.numSamples);
            previousOffset = out[i].sampleOffset;
            events.push_back({block.firstSample + out[i].sampleOffset, out[i].program, out[i].channel, out[i].lead});
        }
    }
    return events;
}

std::vector<Event> play(const Arrangement& arrangement, const std::vector<HostBlock>& blocks, Settings settings = {})
{
    ArrangementClock clock;
    return play(clock, arrangement, blocks, settings);
}

TransportBlock blockAt(double ppq, bool playing = true)
{
    auto block = steadyBlock(ppq);
    block.playing = playing;
    return block;
}
} // namespace

TEST(ArrangementClock, PrimesTheFirstCueOnceAtTheSongStart)
{
    // 4/4, lead 1, cues at 0 and 16: stopped at 0 primes once; playing from 0 does not repeat
    // the first cue; the second goes out at ppq 15.
    const auto arrangement = arrangementOf({{0.0, 4}, {16.0, 9}});
    TransportStream stream;
    stream.stop(4096).play(20 * samplesPerQn);
    ArrangementClock clock;
    const auto events = play(clock, arrangement, stream.fixedBlocks(512), {3, 1.0, false});
    const std::vector<Event> expected = {{0, 4, 3, 1.0}, {4096 + 15 * samplesPerQn, 9, 3, 1.0}};
    EXPECT_EQ(events, expected);
    ASSERT_TRUE(clock.primed);
    EXPECT_EQ(clock.primed->program, 4);
    EXPECT_EQ(clock.primed->channel, 3);
}

TEST(ArrangementClock, StoppedAtTheSongStartPrimesAgainAfterChanges)
{
    const auto arrangement = arrangementOf({{0.0, 4}, {16.0, 9}});
    const auto changed = arrangementOf({{0.0, 5}, {16.0, 9}});
    const auto later = arrangementOf({{0.5, 4}, {16.0, 9}});
    ArrangementClock clock;
    BlockFeed feed;
    std::array<ScheduledMIDI, 4> out{};
    const auto stopped = std::optional<TransportBlock>(blockAt(0.0, false));

    struct Step
    {
        const char* name;
        const Arrangement& arrangement;
        std::optional<TransportBlock> transport;
        int channel;
        std::size_t count;
        int program;
    };
    const Step steps[] = {
        {"first stopped block", arrangement, stopped, 1, 1, 4},
        {"still stopped", arrangement, stopped, 1, 0, 0},
        {"tiny offset from 0 is the start", arrangement, blockAt(0.5e-6, false), 1, 0, 0},
        {"the lead is not compared", arrangement, stopped, 1, 0, 0},
        {"the channel changed", arrangement, stopped, 2, 1, 4},
        {"the first cue's program changed", changed, stopped, 2, 1, 5},
        {"stopped elsewhere", changed, blockAt(8.0, false), 2, 0, 0},
        {"back at the start, primed was cleared", changed, stopped, 2, 1, 5},
        {"first cue not at 0", later, stopped, 2, 0, 0},
        {"first cue at 0 again", changed, stopped, 2, 1, 5},
        {"played a block", changed, blockAt(0.0), 2, 0, 0},
        {"stopped there after playing", changed, stopped, 2, 1, 5},
        {"and stays primed", changed, stopped, 2, 0, 0},
    };
    double lead = 1.0;
    for (const auto& step : steps)
    {
        const auto count = clock.process(step.arrangement, feed(step.transport), step.channel, lead, out, false);
        lead += 0.25; // a changing lead never causes priming by itself
        ASSERT_EQ(count, step.count) << step.name;
        if (count == 1)
        {
            EXPECT_EQ(out[0].program, step.program) << step.name;
            EXPECT_EQ(out[0].channel, step.channel) << step.name;
            EXPECT_EQ(out[0].sampleOffset, 0) << step.name;
        }
    }
}

TEST(ArrangementClock, StartsOfPlaybackAndZeroLead)
{
    struct Case
    {
        const char* name;
        double startPpq;
        std::vector<std::pair<double, int>> cues;
        Settings settings;
        std::vector<std::pair<double, int>> sends; // (ppq of the emitted sample, program)
    };
    const std::vector<Case> cases = {
        // The first cue's send moment -0.5 lies before the song start: skipped, and no priming.
        {"first cue at 0.5", 0.0, {{0.5, 1}, {8.0, 2}}, {}, {{7.0, 2}}},
        // Started from 0 without having been primed: the first cue at the first sample.
        {"unprimed start at 0", 0.0, {{0.0, 1}, {8.0, 2}}, {}, {{0.0, 1}, {7.0, 2}}},
        // A send moment equal to the start of a block that does not continue is not sent.
        {"start at a send moment", 15.0, {{16.0, 1}, {20.0, 2}}, {}, {{19.0, 2}}},
        {"zero lead at the start", 15.0, {{15.0, 1}, {20.0, 2}}, {1, 0.0, true}, {{15.0, 1}, {20.0, 2}}},
        // In zero-lead mode the first cue at 0 is sent once, by the priming.
        {"zero lead from the song start", 0.0, {{0.0, 1}, {4.0, 2}}, {1, 0.0, true}, {{0.0, 1}, {4.0, 2}}},
        {"start between cues", 2.2, {{0.0, 1}, {4.0, 2}, {8.0, 3}}, {}, {{3.0, 2}, {7.0, 3}}},
        {"start after a send moment", 3.1, {{0.0, 1}, {4.0, 2}, {8.0, 3}}, {}, {{7.0, 3}}},
    };
    for (const auto& c : cases)
    {
        TransportStream stream;
        stream.jump(c.startPpq).play(8 * samplesPerQn);
        Arrangement arrangement;
        for (const auto& [position, program] : c.cues)
            arrangement.cues[arrangement.count++] = ArrangementCue{position, program};
        const auto events = play(arrangement, stream.fixedBlocks(512), c.settings);
        std::vector<std::pair<double, int>> sends;
        for (const auto& e : events)
            sends.emplace_back(c.startPpq + static_cast<double>(e.sample) * qnPerSample, e.program);
        ASSERT_EQ(sends.size(), c.sends.size()) << c.name;
        for (std::size_t i = 0; i < sends.size(); ++i)
        {
            EXPECT_NEAR(sends[i].first, c.sends[i].first, 1.0e-9) << c.name << " event " << i;
            EXPECT_EQ(sends[i].second, c.sends[i].second) << c.name << " event " << i;
        }
    }
}

TEST(ArrangementClock, PlayingThroughTheSongStartDoesNotPrime)
{
    // A pre-roll from -0.5 reaches ppq 0 exactly at a block boundary; that block continues the
    // one before, so it is no start of playback and sends no priming.
    const auto arrangement = arrangementOf({{0.0, 1}, {2.0, 2}});
    TransportStream stream;
    stream.jump(-0.5).play(samplesPerQn);
    const auto blocks = stream.fixedBlocks(500);
    ASSERT_EQ(blocks[24].transport->ppq, 0.0);
    EXPECT_TRUE(play(arrangement, blocks).empty());
}

TEST(ArrangementClock, ALeadShorterThanASampleStillComesBeforeTheCue)
{
    // Lead 1e-5 quarter notes is a quarter of a sample: a cue just after a sample is sent on
    // that sample; a cue exactly on a sample would be sent on the cue itself and is skipped.
    const auto arrangement = arrangementOf({{1.0, 1}, {2.0 + 0.1 * qnPerSample, 2}});
    TransportStream stream;
    stream.play(3 * samplesPerQn);
    const std::vector<Event> expected = {{2 * samplesPerQn, 2, 1, 1.0e-5}};
    EXPECT_EQ(play(arrangement, stream.fixedBlocks(512), {1, 1.0e-5, false}), expected);
}

TEST(ArrangementClock, UnusableCallsForgetTheState)
{
    const auto arrangement = arrangementOf({{0.0, 4}, {16.0, 9}});
    struct Case
    {
        const char* name;
        std::function<void(std::optional<TransportBlock>&, int&, double&, bool&)> spoil;
    };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"no transport", [](auto& t, int&, double&, bool&) { t.reset(); }},
        {"ppq not finite", [=](auto& t, int&, double&, bool&) { t->ppq = nan; }},
        {"tempo 0", [](auto& t, int&, double&, bool&) { t->tempo = 0.0; }},
        {"tempo infinite", [=](auto& t, int&, double&, bool&) { t->tempo = inf; }},
        {"sample rate 0", [](auto& t, int&, double&, bool&) { t->sampleRate = 0.0; }},
        {"no samples", [](auto& t, int&, double&, bool&) { t->numSamples = 0; }},
        {"tempo too small for a sample", [](auto& t, int&, double&, bool&) { t->tempo = 1.0e-320; }},
        {"looping without points", [](auto& t, int&, double&, bool&) { t->looping = true; }},
        {"empty loop range",
         [](auto& t, int&, double&, bool&)
         {
             t->looping = true;
             t->loop = LoopRange{8.0, 8.0};
         }},
        {"loop end infinite",
         [=](auto& t, int&, double&, bool&)
         {
             t->looping = true;
             t->loop = LoopRange{0.0, inf};
         }},
        {"channel 0", [](auto&, int& channel, double&, bool&) { channel = 0; }},
        {"channel 17", [](auto&, int& channel, double&, bool&) { channel = 17; }},
        {"lead not finite", [=](auto&, int&, double& lead, bool&) { lead = nan; }},
        {"lead negative", [](auto&, int&, double& lead, bool&) { lead = -0.25; }},
        {"lead 0 on a built-in profile", [](auto&, int&, double& lead, bool&) { lead = 0.0; }},
        {"negative lead even with zero lead allowed",
         [](auto&, int&, double& lead, bool& allowZero)
         {
             lead = -0.25;
             allowZero = true;
         }},
    };
    for (const auto& c : cases)
    {
        ArrangementClock clock;
        BlockFeed feed;
        std::array<ScheduledMIDI, 8> out{};
        ASSERT_EQ(clock.process(arrangement, feed(blockAt(0.0, false)), 1, 1.0, out, false), 1u) << c.name;
        ASSERT_EQ(clock.process(arrangement, feed(blockAt(0.0)), 1, 1.0, out, false), 0u) << c.name;
        ASSERT_TRUE(clock.playing && clock.primed) << c.name;

        std::optional<TransportBlock> transport = blockAt(512 * qnPerSample);
        int channel = 1;
        double lead = 1.0;
        bool allowZero = false;
        c.spoil(transport, channel, lead, allowZero);
        EXPECT_EQ(clock.process(arrangement, feed(transport), channel, lead, out, allowZero), 0u) << c.name;
        EXPECT_FALSE(clock.playing) << c.name;
        EXPECT_FALSE(clock.primed) << c.name;
    }
}

TEST(ArrangementClock, RepeatedBlocksGetNoSecondEvent)
{
    // The send moment of the cue at 2 (ppq 1.0, sample 24000) lies in the block that repeats.
    const auto arrangement = arrangementOf({{2.0, 7}, {3.0, 8}});
    for (const auto mode : {SampleTimeMode::present, SampleTimeMode::absent, SampleTimeMode::timeline})
    {
        TransportStream stream;
        stream.sampleTime(mode).play(3 * samplesPerQn).repeatBlockAt(24000).repeatBlockAt(48000);
        const auto blocks = stream.fixedBlocks(512);
        const std::vector<Event> expected = {{24000, 7, 1, 1.0}, {48000, 8, 1, 1.0}};
        EXPECT_EQ(play(arrangement, blocks), expected);
    }
}

TEST(ArrangementClock, SendMomentBetweenTwoBlocksIsNotLost)
{
    // Send moments just after the last sample of a block fall on the next block's first sample;
    // one exactly on a sample goes out there, once.
    const auto arrangement = arrangementOf({
        {1.0 + 511.5 * qnPerSample, 1},
        {1.0 + 1024 * qnPerSample, 2},
        {1.0 + 1535.9999 * qnPerSample, 3},
        {1.0 + 2047.0000001 * qnPerSample, 4},
    });
    TransportStream stream;
    stream.play(samplesPerQn * 2);
    const std::vector<Event> expected = {{512, 1, 1, 1.0}, {1024, 2, 1, 1.0}, {1536, 3, 1, 1.0}, {2047, 4, 1, 1.0}};
    for (const auto size : {512, 511, 1, 4096})
        EXPECT_EQ(play(arrangement, stream.fixedBlocks(size)), expected) << "blocks of " << size;
}

TEST(ArrangementClock, LoopsSendOnlyCuesInsideTheLoop)
{
    // Looping 16..32, lead 1: the cue at 16 (send moment 15, before the loop start) is not sent;
    // the cue at 24 goes out at 23 on every pass; a cue at 32 is at the loop end and never sent.
    const auto arrangement = arrangementOf({{0.0, 1}, {16.0, 2}, {24.0, 3}, {31.5, 4}, {32.0, 5}});
    TransportStream stream;
    stream.jump(16.0).loop(16, 32).play(3 * 16 * samplesPerQn);
    for (const auto size : {512, 300})
    {
        std::vector<Event> expected;
        for (int pass = 0; pass < 3; ++pass)
        {
            expected.push_back({pass * 16 * samplesPerQn + 7 * samplesPerQn, 3, 1, 1.0});
            expected.push_back({pass * 16 * samplesPerQn + 14 * samplesPerQn + samplesPerQn / 2, 4, 1, 1.0});
        }
        EXPECT_EQ(play(arrangement, stream.fixedBlocks(size)), expected) << "blocks of " << size;
    }
}

TEST(ArrangementClock, LoopFromTheSongStartResendsTheFirstCueOnlyWhenNotPrimed)
{
    // 0..8 quarter notes is exactly 192000 samples, so each wrap lands on ppq 0.
    const auto arrangement = arrangementOf({{0.0, 1}, {4.0, 2}});
    const int64_t pass = 8 * samplesPerQn;
    {
        TransportStream stream;
        stream.loop(0, 8).stop(1024).play(3 * pass);
        std::vector<Event> expected = {{0, 1, 1, 1.0}};
        for (int k = 0; k < 3; ++k)
            expected.push_back({1024 + k * pass + 3 * samplesPerQn, 2, 1, 1.0});
        EXPECT_EQ(play(arrangement, stream.fixedBlocks(512)), expected) << "primed while stopped";
    }
    {
        // Started straight into playback: nothing was primed, so every pass starts with the first cue.
        TransportStream stream;
        stream.loop(0, 8).play(3 * pass);
        std::vector<Event> expected;
        for (int k = 0; k < 3; ++k)
        {
            expected.push_back({k * pass, 1, 1, 1.0});
            expected.push_back({k * pass + 3 * samplesPerQn, 2, 1, 1.0});
        }
        EXPECT_EQ(play(arrangement, stream.fixedBlocks(512)), expected) << "never primed";
    }
    {
        // A loop that starts after the song start allows no priming at ppq 0.
        TransportStream stream;
        stream.loop(2, 8).stop(1024);
        EXPECT_TRUE(play(arrangement, stream.fixedBlocks(512)).empty());
    }
}

TEST(ArrangementClock, JumpsBackToTheSongStartWhilePlaying)
{
    const auto arrangement = arrangementOf({{0.0, 1}, {4.0, 2}});
    {
        TransportStream stream;
        stream.stop(512).play(2 * samplesPerQn).jump(0.0).play(2 * samplesPerQn);
        const std::vector<Event> expected = {{0, 1, 1, 1.0}};
        EXPECT_EQ(play(arrangement, stream.fixedBlocks(512)), expected) << "primed with the same program";
    }
    {
        TransportStream stream;
        stream.jump(1.0).play(2 * samplesPerQn).jump(0.0).play(4 * samplesPerQn);
        const std::vector<Event> expected = {{2 * samplesPerQn, 1, 1, 1.0}, {5 * samplesPerQn, 2, 1, 1.0}};
        EXPECT_EQ(play(arrangement, stream.fixedBlocks(512)), expected) << "never primed";
    }
}

TEST(ArrangementClock, OutputSpanLimitsTheEvents)
{
    // Ten send moments inside the first 512 samples; a span of four takes the first four.
    Arrangement arrangement;
    for (int i = 0; i < 10; ++i)
        arrangement.cues[arrangement.count++] = ArrangementCue{1.0 + (10 + 40 * i) * qnPerSample, i};
    ArrangementClock clock;
    BlockFeed feed;
    std::array<ScheduledMIDI, 4> four{};
    const auto block = std::optional<TransportBlock>(blockAt(0.0));
    ASSERT_EQ(clock.process(arrangement, feed(block), 1, 1.0, four, false), 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(four[i].program, static_cast<int>(i));
        EXPECT_EQ(four[i].sampleOffset, 10 + 40 * static_cast<int>(i));
    }

    // A span of size 0 emits nothing but still takes the block as the previous one.
    ArrangementClock empty;
    BlockFeed emptyFeed;
    EXPECT_EQ(empty.process(arrangement, emptyFeed(block), 1, 1.0, std::span<ScheduledMIDI>{}, false), 0u);
    ASSERT_TRUE(empty.playing);
    std::array<ScheduledMIDI, 16> many{};
    EXPECT_EQ(empty.process(arrangement, emptyFeed(blockAt(512 * qnPerSample)), 1, 1.0, many, false), 0u)
        << "the next block continues, so the first block's send moments are gone";

    // Nor does it prime while stopped.
    const auto primedArrangement = arrangementOf({{0.0, 1}});
    ArrangementClock stopped;
    BlockFeed stoppedFeed;
    EXPECT_EQ(
        stopped.process(primedArrangement, stoppedFeed(blockAt(0.0, false)), 1, 1.0, std::span<ScheduledMIDI>{}, false),
        0u);
    EXPECT_FALSE(stopped.primed);
}

TEST(ArrangementClock, ContinuityNeedsTheSampleTimeAndThePositionToFollow)
{
    // A send moment exactly at the second block's first sample goes out at its offset 0 only
    // when that block continues the first; a block that does not continue skips it.
    const auto arrangement = arrangementOf({{1.25, 3}});
    struct Case
    {
        const char* name;
        std::optional<int64_t> first;
        std::optional<int64_t> second;
        double gap; // second ppq minus the position the first block predicts
        bool continues;
    };
    constexpr auto max = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {"sample time follows", 100, 612, 0.0, true},
        {"sample time follows, position does not", 100, 612, 0.01, false},
        {"sample time jumps", 100, 700, 0.0, false},
        {"sum overflows", max - 10, std::numeric_limits<int64_t>::min() + 501, 0.0, false},
        {"no sample times, position follows", std::nullopt, std::nullopt, 0.0, true},
        // The tolerance is max(4 samples, 0.001 quarter notes); at 120 bpm four samples are less.
        {"one sample time, position near", 100, std::nullopt, 0.0009, true},
        {"position beyond the tolerance", std::nullopt, 612, 0.0011, false},
    };
    for (const auto& c : cases)
    {
        ArrangementClock clock;
        BlockFeed feed;
        std::array<ScheduledMIDI, 4> out{};
        auto first = blockAt(0.25 - 512 * qnPerSample - c.gap);
        first.sampleTime = c.first;
        auto second = blockAt(0.25);
        second.sampleTime = c.second;
        EXPECT_EQ(clock.process(arrangement, feed(first), 1, 1.0, out, false), 0u) << c.name;
        EXPECT_EQ(clock.process(arrangement, feed(second), 1, 1.0, out, false), c.continues ? 1u : 0u) << c.name;
    }

    // A block that does not move forward never continues, even with a following sample time.
    ArrangementClock clock;
    BlockFeed feed;
    std::array<ScheduledMIDI, 4> out{};
    auto first = blockAt(0.25);
    first.sampleTime = 100;
    auto second = blockAt(0.25);
    second.sampleTime = 612;
    EXPECT_EQ(clock.process(arrangement, feed(first), 1, 1.0, out, false), 0u);
    EXPECT_EQ(clock.process(arrangement, feed(second), 1, 1.0, out, false), 0u);
}

} // namespace arrangement_clock_test
