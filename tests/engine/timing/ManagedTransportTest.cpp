#include "engine/timing/ManagedTransport.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/TempoRamps.h"
#include "tests/support/TransportStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestrova::tamberlin::test::managed_transport_test
{
namespace
{
// One block's inputs of the transport, built with the defaults most tests share (active, starting
// at position 0, never stopping, on channel 1 with a lead of one quarter note), so a test names
// only what it varies.
struct TransportInputs
{
    const Arrangement& arrangement;
    bool active = true;
    double startPosition = 0.0;
    double stopPosition = -1.0;
    int channel = 1;
    double lead = 1.0;

    TransportInputs& withActive(bool value)
    {
        active = value;
        return *this;
    }
    TransportInputs& startingAt(double value)
    {
        startPosition = value;
        return *this;
    }
    TransportInputs& stoppingAt(double value)
    {
        stopPosition = value;
        return *this;
    }
    TransportInputs& withChannel(int value)
    {
        channel = value;
        return *this;
    }
    TransportInputs& withLead(double value)
    {
        lead = value;
        return *this;
    }
    ManagedTransport::Inputs on(const BlockContext& block) const
    {
        return {.active = active,
                .startPosition = startPosition,
                .stopPosition = stopPosition,
                .arrangement = arrangement,
                .block = block,
                .channel = channel,
                .lead = lead};
    }
};

struct Timed
{
    int64_t sample = 0;
    int kind = midiClock;
    int value = 0;
};

struct Settings
{
    double start = 0.0;
    double stop = -1.0;
    Arrangement arrangement;
    int channel = 1;
    double lead = 1.0;
};

Arrangement cues(std::initializer_list<ArrangementCue> list)
{
    Arrangement arrangement;
    for (const auto& cue : list)
        arrangement.cues[arrangement.count++] = cue;
    return arrangement;
}

// Runs the transport over a host stream and returns every event at its sample in the stream.
// Every block's events must lie inside the block and be ordered by (offset, kind).
std::vector<Timed> run(ManagedTransport& clock, const std::vector<HostBlock>& blocks, const Settings& settings)
{
    std::vector<Timed> result;
    std::vector<TransportMIDI> out(4096);
    BlockFeed feed;
    for (const auto& block : blocks)
    {
        const auto count = clock.process(TransportInputs{settings.arrangement}
                                             .startingAt(settings.start)
                                             .stoppingAt(settings.stop)
                                             .withChannel(settings.channel)
                                             .withLead(settings.lead)
                                             .on(feed(block.transport)),
                                         out);
        for (std::size_t i = 0; i < count; ++i)
        {
            EXPECT_GE(out[i].offset, 0);
            EXPECT_LT(out[i].offset, block.numSamples);
            if (i > 0)
            {
                EXPECT_TRUE(out[i - 1].offset < out[i].offset ||
                            (out[i - 1].offset == out[i].offset && out[i - 1].kind <= out[i].kind))
                    << "events out of order in the block at sample " << block.firstSample;
            }
            result.push_back({block.firstSample + out[i].offset, out[i].kind, out[i].value});
        }
    }
    return result;
}

std::vector<Timed> ofKind(const std::vector<Timed>& events, int kind)
{
    std::vector<Timed> result;
    for (const auto& event : events)
        if (event.kind == kind)
            result.push_back(event);
    return result;
}

TransportBlock playingBlock(double ppq, int numSamples, int64_t sampleTime, double tempo = 120.0)
{
    return steadyBlock(ppq, numSamples, sampleTime, tempo);
}

struct SteadyCase
{
    double tempo;
    double sampleRate;
    uint32_t seed;
};

void PrintTo(const SteadyCase& c, std::ostream* os)
{
    *os << c.tempo << " bpm at " << c.sampleRate << " Hz, blocks of seed " << c.seed;
}

class ManagedTransportSteadyClock : public ::testing::TestWithParam<SteadyCase>
{
};

TEST_P(ManagedTransportSteadyClock, SendsTwentyFourClocksPerQuarterNoteOverSixtyFourBars)
{
    const auto [tempo, sampleRate, seed] = GetParam();
    const auto samplesPerQuarter = sampleRate * 60.0 / tempo;
    const auto playSamples = static_cast<int64_t>(std::llround(256.0 * samplesPerQuarter));
    const int64_t lead = 3000;

    TransportStream stream(sampleRate);
    stream.tempo(tempo).stop(lead).play(playSamples).stop(5000);
    ManagedTransport clock;
    BlockFeed feed;
    const auto events = run(clock, stream.randomBlocks(seed, 1, 4096), Settings{});

    const auto travelled = stream.position();
    const auto clocks = ofKind(events, midiClock);
    const auto expected = static_cast<std::size_t>(std::ceil(travelled * 24.0 - 1.0e-9));
    if (std::abs(samplesPerQuarter - std::round(samplesPerQuarter)) < 1.0e-9)
    {
        EXPECT_EQ(expected, 6144u);
    }
    ASSERT_EQ(clocks.size(), expected);

    // Tick k sits on the first sample at or after k / 24 quarter notes; a tick that falls between
    // a block's last sample and its end goes out on that last sample.
    const auto samplesPerTick = samplesPerQuarter / 24.0;
    for (std::size_t k = 0; k < clocks.size(); ++k)
    {
        const auto ideal = lead + static_cast<int64_t>(std::ceil(static_cast<double>(k) * samplesPerTick - 1.0e-6));
        EXPECT_LE(clocks[k].sample, ideal) << "tick " << k;
        EXPECT_GE(clocks[k].sample, ideal - 1) << "tick " << k;
    }

    const auto starts = ofKind(events, midiStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].sample, lead);
    // Switching the transport on sends a Stop first; the host stopping sends the other one.
    const auto stops = ofKind(events, midiStop);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].sample, 0);
    EXPECT_EQ(stops[1].sample, lead + playSamples);
}

