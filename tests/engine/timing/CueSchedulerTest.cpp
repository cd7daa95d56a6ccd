#include "engine/timing/CueScheduler.h"

#include "tests/support/TransportStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace cue_scheduler_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{
constexpr double qnPerSample = 120.0 / 60.0 / 48000.0; // 1/24000

struct Sent
{
    std::size_t block = 0;
    int64_t sample = 0; // absolute sample in the stream
    double ppq = 0.0;   // host position of that sample
    ScheduledMIDI midi;
};

struct Run
{
    std::vector<Sent> sent;
    std::vector<CueStatus> statuses; // after every block
    CueScheduler scheduler;
};

// Feeds the blocks to one scheduler, with the given requests taken in the given blocks.
Run run(const std::vector<HostBlock>& blocks, const std::vector<std::pair<std::size_t, Cue>>& requests)
{
    Run result;
    BlockFeed feed;
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        std::optional<Cue> request;
        for (const auto& [index, cue] : requests)
            if (index == i)
                request = cue;
        const auto& block = blocks[i];
        if (const auto event = result.scheduler.process(feed(block.transport), request))
        {
            EXPECT_GE(event->sampleOffset, 0);
            EXPECT_LT(event->sampleOffset, block.numSamples);
            result.sent.push_back({i, block.firstSample + event->sampleOffset,
                                   block.transport->ppq + event->sampleOffset * qnPerSample, *event});
        }
        result.statuses.push_back(result.scheduler.status);
    }
    return result;
}

TransportBlock playingAt(double ppq, std::optional<int64_t> sampleTime = std::nullopt)
{
    return steadyBlock(ppq, 512, sampleTime);
}
} // namespace

TEST(CueScheduler, WaitsForTheBarAndSendsAtTheExactSample)
{
    // 4/4 at 120 bpm, 48 kHz, 512-sample blocks from ppq 2.0: target 4.0, send moment 3.0,
    // 24000 samples away: block 46 at offset 24000 - 46 x 512 = 448.
    TransportStream stream;
    stream.jump(2.0).play(48000);
    const auto result = run(stream.fixedBlocks(512), {{0, Cue{3, 21, 1.0}}});
    ASSERT_EQ(result.sent.size(), 1u);
    EXPECT_EQ(result.sent[0].block, 46u);
    EXPECT_EQ(result.sent[0].midi.sampleOffset, 448);
    EXPECT_EQ(result.sent[0].midi.channel, 3);
    EXPECT_EQ(result.sent[0].midi.program, 21);
    EXPECT_EQ(result.sent[0].midi.lead, 1.0);
    for (std::size_t i = 0; i < 46; ++i)
        EXPECT_EQ(result.statuses[i], CueStatus::queuedForBar) << "block " << i;
    for (std::size_t i = 46; i < result.statuses.size(); ++i)
        EXPECT_EQ(result.statuses[i], CueStatus::sentToHost) << "block " << i;
    EXPECT_FALSE(result.scheduler.pending);
    EXPECT_FALSE(result.scheduler.target);
}

TEST(CueScheduler, ChoosesTheNextBarWhoseSendMomentIsAhead)
{
    struct Case
    {
        int numerator;
        double requestPpq;
        double lead;
        double sendPpq;
    };
    const Case cases[] = {
        {4, 2.0, 1.0, 3.0},   {4, 3.5, 1.0, 7.0}, // the send moment 3.0 has passed: target 8.0
        {4, 3.0, 1.0, 3.0},                       // the send moment is the block's first sample: offset 0
        {4, 0.0, 0.0, 4.0},                       // at a bar start, the next bar
        {4, 4.0, 0.0, 8.0},                       // likewise, inside a later bar
        {4, 2.0, 3.99, 4.01},                     // a lead just short of the bar
        {3, 1.0, 0.5, 2.5},   {3, 2.9, 0.5, 5.5},
    };
    for (const auto& c : cases)
    {
        TransportStream stream;
        stream.meter(c.numerator, 4).jump(c.requestPpq).play(48000 * 4);
        const auto result = run(stream.fixedBlocks(512), {{0, Cue{1, 5, c.lead}}});
        const auto label = std::to_string(c.numerator) + "/4 at " + std::to_string(c.requestPpq);
        ASSERT_EQ(result.sent.size(), 1u) << label;
        EXPECT_NEAR(result.sent[0].ppq, c.sendPpq, qnPerSample) << label;
        // The event is the first sample at or after the send moment.
        EXPECT_EQ(result.sent[0].sample, std::llround(std::ceil((c.sendPpq - c.requestPpq) / qnPerSample - 1e-6)))
            << label;
    }
}

TEST(CueScheduler, ASendMomentARoundingErrorBehindIsNotPassed)
{
    // The host reports the send moment 3.0 with a rounding error; it is still this block's first
    // sample, not a reason to wait for the next bar.
    CueScheduler scheduler;
    BlockFeed feed;
    const auto event = scheduler.process(feed(playingAt(3.0 + 1.0e-12)), Cue{1, 5, 1.0});
    ASSERT_TRUE(event);
    EXPECT_EQ(event->sampleOffset, 0);
}

