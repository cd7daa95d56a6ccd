/*
 * Exercises the clock for a group of up to eight pattern parts in two stages: buildBspLinkedPlan,
 * which checks the parts and merges their cues by link mode, and BspClock::process, which turns
 * blocks into Stop, Program Change, Start and Clock. Most playback tests go through run, which
 * feeds a whole stream block by block, checks the event order and places events on one sample
 * timeline. The blocking tests call process directly to see single blocks, where an invalid plan
 * or an overflow must shrink the output to one Stop.
 */
#include "engine/timing/BspClock.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/TempoRamps.h"
#include "tests/support/TransportStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace kestrova::tamberlin::test::bsp_clock_test
{
namespace
{

// Builds one part from a list of cues, each a position in quarter notes and a program counted from
// 0. With the default of 16 patterns the valid programs are 0 to 15. Nothing is checked or sorted
// here, so tests can also build parts the plan has to refuse.
BspPatternLane part(int channel, std::initializer_list<ArrangementCue> list, int patternCount = 16)
{
    BspPatternLane lane;
    lane.channel = channel;
    lane.patternCount = patternCount;
    for (const auto& cue : list)
        lane.arrangement.cues[lane.arrangement.count++] = cue;
    return lane;
}

using CueList = std::vector<std::pair<double, int>>;

// Reduces a lane to its used cues as plain pairs, which compare with == and leave out the entries
// beyond count.
CueList cuesOf(const BspPatternLane& lane)
{
    CueList cues;
    for (std::size_t i = 0; i < lane.arrangement.count; ++i)
        cues.emplace_back(lane.arrangement.cues[i].position, lane.arrangement.cues[i].program);
    return cues;
}

// One block's inputs of the group's clock, built with the defaults most tests share (the group
// runs, starts at position 0, never stops and is not linked), so a test names only what it varies.
struct GroupInputs
{
    // A view, not a copy: the vector it was made from must outlive the process call. It is also
    // what lets the audio thread test build these inputs for each block without allocating.
    std::span<const BspPatternLane> parts;
    bool run = true;
    double startPosition = 0.0;
    // A negative stop position stands for no stop at all, so the group plays on to the end of the
    // stream.
    double stopPosition = -1.0;
    BspLinkMode mode = BspLinkMode::off;

    GroupInputs& stopped()
    {
        run = false;
        return *this;
    }
    GroupInputs& startingAt(double position)
    {
        startPosition = position;
        return *this;
    }
    GroupInputs& stoppingAt(double position)
    {
        stopPosition = position;
        return *this;
    }
    GroupInputs& linked(BspLinkMode linkMode)
    {
        mode = linkMode;
        return *this;
    }
    BspClock::Inputs on(const BlockContext& block) const
    {
        return {.run = run,
                .startPosition = startPosition,
                .stopPosition = stopPosition,
                .parts = parts,
                .block = block,
                .mode = mode};
    }
};

// Sizes the output to one lane per part before planning, as the plan needs room for each of them.
// The case with too little room therefore has to call buildBspLinkedPlan directly.
int plan(const std::vector<BspPatternLane>& parts, BspLinkMode mode, std::vector<BspPatternLane>& out)
{
    out.assign(parts.size(), BspPatternLane{});
    return buildBspLinkedPlan(parts, mode, out);
}

TEST(BspLinkedPlan, ResultCodes)
{
    const auto seq1 = part(1, {{0.0, 2}, {16.0, 4}});
    const auto seq2 = part(2, {{0.0, 5}});
    const auto drum = part(10, {{0.0, 0}});
    // The nine parts use channels 1 to 9, all valid and distinct, so their number is the one thing
    // wrong with them.
    std::vector<BspPatternLane> nine;
    for (int channel = 1; channel <= 9; ++channel)
        nine.push_back(part(channel, {}));
    auto tooManyCues = part(3, {});
    // Only the count is raised; no 257th cue is written. The plan has to refuse the count before
    // it reads any cue by it.
    tooManyCues.arrangement.count = 257;
    auto nanCue = part(3, {{std::numeric_limits<double>::quiet_NaN(), 0}});
    // Two parts that never share a position: 129 + 129 linked positions.
    auto even = part(1, {});
    auto odd = part(2, {});
    // Gives even the positions 0, 2 to 256 and odd the positions 1, 3 to 257. Each part keeps to
    // 129 cues, well within the limit of 256 for a part, but merging them yields 258 positions, so
    // linking fails where the unlinked plan still works.
    for (int i = 0; i < 129; ++i)
    {
        even.arrangement.cues[even.arrangement.count++] = {i * 2.0, 0};
        odd.arrangement.cues[odd.arrangement.count++] = {i * 2.0 + 1.0, 0};
    }

    struct Case
    {
        const char* name;
        std::vector<BspPatternLane> parts;
        BspLinkMode mode;
        int code;
    };
    // Several rows come in pairs that differ in one input, to show what the code depends on:
    // unequal pattern counts matter only when linked, for example. In the relative pair part 1
    // steps from 2 to 4, which is +2; part 2 going from 5 to 6 is +1 and conflicts, while 5 to 7
    // is +2 and agrees.
    const Case cases[] = {
        {"off, three parts", {seq1, seq2, drum}, BspLinkMode::off, bspPlanLinked},
        {"absolute, cues agree", {part(1, {{0.0, 3}}), part(2, {{0.0, 3}, {8.0, 1}})}, BspLinkMode::absolute, 0},
        {"relative, base in every part", {seq1, seq2, drum}, BspLinkMode::relative, bspPlanLinked},
        {"no parts", {}, BspLinkMode::off, bspPlanInvalid},
        {"nine parts", nine, BspLinkMode::off, bspPlanInvalid},
        {"same channel twice", {seq1, part(1, {})}, BspLinkMode::off, bspPlanInvalid},
        {"channel 0", {part(0, {})}, BspLinkMode::off, bspPlanInvalid},
        {"channel 17", {part(17, {})}, BspLinkMode::off, bspPlanInvalid},
        {"pattern count 0", {part(1, {}, 0)}, BspLinkMode::off, bspPlanInvalid},
        {"pattern count 129", {part(1, {}, 129)}, BspLinkMode::off, bspPlanInvalid},
        {"pattern counts differ, linked", {part(1, {}, 16), part(2, {}, 8)}, BspLinkMode::absolute, bspPlanInvalid},
        {"pattern counts differ, off", {part(1, {}, 16), part(2, {}, 8)}, BspLinkMode::off, bspPlanLinked},
        {"program beyond the part", {part(1, {{0.0, 16}})}, BspLinkMode::off, bspPlanInvalid},
        {"negative program", {part(1, {{0.0, -1}})}, BspLinkMode::off, bspPlanInvalid},
        {"positions not increasing", {part(1, {{4.0, 0}, {4.0, 1}})}, BspLinkMode::off, bspPlanInvalid},
        {"negative position", {part(1, {{-1.0, 0}})}, BspLinkMode::off, bspPlanInvalid},
        {"position not a number", {nanCue}, BspLinkMode::off, bspPlanInvalid},
        {"more than 256 cues", {tooManyCues}, BspLinkMode::off, bspPlanInvalid},
        {"unknown mode", {seq1}, static_cast<BspLinkMode>(7), bspPlanInvalid},
        {"relative, a part without the first cue",
         {seq1, seq2, part(10, {{16.0, 0}})},
         BspLinkMode::relative,
         bspPlanRelativeWithoutBase},
        {"absolute, disagreeing cues",
         {part(1, {{16.0, 3}}), part(10, {{16.0, 5}})},
         BspLinkMode::absolute,
         bspPlanConflict},
        {"relative, disagreeing steps",
         {part(1, {{0.0, 2}, {16.0, 4}}), part(2, {{0.0, 5}, {16.0, 6}})},
         BspLinkMode::relative,
         bspPlanConflict},
        {"relative, equal steps",
         {part(1, {{0.0, 2}, {16.0, 4}}), part(2, {{0.0, 5}, {16.0, 7}})},
         BspLinkMode::relative,
         bspPlanLinked},
        {"258 linked positions", {even, odd}, BspLinkMode::absolute, bspPlanTooManyPositions},
        {"258 positions unlinked", {even, odd}, BspLinkMode::off, bspPlanLinked},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<BspPatternLane> out;
        EXPECT_EQ(plan(c.parts, c.mode, out), c.code);
    }

    // One output lane for two valid parts: the plan has to report this as invalid rather than
    // write past the end of the output.
    std::vector<BspPatternLane> shorter(1);
    const std::vector<BspPatternLane> two{seq1, seq2};
    EXPECT_EQ(buildBspLinkedPlan(two, BspLinkMode::off, shorter), bspPlanInvalid);
}

TEST(BspLinkedPlan, AbsoluteModeSwitchesEveryPartToTheSamePattern)
{
    std::vector<BspPatternLane> out;
    ASSERT_EQ(plan({part(1, {{0.0, 1}, {16.0, 3}}), part(10, {{0.0, 1}, {32.0, 6}})}, BspLinkMode::absolute, out), 0);
    // The merged list holds each position that occurs in either part. Channel 1 has no cue of its
    // own at 32 and takes program 6 from channel 10, which in turn takes program 3 at 16; the
    // shared cue at 0 appears once.
    const CueList expected{{0.0, 1}, {16.0, 3}, {32.0, 6}};
    EXPECT_EQ(cuesOf(out[0]), expected);
    EXPECT_EQ(cuesOf(out[1]), expected);
    EXPECT_EQ(out[0].channel, 1);
    EXPECT_EQ(out[1].channel, 10);
}

TEST(BspLinkedPlan, RelativeModeMovesEveryPartByTheSameStepAndWraps)
{
    std::vector<BspPatternLane> out;
    ASSERT_EQ(plan({part(1, {{0.0, 2}, {16.0, 4}}), part(2, {{0.0, 5}}), part(10, {{0.0, 0}, {32.0, 15}})},
                   BspLinkMode::relative, out),
              0);
    // +2 at 16 (SEQ 1 from 2 to 4); at 32 DRUM goes from 2 to 15, a step of +13.
    EXPECT_EQ(cuesOf(out[0]), (CueList{{0.0, 2}, {16.0, 4}, {32.0, 1}}));
    // The step of +13 applies to the linked programs reached at 16, not to each part's own last
    // cue, and wraps at 16 patterns: SEQ 1 goes from 4 to 17, which becomes 1, and SEQ 2 from 7 to
    // 20, which becomes 4.
    EXPECT_EQ(cuesOf(out[1]), (CueList{{0.0, 5}, {16.0, 7}, {32.0, 4}}));
    EXPECT_EQ(cuesOf(out[2]), (CueList{{0.0, 0}, {16.0, 2}, {32.0, 15}}));

    ASSERT_EQ(plan({part(1, {{0.0, 2}, {16.0, 4}}), part(2, {{0.0, 15}})}, BspLinkMode::relative, out), 0);
    // The step of +2 takes 15 to 17, which wraps to 1.
    EXPECT_EQ(cuesOf(out[1]), (CueList{{0.0, 15}, {16.0, 1}}));
}

TEST(BspLinkedPlan, OffModeCopiesThePartsUnchanged)
{
    std::vector<BspPatternLane> out;
    const auto seq1 = part(1, {{0.0, 2}, {16.0, 4}});
    const auto drum = part(10, {{8.0, 9}});
    ASSERT_EQ(plan({seq1, drum}, BspLinkMode::off, out), 0);
    // The cues at 16 and 8 stay with their own part; no merged position appears in the other.
    EXPECT_EQ(cuesOf(out[0]), cuesOf(seq1));
    EXPECT_EQ(cuesOf(out[1]), cuesOf(drum));
}

struct Timed
{
    // Position on the stream's timeline, counted from its first sample, unlike the event's own
    // offset, which counts from the start of its block.
    int64_t sample = 0;
    BspMIDI event;
};

struct Group
{
    double start = 0.0;
    double stop = -1.0;
    std::vector<BspPatternLane> parts;
    BspLinkMode mode = BspLinkMode::off;
};

// Plays the blocks through the clock in order and collects everything it sends. The clock belongs
// to the caller, so its state can be inspected afterwards. Each block's events are checked for
// range and order on the way, which means every test using this helper also tests those rules.
std::vector<Timed> run(BspClock& clock, const std::vector<HostBlock>& blocks, const Group& group)
{
    std::vector<Timed> result;
    std::vector<BspMIDI> out(clockGroupEventCapacity);
    // One feed for the whole run: it compares each block with the one before, and a new feed per
    // block would make every block look like the start of a timeline.
    BlockFeed feed;
    for (const auto& block : blocks)
    {
        const auto count = clock.process(GroupInputs{group.parts}
                                             .startingAt(group.start)
                                             .stoppingAt(group.stop)
                                             .linked(group.mode)
                                             .on(feed(block.transport)),
                                         out);
        for (std::size_t i = 0; i < count; ++i)
        {
            EXPECT_GE(out[i].offset, 0);
            EXPECT_LT(out[i].offset, block.numSamples);
            if (i > 0)
            {
                const auto& a = out[i - 1];
                const auto& b = out[i];
                // Within a block events are sorted by offset, then kind, then channel. The numeric
                // values of the kinds thus set the order at one sample, and Stop, Program Change,
                // Start, Clock must have rising values: a receiver has its program before the
                // Start. Two events may share a kind and offset, such as the programs of two
                // parts.
                EXPECT_TRUE(a.offset < b.offset || (a.offset == b.offset && a.kind < b.kind) ||
                            (a.offset == b.offset && a.kind == b.kind && a.channel <= b.channel));
            }
            result.push_back({block.firstSample + out[i].offset, out[i]});
        }
    }
    return result;
}

std::vector<Timed> programChanges(const std::vector<Timed>& events)
{
    std::vector<Timed> result;
    for (const auto& event : events)
        if (event.event.kind == programChange)
            result.push_back(event);
    return result;
}

std::size_t count(const std::vector<Timed>& events, int kind)
{
    std::size_t n = 0;
    for (const auto& event : events)
        n += event.event.kind == kind;
    return n;
}

// A playing block at 120 bpm and 48 kHz for tests that call process directly. The caller keeps
// position and sample time in step, at 24000 samples per quarter note, or the next block counts as
// a jump.
TransportBlock playingBlock(double ppq, int numSamples, int64_t sampleTime)
{
    TransportBlock block;
    block.playing = true;
    block.ppq = ppq;
    block.tempo = 120.0;
    block.barLength = 4.0;
    block.sampleRate = 48000.0;
    block.numSamples = numSamples;
    block.sampleTime = sampleTime;
    return block;
}

TEST(BspClockPrograms, StartCarriesEachPartsProgramAndLaterCuesGoOutAtTheirPositions)
{
    TransportStream stream(48000.0);
    // Twenty quarter notes of playback, enough to pass both later cues at 8 and 12.
    stream.tempo(120.0).play(24000 * 20);
    Group group;
    group.parts = {part(1, {{0.0, 2}, {8.0, 3}}), part(10, {{0.0, 7}, {12.0, 9}})};
    BspClock clock;
    BlockFeed feed;
    const auto events = run(clock, stream.randomBlocks(3, 16, 3000), group);

    // At the Start: Stop from switching on, both parts' programs, then Start and Clock.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0].event.kind, midiStop);
    EXPECT_EQ(events[1].event.kind, programChange);
    EXPECT_EQ(events[1].event.channel, 1);
    EXPECT_EQ(events[1].event.program, 2);
    EXPECT_EQ(events[2].event.kind, programChange);
    EXPECT_EQ(events[2].event.channel, 10);
    EXPECT_EQ(events[2].event.program, 7);
    EXPECT_EQ(events[3].event.kind, midiStart);
    EXPECT_EQ(events[3].event.channel, 0);
    EXPECT_EQ(events[4].event.kind, midiClock);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(events[i].sample, 0);

    // Four program changes in all: one per part at the Start and one for each later cue. A cue in
    // one part does not make the other part send its program again, as the group is not linked.
    const auto programs = programChanges(events);
    ASSERT_EQ(programs.size(), 4u);
    EXPECT_EQ(programs[2].sample, 8 * 24000); // at the cue itself, no lead
    EXPECT_EQ(programs[2].event.channel, 1);
    EXPECT_EQ(programs[2].event.program, 3);
    EXPECT_EQ(programs[3].sample, 12 * 24000);
    EXPECT_EQ(programs[3].event.channel, 10);
    EXPECT_EQ(programs[3].event.program, 9);
    // The tick at 0 counts and the one at the very end, 20 quarter notes in, does not, as it falls
    // on the first sample after the stream. That leaves 480 Clocks.
    EXPECT_EQ(count(events, midiClock), 20u * 24u);
    EXPECT_EQ(count(events, midiStart), 1u);
}

TEST(BspClockPrograms, DelayedStartAndSongStopBoundTheProgramChanges)
{
    TransportStream stream(48000.0);
    stream.tempo(120.0).play(24000 * 24);
    Group group;
    group.start = 8.0;
    group.stop = 16.0;
    group.parts = {part(1, {{0.0, 1}, {4.0, 2}, {12.0, 3}, {16.0, 4}, {20.0, 5}}), part(2, {{0.0, 6}})};
    group.mode = BspLinkMode::off;
    BspClock clock;
    BlockFeed feed;
    const auto events = run(clock, stream.randomBlocks(5, 100, 2000), group);
    const auto programs = programChanges(events);
    ASSERT_EQ(programs.size(), 3u);
    // With the Start at 8: the last cue at or before it in each part.
    EXPECT_EQ(programs[0].sample, 8 * 24000);
    // Part 1 has cues at 0 and 4 before the Start at 8. Only the later one counts, so program 2
    // goes out and program 1 is never sent.
    EXPECT_EQ(programs[0].event.program, 2);
    EXPECT_EQ(programs[1].sample, 8 * 24000);
    EXPECT_EQ(programs[1].event.program, 6);
    EXPECT_EQ(programs[2].sample, 12 * 24000);
    // The cue at 12 is the last to go out. The one at 16 coincides with the stop and is already
    // excluded, as is the one at 20.
    EXPECT_EQ(programs[2].event.program, 3);
    EXPECT_EQ(count(events, midiStart), 1u);
    // One Stop comes from switching the clock on and one from reaching the stop position at 16.
    ASSERT_EQ(count(events, midiStop), 2u);
    // Clocks go on after the Stop until the stream ends at 24, so the receiver keeps the tempo
    // while it stands still.
    EXPECT_EQ(events.back().event.kind, midiClock);
}

TEST(BspClockPrograms, RepeatedBlockSendsNothingTwice)
{
    TransportStream stream(48000.0);
    // Sample 96010 lies in the block from 96000 to 96479, which holds both the cue at position 4
    // and a Clock on its first sample. Delivering that block twice would double both if the clock
    // did not recognise the repeat.
    stream.tempo(120.0).play(24000 * 10).repeatBlockAt(4 * 24000 + 10);
    Group group;
    group.parts = {part(1, {{0.0, 0}, {4.0, 5}})};
    BspClock clock;
    BlockFeed feed;
    const auto events = run(clock, stream.fixedBlocks(480), group);
    EXPECT_EQ(programChanges(events).size(), 2u);
    EXPECT_EQ(count(events, midiClock), 10u * 24u);
}

// The group's clock follows a tempo ramp as the managed transport does: exactly one Clock per
// 1/24 quarter note travelled, none lost at a seam where the host is ahead of the block before,
// none repeated where it is behind.
class BspClockRampClock : public ::testing::TestWithParam<TempoRamp>
{
};

TEST_P(BspClockRampClock, SendsOneClockPerTickTravelled)
{
    const auto& ramp = GetParam();
    const auto stream = rampStream(ramp);
    Group group;
    group.parts = {part(1, {{0.0, 2}, {64.0, 3}}), part(10, {{0.0, 7}})};
    BspClock clock;
    BlockFeed feed;
    const auto events = run(clock, rampBlocks(ramp, stream), group);
    EXPECT_FALSE(clock.blocked);

    std::vector<int64_t> clocks;
    for (const auto& event : events)
        if (event.event.kind == midiClock)
            clocks.push_back(event.sample);
    // Compares the Clocks with the ticks the stream itself travelled, so the expected count
    // follows from the ramp rather than from a fixed tempo.
    expectOneClockPerTick(ramp, stream, clocks);

    EXPECT_EQ(count(events, midiStart), 1u);
    EXPECT_EQ(count(events, midiStop), 2u);
    const auto programs = programChanges(events);
    ASSERT_EQ(programs.size(), 3u); // both parts at the Start, then SEQ 1 at 64
    EXPECT_EQ(programs[2].event.channel, 1);
    EXPECT_EQ(programs[2].event.program, 3);
    // The cue's true moment is looked up in the stream, because under a changing tempo it cannot
    // be worked out from a fixed number of samples. The clock sees one tempo per block, so the
    // result may differ by the slack allowed for this ramp.
    const auto due = stream.firstSampleAt(64.0);
    ASSERT_TRUE(due.has_value());
    EXPECT_LE(std::abs(static_cast<double>(programs[2].sample - *due)), rampSlack(ramp));
}

INSTANTIATE_TEST_SUITE_P(TempoRamps, BspClockRampClock, ::testing::ValuesIn(tempoRamps));

// A group that cannot run sends exactly one Stop per block and nothing else.
TEST(BspClockBlocking, InvalidPlanSendsASingleStopEveryBlock)
{
    TransportStream stream(48000.0);
    stream.tempo(120.0).stop(2048).play(24000 * 2);
    Group group;
    // Both parts use channel 1, which makes the plan invalid in any link mode.
    group.parts = {part(1, {{0.0, 2}}), part(1, {{0.0, 3}})};
    BspClock clock;
    BlockFeed feed;
    std::vector<BspMIDI> out(clockGroupEventCapacity);
    for (const auto& block : stream.fixedBlocks(512))
    {
        // Exactly one Stop is expected for every block, whether the host is stopped, as in the
        // first four blocks, or playing. The Stop is repeated for as long as the group stays
        // blocked.
        ASSERT_EQ(clock.process(GroupInputs{group.parts}.linked(group.mode).on(feed(block.transport)), out), 1u);
        EXPECT_TRUE(clock.blocked);
        EXPECT_EQ(out[0].kind, midiStop);
        EXPECT_EQ(out[0].offset, 0);
    }
}

TEST(BspClockBlocking, RunningGroupThatBecomesBlockedStopsOnceAndRecoversWhenFixed)
{
    const std::vector<BspPatternLane> good{part(1, {{0.0, 2}}), part(10, {{0.0, 3}})};
    // The same cues as in good; what makes them conflict is the absolute link used below, under
    // which programs 2 and 3 at position 0 cannot both hold.
    const std::vector<BspPatternLane> conflicting{part(1, {{0.0, 2}}), part(10, {{0.0, 3}})};
    BspClock clock;
    BlockFeed feed;
    std::vector<BspMIDI> out(clockGroupEventCapacity);
    // The block yields five events: Stop, two programs, Start and the Clock at sample 0.
    ASSERT_GT(clock.process(GroupInputs{good}.on(feed(playingBlock(0.0, 512, 0))), out), 3u);
    ASSERT_TRUE(clock.transport.started);

    // Absolute link with disagreeing first cues: the transport's own Stop and the blocked
    // output become one single Stop.
    ASSERT_EQ(
        clock.process(
            GroupInputs{conflicting}.linked(BspLinkMode::absolute).on(feed(playingBlock(512 / 24000.0, 512, 512))),
            out),
        1u);
    // The buffer still holds events of the block before, so only the first entry, covered by the
    // returned count of 1, says anything about this block.
    EXPECT_EQ(out[0].kind, midiStop);
    EXPECT_TRUE(clock.blocked);
    EXPECT_FALSE(clock.transport.started);

    // Fixed: the group starts again with its programs before the Start.
    const auto n = clock.process(GroupInputs{good}.on(feed(playingBlock(1024 / 24000.0, 512, 1024))), out);
    EXPECT_FALSE(clock.blocked);
    std::vector<int> kinds;
    for (std::size_t i = 0; i < n; ++i)
        kinds.push_back(out[i].kind);
    // Recovery repeats the full opening, programs included, although the host never stopped. The
    // check does not count on a Clock: ticks fall on multiples of 1000 samples, and the block from
    // 1024 to 1535 contains none.
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(kinds[0], midiStop);
    EXPECT_EQ(kinds[1], programChange);
    EXPECT_EQ(kinds[2], programChange);
    EXPECT_EQ(kinds[3], midiStart);
}

TEST(BspClockBlocking, TickLimitAndOutputOverflowBlock)
{
    const std::vector<BspPatternLane> parts{part(1, {{0.0, 2}})};
    auto clock = std::make_unique<BspClock>();
    BlockFeed feed;
    std::vector<BspMIDI> out(clockGroupEventCapacity);

    // 100000 samples at 120 bpm and 48 kHz need 100 ticks.
    EXPECT_GT(clock->process(GroupInputs{parts}.on(feed(playingBlock(0.0, 100000, 0))), out), 100u);
    // Ticks are 1000 samples apart here, so this block holds those at 0 to 99000. With Stop,
    // Program Change and Start that makes more than 100 events, well within the limit.
    EXPECT_FALSE(clock->blocked);

    // 4092 ticks are 170.5 quarter notes: 4092000 samples fit, one more does not.
    *clock = BspClock{};
    // The ticks lie at samples 0, 1000 and so on up to 4091000, which makes 4092. The clock was
    // replaced by a new one beforehand, so the opening Stop, Program Change and Start are sent
    // again and belong in the count.
    const auto fits = clock->process(GroupInputs{parts}.on(feed(playingBlock(0.0, 4092000, 0))), out);
    EXPECT_FALSE(clock->blocked);
    EXPECT_EQ(fits, 1u + 1u + 1u + 4092u); // Stop, Program Change, Start, clocks
    *clock = BspClock{};
    // The extra sample is number 4092000, which carries tick 4093. The whole block is then
    // refused: a single Stop goes out instead of a shortened run of Clocks.
    EXPECT_EQ(clock->process(GroupInputs{parts}.on(feed(playingBlock(0.0, 4092001, 0))), out), 1u);
    EXPECT_TRUE(clock->blocked);
    EXPECT_EQ(out[0].kind, midiStop);

    *clock = BspClock{};
    // The block needs eight events: Stop, Program Change, Start and Clocks at 0, 1000, 2000, 3000
    // and 4000. They do not fit in three slots, so the output is replaced by one Stop and the
    // transport is made inactive, rather than leaving the receiver with the part that happened to
    // fit.
    std::vector<BspMIDI> small(3);
    EXPECT_EQ(clock->process(GroupInputs{parts}.on(feed(playingBlock(0.0, 4800, 0))), small), 1u);
    EXPECT_TRUE(clock->blocked);
    EXPECT_EQ(small[0].kind, midiStop);
    EXPECT_FALSE(clock->transport.active);
}

TEST(BspClockBlocking, StoppedRunSwitchedOffSendsNothing)
{
    const std::vector<BspPatternLane> parts{part(1, {{0.0, 2}})};
    BspClock clock;
    BlockFeed feed;
    std::vector<BspMIDI> out(16);
    // A group that never ran has nothing to stop, so unlike a blocked group it is silent and not
    // marked as blocked.
    EXPECT_EQ(clock.process(GroupInputs{parts}.stopped().on(feed(playingBlock(0.0, 512, 0))), out), 0u);
    EXPECT_FALSE(clock.blocked);
    // A start below 0 never starts the group, though the clock runs.
    const auto n = clock.process(GroupInputs{parts}.startingAt(-1.0).on(feed(playingBlock(0.0, 512, 0))), out);
    for (std::size_t i = 0; i < n; ++i)
    {
        EXPECT_NE(out[i].kind, midiStart);
        EXPECT_NE(out[i].kind, programChange);
    }
    // More than one event shows that the clock is running without a Start: Stop from switching on,
    // and the Clock at sample 0. Without this check the loop above would also pass on empty
    // output.
    EXPECT_GT(n, 1u);
}

TEST(BspClockAudioThread, ProcessNeitherAllocatesNorLocks)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "The sanitizer owns the allocator in this build.";
    TransportStream stream(44100.0);
    // The stream is laid out to reach the costlier paths. Thirty seconds at 124 bpm cover 62
    // quarter notes, so playback passes the start at 4, the linked cues at 16 and 32 and the stop
    // at 48; the jump back to 8 then lands between start and stop and makes the group start over.
    stream.tempo(124.0).stop(1000).play(44100 * 30).jump(8.0).play(44100 * 4).stop(2000);
    const auto blocks = stream.randomBlocks(61, 1, 4096);
    const std::vector<BspPatternLane> parts{part(1, {{0.0, 2}, {16.0, 4}}), part(2, {{0.0, 5}}),
                                            part(10, {{0.0, 0}, {32.0, 3}})};
    auto clock = std::make_unique<BspClock>();
    BlockFeed feed;
    std::vector<BspMIDI> out(clockGroupEventCapacity);
    std::size_t events = 0;
    // Created after the blocks, parts, clock and output buffer, so that their allocations stay out
    // of the count.
    AllocationCounter counter;
    // The loop contains no test macros, as those may allocate. The feed and the input builder run
    // inside the counted part too, so they are held to the same rule as process.
    for (const auto& block : blocks)
        events += clock->process(
            GroupInputs{parts}.startingAt(4.0).stoppingAt(48.0).linked(BspLinkMode::relative).on(feed(block.transport)),
            out);
    // Read before the first expectation, so that anything the test framework allocates cannot be
    // blamed on the clock.
    const auto counts = counter.counts();
    // Guards against an empty pass: a clock that sent nothing, or was blocked throughout, would
    // skip the work being measured.
    EXPECT_GT(events, 0u);
    EXPECT_FALSE(clock->blocked);
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
}

} // namespace
} // namespace kestrova::tamberlin::test::bsp_clock_test