INSTANTIATE_TEST_SUITE_P(TempiAndRates, ManagedTransportSteadyClock,
                         ::testing::Values(SteadyCase{120.0, 48000.0, 1}, SteadyCase{90.0, 44100.0, 2},
                                           SteadyCase{150.0, 96000.0, 3}, SteadyCase{133.0, 48000.0, 4},
                                           SteadyCase{97.3, 44100.0, 5}));

// A clock follower counts pulses, so a tempo ramp must give exactly one Clock per 1/24 quarter
// note travelled however the host cuts its blocks. At every seam of a ramp the host's position
// differs a little from where the block before ended at its own tempo: reckoning each block's
// ticks afresh from the host's position would lose the tick in such a gap (rising tempo) and
// repeat the one in such an overlap (falling tempo).
class ManagedTransportRampClock : public ::testing::TestWithParam<TempoRamp>
{
};

TEST_P(ManagedTransportRampClock, SendsOneClockPerTickTravelled)
{
    const auto& ramp = GetParam();
    const auto stream = rampStream(ramp);
    ManagedTransport clock;
    BlockFeed feed;
    const auto events = run(clock, rampBlocks(ramp, stream), Settings{});

    std::vector<int64_t> clocks;
    for (const auto& event : ofKind(events, midiClock))
        clocks.push_back(event.sample);
    expectOneClockPerTick(ramp, stream, clocks);

    const auto starts = ofKind(events, midiStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].sample, 0);
    const auto stops = ofKind(events, midiStop);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[1].sample, stream.length() - static_cast<int64_t>(ramp.sampleRate / 10));
}

INSTANTIATE_TEST_SUITE_P(TempoRamps, ManagedTransportRampClock, ::testing::ValuesIn(tempoRamps));