TEST(CueScheduler, RefusesInvalidRequestsAndLeadsOfABarOrMore)
{
    struct Case
    {
        Cue cue;
        bool sent;
    };
    const Case cases[] = {
        {{0, 1, 1.0}, false},
        {{17, 1, 1.0}, false},
        {{1, -1, 1.0}, false},
        {{1, 128, 1.0}, false},
        {{1, 1, -0.5}, false},
        {{1, 1, std::numeric_limits<double>::quiet_NaN()}, false},
        {{1, 1, std::numeric_limits<double>::infinity()}, false},
        {{1, 1, 4.0}, false}, // lead equals the bar
        {{1, 1, 5.0}, false},
        {{1, 1, 3.99}, true},
        {{16, 127, 0.0}, true},
    };
    for (const auto& c : cases)
    {
        TransportStream stream;
        stream.play(48000 * 3);
        // A valid cue waits first; an invalid request drops it.
        const auto result = run(stream.fixedBlocks(512), {{0, Cue{2, 9, 1.0}}, {1, c.cue}});
        const auto label = "channel " + std::to_string(c.cue.channel) + " program " + std::to_string(c.cue.program) +
                           " lead " + std::to_string(c.cue.lead);
        if (c.sent)
        {
            ASSERT_EQ(result.sent.size(), 1u) << label;
            EXPECT_EQ(result.sent[0].midi.program, c.cue.program) << label;
        }
        else
        {
            EXPECT_TRUE(result.sent.empty()) << label;
            EXPECT_EQ(result.statuses[1], CueStatus::leadTooLong) << label;
            EXPECT_EQ(result.statuses.back(), CueStatus::leadTooLong) << label;
            EXPECT_FALSE(result.scheduler.pending) << label;
        }
    }
}

TEST(CueScheduler, ANewRequestReplacesTheWaitingCueAndItsTarget)
{
    TransportStream stream;
    stream.jump(2.0).play(48000 * 4);
    // Requested at ppq 2.0 (target 4.0); replaced at block 35, ppq 2.0 + 35 x 512 / 24000 = 2.7467,
    // before the send moment 3.0, by a cue with lead 2 whose send moment 2.0 has passed: target 8.
    const auto result = run(stream.fixedBlocks(512), {{0, Cue{1, 5, 1.0}}, {35, Cue{1, 6, 2.0}}});
    ASSERT_EQ(result.sent.size(), 1u);
    EXPECT_EQ(result.sent[0].midi.program, 6);
    EXPECT_NEAR(result.sent[0].ppq, 6.0, qnPerSample);
}

TEST(CueScheduler, WaitsWhileStoppedAndSchedulesFromTheFirstPlayingBlock)
{
    TransportStream stream;
    stream.jump(1.0).stop(4096).play(48000 * 2);
    const auto result = run(stream.fixedBlocks(512), {{2, Cue{1, 7, 1.0}}});
    for (std::size_t i = 2; i < 8; ++i)
        EXPECT_EQ(result.statuses[i], CueStatus::waitingForPlayback) << "block " << i;
    EXPECT_EQ(result.statuses[8], CueStatus::queuedForBar);
    ASSERT_EQ(result.sent.size(), 1u);
    EXPECT_EQ(result.sent[0].sample, 4096 + 48000);
}

TEST(CueScheduler, TransportChangesCancelAWaitingCue)
{
    struct Case
    {
        const char* name;
        std::function<void(TransportStream&)> change; // applied after 8192 samples of playing
        CueStatus status;
    };
    const std::vector<Case> cases = {
        {"stop", [](TransportStream& s) { s.stop(4096); }, CueStatus::canceledByTransport},
        {"loop", [](TransportStream& s) { s.loop(0, 16); }, CueStatus::canceledByTransport},
        {"meter change", [](TransportStream& s) { s.meter(3, 4); }, CueStatus::canceledByTransport},
        // The target bar 4.0 stays on a 2/4 grid; the meter change alone cancels.
        {"meter change on the grid", [](TransportStream& s) { s.meter(2, 4); }, CueStatus::canceledByTransport},
        {"jump back", [](TransportStream& s) { s.jump(0.5); }, CueStatus::canceledByTransport},
        {"jump ahead", [](TransportStream& s) { s.jump(2.5); }, CueStatus::canceledByTransport},
        {"position lost", [](TransportStream& s) { s.noTransport(); }, CueStatus::canceledByTransport},
        {"bar start lost", [](TransportStream& s) { s.noBarStart(); }, CueStatus::canceledByTransport},
        {"tempo change", [](TransportStream& s) { s.tempo(90); }, CueStatus::queuedForBar},
    };
    for (const auto mode : {SampleTimeMode::timeline, SampleTimeMode::absent})
    {
        for (const auto& c : cases)
        {
            TransportStream stream;
            stream.sampleTime(mode).jump(1.0).play(8192);
            c.change(stream);
            stream.play(2048);
            const auto blocks = stream.fixedBlocks(512);
            const auto result = run(blocks, {{0, Cue{1, 3, 1.0}}});
            const auto label =
                std::string(c.name) + (mode == SampleTimeMode::absent ? " without" : " with") + " sample time";
            EXPECT_TRUE(result.sent.empty()) << label;
            EXPECT_EQ(result.statuses[15], CueStatus::queuedForBar) << label;
            EXPECT_EQ(result.statuses[16], c.status) << label;
            EXPECT_EQ(result.statuses.back(), c.status) << label;
        }
    }
}

TEST(CueScheduler, LoopingHostRefusesANewRequest)
{
    TransportStream stream;
    stream.loop(0, 16).play(4096);
    const auto result = run(stream.fixedBlocks(512), {{3, Cue{1, 3, 1.0}}});
    EXPECT_EQ(result.statuses[3], CueStatus::loopingActive);
    EXPECT_EQ(result.statuses.back(), CueStatus::loopingActive);
    EXPECT_FALSE(result.scheduler.pending);
}

TEST(CueScheduler, KeepsTheCueUntilTheHostGivesBarTiming)
{
    TransportStream stream;
    stream.meter(0, 0).jump(1.0).play(4096).meter(4, 4).play(48000 * 2);
    const auto result = run(stream.fixedBlocks(512), {{1, Cue{1, 3, 1.0}}});
    for (std::size_t i = 1; i < 8; ++i)
        EXPECT_EQ(result.statuses[i], CueStatus::waitingForHostTiming) << "block " << i;
    ASSERT_EQ(result.sent.size(), 1u);
    // Scheduled from the first block with a meter, at ppq 1.0 + 4096 / 24000: send at 3.0.
    EXPECT_EQ(result.sent[0].sample, 48000);

    CueScheduler absent;

    BlockFeed absentFeed;
    EXPECT_FALSE(absent.process(absentFeed(std::nullopt), Cue{1, 3, 1.0}));
    EXPECT_EQ(absent.status, CueStatus::waitingForHostTiming);
    EXPECT_TRUE(absent.pending);
}

TEST(CueScheduler, CancelsATargetThatLeavesTheBarGrid)
{
    // The host moves its bar grid by a beat without a jump in position.
    CueScheduler scheduler;
    BlockFeed feed;
    auto block = playingAt(2.0, 0);
    EXPECT_FALSE(scheduler.process(feed(block), Cue{1, 3, 1.0}));
    EXPECT_EQ(scheduler.status, CueStatus::queuedForBar);
    auto shifted = playingAt(2.0 + 512 * qnPerSample, 512);
    shifted.lastBarStart = 1.0;
    EXPECT_FALSE(scheduler.process(feed(shifted), std::nullopt));
    EXPECT_EQ(scheduler.status, CueStatus::canceledByTransport);
    EXPECT_FALSE(scheduler.pending);
    EXPECT_FALSE(scheduler.target);
}

TEST(CueScheduler, ContinuityNeedsTheSampleTimeAndThePositionToFollow)
{
    struct Case
    {
        const char* name;
        std::optional<int64_t> first;
        std::optional<int64_t> second;
        double secondPpq;
        CueStatus status;
    };
    const auto follows = 2.0 + 512 * qnPerSample;
    constexpr auto max = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {"sample time follows", 1000, 1512, follows, CueStatus::queuedForBar},
        // A break in either the sample time or the position is a jump.
        {"sample time jumps", 1000, 5000, follows, CueStatus::canceledByTransport},
        {"position jumps, sample time follows", 1000, 1512, 2.5, CueStatus::canceledByTransport},
        // max - 100 + 512 would wrap to min + 411; the overflowing sum must not match it.
        {"sum overflows", max - 100, std::numeric_limits<int64_t>::min() + 411, follows,
         CueStatus::canceledByTransport},
        {"only one has a sample time", 1000, std::nullopt, follows, CueStatus::queuedForBar},
        {"only one, position jumps", std::nullopt, 1512, 2.5, CueStatus::canceledByTransport},
        // The tolerance is max(4 samples, 0.001 quarter notes); at 120 bpm four samples are less.
        {"within the tolerance", std::nullopt, std::nullopt, follows + 0.0009, CueStatus::queuedForBar},
        {"beyond the tolerance", std::nullopt, std::nullopt, follows + 0.0011, CueStatus::canceledByTransport},
    };
    for (const auto& c : cases)
    {
        CueScheduler scheduler;
        BlockFeed feed;
        scheduler.process(feed(playingAt(2.0, c.first)), Cue{1, 3, 1.0});
        scheduler.process(feed(playingAt(c.secondPpq, c.second)), std::nullopt);
        EXPECT_EQ(scheduler.status, c.status) << c.name;
    }
}

} // namespace cue_scheduler_test