// One seam between two playing blocks at 120 bpm and 48 kHz (a tick every 1000 samples; the
// continuity tolerance is 0.001 quarter notes, 24 samples). The first block starts at 0 and
// sends tick 0 (and tick 1 when it is 1010 samples long); the table gives where the host says
// the second block starts, in samples, and that block's Clocks.
TEST(ManagedTransportSeam, ContinuingBlockCarriesOnFromTheLastTickAndOthersReckonAfresh)
{
    struct Case
    {
        const char* name;
        int firstLength;
        int secondAt;
        bool stoppedBetween;
        double secondStart; // start position of the second call; a change reconfigures
        std::vector<int> clocks;
    };
    const Case cases[] = {
        {"on the prediction", 1010, 1010, false, 0.0, {990}},
        // Tick 1 (at 1000) lies in the gap between the prediction (990) and the host (1010).
        {"host ahead, as under a rising tempo", 990, 1010, false, 0.0, {0, 990}},
        // Tick 1 went out in the first block although the host now says 990.
        {"host behind, as under a falling tempo", 1010, 990, false, 0.0, {1010}},
        {"host 30 samples back: a jump", 1010, 980, false, 0.0, {20, 1020}},
        {"host 30 samples ahead: a jump", 990, 1020, false, 0.0, {980}},
        {"stopped in between", 1010, 990, true, 0.0, {10, 1010}},
        {"start position changed", 1010, 990, false, 0.5, {10, 1010}},
    };
    constexpr double qnPerSample = 1.0 / 24000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ManagedTransport clock;
        BlockFeed feed;
        std::vector<TransportMIDI> out(64);
        const Arrangement none;
        clock.process(TransportInputs{none}.on(feed(playingBlock(0.0, c.firstLength, 0))), out);
        if (c.stoppedBetween)
        {
            auto stopped = playingBlock(c.firstLength * qnPerSample, 256, c.firstLength);
            stopped.playing = false;
            clock.process(TransportInputs{none}.on(feed(stopped)), out);
        }
        const auto count = clock.process(TransportInputs{none}
                                             .startingAt(c.secondStart)
                                             .on(feed(playingBlock(c.secondAt * qnPerSample, 1500, c.firstLength))),
                                         out);
        std::vector<int> clocks;
        for (std::size_t i = 0; i < count; ++i)
            if (out[i].kind == midiClock)
                clocks.push_back(out[i].offset);
        EXPECT_EQ(clocks, c.clocks);
    }
}

// Delayed start at bar 3 (position 8) with lead 1 and cues at 0 (slot 4) and 16 (slot 6).
TEST(ManagedTransportDelayedStart, PrimesWhileStoppedStartsAtTheBarAndCuesAhead)
{
    const int64_t standing = 4800;
    TransportStream stream(48000.0);
    stream.tempo(120.0).stop(standing).play(24000 * 20);
    Settings settings;
    settings.start = 8.0;
    settings.arrangement = cues({{0.0, 4}, {16.0, 6}});
    ManagedTransport clock;
    BlockFeed feed;
    const auto events = run(clock, stream.randomBlocks(21, 64, 2048), settings);

    const auto programs = ofKind(events, programChange);
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].sample, 0);
    EXPECT_EQ(programs[0].value, 4);
    EXPECT_EQ(programs[1].sample, standing + 15 * 24000); // one quarter note ahead of 16
    EXPECT_EQ(programs[1].value, 6);

    const auto starts = ofKind(events, midiStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].sample, standing + 8 * 24000);
    const auto clocks = ofKind(events, midiClock);
    ASSERT_FALSE(clocks.empty());
    EXPECT_EQ(clocks.front().sample, standing); // the clock runs before the Start as well
    EXPECT_EQ(clocks.size(), 20u * 24u);
    const auto stops = ofKind(events, midiStop);
    ASSERT_EQ(stops.size(), 1u); // the one that switching on sends
    EXPECT_EQ(stops[0].sample, 0);
}

TEST(ManagedTransportDelayedStart, HostStartingPastTheStartBarStartsAtOnceOnTheCurrentPattern)
{
    TransportStream stream(48000.0);
    stream.tempo(120.0).jump(12.0).play(24000 * 2);
    Settings settings;
    settings.start = 8.0;
    settings.arrangement = cues({{0.0, 4}, {10.0, 5}, {16.0, 6}});
    ManagedTransport clock;
    BlockFeed feed;
    const auto events = run(clock, stream.fixedBlocks(512), settings);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].kind, midiStop);
    EXPECT_EQ(events[1].kind, programChange);
    EXPECT_EQ(events[1].value, 5);
    EXPECT_EQ(events[2].kind, midiStart);
    EXPECT_EQ(events[3].kind, midiClock);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(events[i].sample, 0);
}

// Song stop at bar 5 (position 16): Stop there, clocks go on, no new Start until the host is
// before the stop again; a jump while started stops at once and starts again at the new place,
// all on one sample in the order Stop, Program Change, Start, Clock.
TEST(ManagedTransportStopBar, StopsAtTheBarAndStartsAgainOnlyAfterAJumpBack)
{
    TransportStream stream(48000.0);
    stream.tempo(120.0).play(24000 * 20).jump(10.0).play(24000 * 2);
    Settings settings;
    settings.start = 8.0;
    settings.stop = 16.0;
    settings.arrangement = cues({{0.0, 4}, {12.0, 6}});
    ManagedTransport clock;
    BlockFeed feed;
    const auto events = run(clock, stream.randomBlocks(31, 32, 3000), settings);

    const int64_t jumpSample = 24000 * 20;
    const auto stops = ofKind(events, midiStop);
    ASSERT_EQ(stops.size(), 2u); // switching on, then the song stop; none at the jump (not started)
    EXPECT_EQ(stops[0].sample, 0);
    EXPECT_EQ(stops[1].sample, 16 * 24000);
    const auto starts = ofKind(events, midiStart);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].sample, 8 * 24000);
    EXPECT_EQ(starts[1].sample, jumpSample);

    // At the stop the Stop precedes the Clock of the same sample, and clocks continue after it.
    std::vector<int> atStop;
    for (const auto& event : events)
        if (event.sample == 16 * 24000)
            atStop.push_back(event.kind);
    EXPECT_EQ(atStop, (std::vector<int>{midiStop, midiClock}));
    long clocksAfterStop = 0;
    for (const auto& event : ofKind(events, midiClock))
        clocksAfterStop += event.sample > 16 * 24000 && event.sample < jumpSample;
    EXPECT_EQ(clocksAfterStop, 4 * 24 - 1);

    // The jump back to 10: the opening program (the cue at or before 10) is sent again.
    std::vector<Timed> atJump;
    for (const auto& event : events)
        if (event.sample == jumpSample)
            atJump.push_back(event);
    ASSERT_EQ(atJump.size(), 3u);
    EXPECT_EQ(atJump[0].kind, programChange);
    EXPECT_EQ(atJump[0].value, 4);
    EXPECT_EQ(atJump[1].kind, midiStart);
    EXPECT_EQ(atJump[2].kind, midiClock);
}

TEST(ManagedTransportOrder, JumpWhileStartedGivesStopProgramStartClockOnOneSample)
{
    TransportStream stream(48000.0);
    stream.tempo(120.0).play(24000 * 12).jump(10.0).play(24000);
    Settings settings;
    settings.start = 8.0;
    settings.arrangement = cues({{0.0, 4}, {10.0, 7}});
    ManagedTransport clock;
    BlockFeed feed;
    const auto events = run(clock, stream.randomBlocks(41, 100, 1000), settings);
    std::vector<Timed> atJump;
    for (const auto& event : events)
        if (event.sample == 24000 * 12)
            atJump.push_back(event);
    ASSERT_EQ(atJump.size(), 4u);
    EXPECT_EQ(atJump[0].kind, midiStop);
    EXPECT_EQ(atJump[1].kind, programChange);
    EXPECT_EQ(atJump[1].value, 7);
    EXPECT_EQ(atJump[2].kind, midiStart);
    EXPECT_EQ(atJump[3].kind, midiClock);
}

// Everything that takes the transport away from a started instrument stops it at once.
TEST(ManagedTransportInterruptions, StopAStartedInstrumentAtOffsetZero)
{
    struct Case
    {
        const char* name;
        bool active;
        double start;
        std::optional<TransportBlock> transport;
    };
    auto stopped = playingBlock(0.1, 512, 1024);
    stopped.playing = false;
    auto noTempo = playingBlock(0.1, 512, 1024);
    noTempo.tempo = 0.0;
    auto hugeTempo = playingBlock(0.1, 512, 1024);
    hugeTempo.tempo = 1200.0;
    const Case cases[] = {
        {"host stopped", true, 0.0, stopped},
        {"tempo 0", true, 0.0, noTempo},
        {"tempo above 1000", true, 0.0, hugeTempo},
        {"no transport", true, 0.0, std::nullopt},
        {"switched off", false, 0.0, playingBlock(512.0 / 24000.0 * 2, 512, 1024)},
        {"start moved", true, 4.0, playingBlock(512.0 / 24000.0 * 2, 512, 1024)},
        {"jump", true, 0.0, playingBlock(3.0, 512, 1024)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ManagedTransport clock;
        BlockFeed feed;
        std::vector<TransportMIDI> out(64);
        const Arrangement none;
        ASSERT_GT(clock.process(TransportInputs{none}.on(feed(playingBlock(0.0, 512, 0))), out), 0u);
        clock.process(TransportInputs{none}.on(feed(playingBlock(512.0 / 24000.0, 512, 512))), out);
        ASSERT_TRUE(clock.started);
        const auto count =
            clock.process(TransportInputs{none}.withActive(c.active).startingAt(c.start).on(feed(c.transport)), out);
        ASSERT_GE(count, 1u);
        EXPECT_EQ(out[0].kind, midiStop);
        EXPECT_EQ(out[0].offset, 0);
        std::size_t stops = 0;
        for (std::size_t i = 0; i < count; ++i)
            stops += out[i].kind == midiStop;
        EXPECT_EQ(stops, 1u);
    }
}

TEST(ManagedTransportHost, StoppedHostGetsTheOpeningProgramOnceAndARepeatedBlockNothing)
{
    ManagedTransport clock;
    BlockFeed feed;
    std::vector<TransportMIDI> out(64);
    const auto arrangement = cues({{0.0, 3}});
    auto stopped = playingBlock(0.0, 512, 0);
    stopped.playing = false;
    // Switching on sends a Stop first, then the opening program.
    ASSERT_EQ(clock.process(TransportInputs{arrangement}.withChannel(2).on(feed(stopped)), out), 2u);
    EXPECT_EQ(out[0].kind, midiStop);
    EXPECT_EQ(out[1].kind, programChange);
    EXPECT_EQ(out[1].value, 3);
    for (int i = 1; i < 4; ++i)
    {
        stopped.sampleTime = i * 512;
        EXPECT_EQ(clock.process(TransportInputs{arrangement}.withChannel(2).on(feed(stopped)), out), 0u);
    }
    // A new channel is a new opening word.
    ASSERT_EQ(clock.process(TransportInputs{arrangement}.withChannel(3).on(feed(stopped)), out), 1u);
    EXPECT_EQ(out[0].kind, programChange);

    const auto first = playingBlock(0.0, 512, 4096);
    const auto playingCount = clock.process(TransportInputs{arrangement}.withChannel(3).on(feed(first)), out);
    ASSERT_GE(playingCount, 2u);
    EXPECT_EQ(out[0].kind, midiStart);
    EXPECT_EQ(clock.process(TransportInputs{arrangement}.withChannel(3).on(feed(first)), out), 0u);
}

// A host whose next position lands a hair before the song stop that the previous block already
// reached (a slowing tempo, or rounding at a block seam) continues the song: it must not start
// the instrument again after its Stop.
TEST(ManagedTransportStopBar, ContinuingBlockJustShortOfTheStopDoesNotStartAgain)
{
    ManagedTransport clock;
    BlockFeed feed;
    std::vector<TransportMIDI> out(64);
    const Arrangement none;
    const auto qnPerSample = 1.0 / 24000.0;
    clock.process(TransportInputs{none}.stoppingAt(16.0).on(feed(playingBlock(16.0 - 1024 * qnPerSample, 512, 0))),
                  out);
    ASSERT_TRUE(clock.started);
    auto count = clock.process(
        TransportInputs{none}.stoppingAt(16.0).on(feed(playingBlock(16.0 - 500 * qnPerSample, 512, 512))), out);
    ASSERT_FALSE(clock.started);
    ASSERT_TRUE(clock.finished);
    std::size_t stops = 0;
    for (std::size_t i = 0; i < count; ++i)
        stops += out[i].kind == midiStop;
    EXPECT_EQ(stops, 1u);

    count = clock.process(TransportInputs{none}.stoppingAt(16.0).on(feed(playingBlock(16.0 - 1.0e-7, 512, 1024))), out);
    for (std::size_t i = 0; i < count; ++i)
    {
        EXPECT_NE(out[i].kind, midiStart);
        EXPECT_NE(out[i].kind, midiStop);
    }
    EXPECT_FALSE(clock.started);
}

TEST(ManagedTransportAudioThread, ProcessNeitherAllocatesNorLocks)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "The sanitizer owns the allocator in this build.";
    TransportStream stream(48000.0);
    stream.tempo(128.0).stop(2000).play(24000 * 40).jump(4.0).play(24000 * 8).stop(3000);
    const auto blocks = stream.randomBlocks(51, 1, 4096);
    Settings settings;
    settings.start = 8.0;
    settings.stop = 32.0;
    settings.arrangement = cues({{0.0, 1}, {12.0, 2}, {20.0, 3}, {28.0, 4}});
    std::vector<TransportMIDI> out(4096);
    ManagedTransport clock;
    BlockFeed feed;
    std::size_t events = 0;
    AllocationCounter counter;
    for (const auto& block : blocks)
        events += clock.process(TransportInputs{settings.arrangement}
                                    .startingAt(settings.start)
                                    .stoppingAt(settings.stop)
                                    .on(feed(block.transport)),
                                out);
    const auto counts = counter.counts();
    EXPECT_GT(events, 0u);
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
}

} // namespace
} // namespace kestrova::tamberlin::test::managed_transport_test
