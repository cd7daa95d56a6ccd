/*
 * Feeds SoftwarePatternClock one host block at a time and checks the note pulses it returns: Stop,
 * pattern select and Run, each with its note-off one gate later. Most multi-block tests describe a
 * host with TransportStream, cut it into blocks and pass these with a Lane to run, which turns
 * block offsets into stream samples and checks the order within each block. Tests of a single seam
 * or change call process directly, with a TransportBlock they move on by hand. The clock keeps its
 * selection, running state and owed note-offs between calls, so blocks must go to the same clock
 * in time order, and a new scenario needs a new clock. Each sequence of blocks passes through a
 * BlockFeed, which makes the BlockContext that process reads.
 */
#include "engine/timing/SoftwarePatternClock.h"

#include "instruments/InstrumentProfile.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/TransportStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace kestrova::tamberlin::test::software_pattern_clock_test
{
namespace
{
// One block's inputs of the clock, built with the defaults most tests share (channel 1, no delayed
// start, 4/4 bars, blocks of 512 samples at 48 kHz, nothing sent now, no Stop bar), so a test
// names only what it varies.
struct NoteInputs
{
    int profileIndex;
    // Held by reference, so the arrangement must outlive the builder. The setters return *this,
    // which lets a whole chain ending in on() work on a temporary inside one full expression.
    const Arrangement& arrangement;
    int channel = 1;
    bool delayedStart = false;
    // Bars count from 1: bar n begins at (n - 1) * barLength, so bar 3 of 4/4 is position 8. With
    // delayedStart set, 0 means that no start bar exists and Run is never sent.
    int startBar = 0;
    double barLength = 4.0;
    int blockLength = 512;
    double sampleRate = 48000.0;
    // Slots count from 0, so "nothing" has to be -1; 0 would ask for the first pattern.
    int sendNowSlot = -1;
    int stopBar = 0;

    NoteInputs& withChannel(int value)
    {
        channel = value;
        return *this;
    }
    NoteInputs& withDelayedStart(bool value)
    {
        delayedStart = value;
        return *this;
    }
    NoteInputs& withStartBar(int value)
    {
        startBar = value;
        return *this;
    }
    NoteInputs& withBarLength(double value)
    {
        barLength = value;
        return *this;
    }
    NoteInputs& withBlockLength(int value)
    {
        blockLength = value;
        return *this;
    }
    NoteInputs& withSampleRate(double value)
    {
        sampleRate = value;
        return *this;
    }
    NoteInputs& sendingNow(int value)
    {
        sendNowSlot = value;
        return *this;
    }
    NoteInputs& withStopBar(int value)
    {
        stopBar = value;
        return *this;
    }
    SoftwarePatternClock::Inputs on(const BlockContext& block) const
    {
        return {.profileIndex = profileIndex,
                .channel = channel,
                .delayedStart = delayedStart,
                .startBar = startBar,
                .barLength = barLength,
                .arrangement = arrangement,
                .block = block,
                .blockLength = blockLength,
                .sampleRate = sampleRate,
                .sendNowSlot = sendNowSlot,
                .stopBar = stopBar};
    }
};

constexpr int noInstrument = 0; // what a disabled lane passes
// The tests expect the TR-808 profile to select slot j with note 24 + j, so slot 0 is 24 and slot
// 3 is 27, and to use these two notes for Run and Stop.
constexpr int runNote808 = 32;
constexpr int stopNote808 = 33;

// A note placed at its absolute sample in the stream, where SoftwareNote has only an offset within
// its block. This makes gates that cross block ends a plain subtraction.
struct Note
{
    int64_t sample = 0;
    int channel = 1;
    int note = 0;
    bool on = false;
    int velocity = 100;
};

// The settings that stay the same for a whole run. It owns its arrangement, so the reference that
// NoteInputs takes remains valid across all blocks.
struct Lane
{
    int profile = tr808;
    int channel = 1;
    bool delayedStart = false;
    int startBar = 0;
    int stopBar = 0;
    Arrangement arrangement;
};

Arrangement cues(std::initializer_list<ArrangementCue> list)
{
    // Cues keep the order of the list, and each is a position in quarter notes with a slot: {4.0,
    // 1} switches to slot 1 at bar 2 of 4/4.
    Arrangement arrangement;
    for (const auto& cue : list)
        arrangement.cues[arrangement.count++] = cue;
    return arrangement;
}

// A custom note-pulse profile; slot j selects note values[j].
int publishPulseProfile(const std::string& key, int runNote, int stopNote, int velocity, int gateMs,
                        const std::vector<int>& values)
{
    // The returned index is what a test passes as profileIndex. The entry is given away on
    // publishing, so everything must be filled in before the last line.
    auto entry = std::make_unique<CustomProfileEntry>();
    entry->key = key;
    entry->name = key;
    entry->noteVelocity = velocity;
    entry->noteGateMs = gateMs;
    for (std::size_t i = 0; i < values.size(); ++i)
        entry->slotValues[i] = values[i];
    // The count covers every listed value, even one of -1: {50, 51, -1} gives three patterns, of
    // which slot 2 is within range but has no note.
    entry->profile.patternCount = static_cast<int32_t>(values.size());
    entry->profile.runNote = runNote;
    entry->profile.stopNote = stopNote;
    return publishCustomProfile(std::move(entry));
}

// Runs the clock over a host stream; notes at their samples in the stream. Each block's notes
// must lie inside the block and be sorted by (offset, seq) with seq counted from 0.
std::vector<Note> run(SoftwarePatternClock& clock, const std::vector<HostBlock>& blocks, const Lane& lane,
                      double sampleRate = 48000.0)
{
    std::vector<Note> result;
    std::vector<SoftwareNote> out(4096);
    BlockFeed feed;
    for (const auto& block : blocks)
    {
        // A block without transport carries no bar length, so 4/4 stands in for it.
        const auto barLength = block.transport ? block.transport->barLength : 4.0;
        const auto count = clock.process(NoteInputs{lane.profile, lane.arrangement}
                                             .withChannel(lane.channel)
                                             .withDelayedStart(lane.delayedStart)
                                             .withStartBar(lane.startBar)
                                             .withBarLength(barLength)
                                             .withBlockLength(block.numSamples)
                                             .withSampleRate(sampleRate)
                                             .withStopBar(lane.stopBar)
                                             .on(feed(block.transport)),
                                         out);
        // Marks which sequence numbers occurred. Together with the count below the loop this
        // proves that they are exactly 0 to count - 1: with three notes numbered 0, 1, 1 only two
        // entries become true, and 2 differs from 3.
        std::vector<bool> seen(count, false);
        for (std::size_t i = 0; i < count; ++i)
        {
            EXPECT_GE(out[i].offset, 0);
            EXPECT_LT(out[i].offset, block.numSamples);
            EXPECT_LT(out[i].seq, count);
            // A failed EXPECT does not end the function, so this guard keeps a bad sequence number
            // from writing outside the vector.
            if (out[i].seq < count)
                seen[out[i].seq] = true;
            // The sequence number decides only between notes on the same sample, where order
            // matters (Stop, then select, then Run). Across different offsets it may go up or
            // down.
            if (i > 0)
            {
                EXPECT_TRUE(out[i - 1].offset < out[i].offset ||
                            (out[i - 1].offset == out[i].offset && out[i - 1].seq < out[i].seq));
            }
            result.push_back(
                {block.firstSample + out[i].offset, out[i].channel, out[i].note, out[i].on, out[i].velocity});
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(count));
    }
    return result;
}

std::vector<Note> onsOf(const std::vector<Note>& notes, int note = -1)
{
    // A negative note number matches every note, which is how callers ask for all note-ons.
    std::vector<Note> result;
    for (const auto& n : notes)
        if (n.on && (note < 0 || n.note == note))
            result.push_back(n);
    return result;
}

std::vector<int> onNumbers(const std::vector<Note>& notes)
{
    std::vector<int> result;
    for (const auto& n : onsOf(notes))
        result.push_back(n.note);
    return result;
}

// Every note-on is followed, for its channel and note, by exactly one note-off one gate later,
// before any further note-on of that note; no note-off comes without its note-on.
void expectGatedPairs(const std::vector<Note>& notes, int64_t gate)
{
    // Start sample of each note still sounding, keyed by channel and note, because the same note
    // on two channels makes two independent pulses.
    std::map<std::pair<int, int>, int64_t> open;
    for (const auto& n : notes)
    {
        const auto key = std::make_pair(n.channel, n.note);
        if (n.on)
        {
            // The list is walked in output order, so when an off and a new on of one note share a
            // sample, the off has to come first.
            EXPECT_EQ(open.count(key), 0u) << "note " << n.note << " on again at " << n.sample << " before its off";
            open[key] = n.sample;
        }
        else
        {
            const auto found = open.find(key);
            // This has to be an ASSERT: it returns before the end iterator is dereferenced on the
            // next line.
            ASSERT_NE(found, open.end()) << "note-off of " << n.note << " at " << n.sample << " without a note-on";
            EXPECT_EQ(n.sample - found->second, gate) << "note " << n.note << " on at " << found->second;
            open.erase(found);
        }
    }
    // Holds only if the stream runs on for at least one gate after the last note-on, so streams
    // checked here need a tail.
    EXPECT_TRUE(open.empty()) << open.size() << " notes left hanging";
}

struct GateCase
{
    const char* name;
    double sampleRate;
    int gateMs; // -1: the built-in TR-808 profile
    int velocity;
    // The expected gate in samples, written out rather than computed from gateMs, so that rounding
    // and the minimum length are checked too.
    int64_t gate;
    uint32_t seed;
};

// GoogleTest finds this overload through the parameter's type and uses it to show a case by its
// name instead of its bytes.
void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoftwarePatternClockGates : public ::testing::TestWithParam<GateCase>
{
};

TEST_P(SoftwarePatternClockGates, NoteOffsFollowTheirNoteOnsByOneGateAcrossBlocks)
{
    const auto& c = GetParam();
    Lane lane;
    lane.profile = c.gateMs < 0 ? tr808 : publishPulseProfile("pulse-gate", 36, 37, c.velocity, c.gateMs, {40, 41, 42});
    const auto run0 = c.gateMs < 0 ? runNote808 : 36;
    // Bar 15 begins at position 56. The first stretch of playback ends at 30 and never reaches it;
    // the second goes from 6 to 66 and does.
    lane.stopBar = 15;
    // Cues every two quarter notes, alternating slots, so every switch sends a select note.
    for (int i = 0; i < 24; ++i)
        lane.arrangement.cues[lane.arrangement.count++] = {i * 2.0 + 0.37, i % 3};

    // A quarter note lasts half a second at 120 bpm: 24000 samples at 48 kHz, 22050 at 44.1 kHz.
    const auto perQuarter = static_cast<int64_t>(c.sampleRate / 2); // 120 bpm
    TransportStream stream(c.sampleRate);
    // The two closing quarter notes of standstill last one second, far longer than the longest
    // gate of 25 ms, so every owed note-off comes out before the stream ends.
    stream.tempo(120.0)
        .stop(3000)
        .play(perQuarter * 30)
        .stop(5000)
        .jump(6.0)
        .play(perQuarter * 60)
        .stop(perQuarter * 2);
    SoftwarePatternClock clock;
    BlockFeed feed;
    const auto notes = run(clock, stream.randomBlocks(c.seed, 1, 1200), lane, c.sampleRate);

    expectGatedPairs(notes, c.gate);
    for (const auto& n : onsOf(notes))
        EXPECT_EQ(n.velocity, c.velocity);
    // Started twice (after the stop and after the jump), stopped by the host, the song stop.
    EXPECT_EQ(onsOf(notes, run0).size(), 2u);
    // A lower bound that shows the pairs check had enough to work on. The cues alone are crossed
    // 15 times in the first stretch (0.37 to 28.37) and 21 times in the second (6.37 to 46.37).
    EXPECT_GE(onsOf(notes).size(), 30u);
}

// 7 ms at 44.1 kHz is 308.7 samples, rounded to 309. A gate of 0 ms still lasts one sample, so on
// and off never coincide. The gate of 2400 samples is longer than the 1200-sample limit on blocks,
// so there each note-off falls in a later block than its note-on.
INSTANTIATE_TEST_SUITE_P(Profiles, SoftwarePatternClockGates,
                         ::testing::Values(GateCase{"tr808 at 48 kHz", 48000.0, -1, 100, 480, 1},
                                           GateCase{"custom 7 ms at 44.1 kHz", 44100.0, 7, 90, 309, 2},
                                           GateCase{"custom 0 ms", 48000.0, 0, 64, 1, 3},
                                           GateCase{"custom 25 ms over tiny blocks", 96000.0, 25, 127, 2400, 4}));

// A pulse at offset 200 of a 512-sample block at 48 kHz: its note-off is at offset 168 of the next.
TEST(SoftwarePatternClockGates, PulseLateInABlockEndsInTheNextBlock)
{
    // At 120 bpm and 48 kHz a quarter note is 24000 samples, so this cue falls exactly on sample
    // 200.
    const auto arrangement = cues({{200.0 / 24000.0, 0}});
    SoftwarePatternClock clock;
    BlockFeed feed;
    std::vector<SoftwareNote> out(64);
    TransportBlock block;
    block.playing = true;
    block.numSamples = 512;
    auto count = clock.process(NoteInputs{tr808, arrangement}.on(feed(block)), out);
    std::vector<std::tuple<int, bool, int>> seen; // note, on, offset
    for (std::size_t i = 0; i < count; ++i)
        seen.emplace_back(out[i].note, out[i].on, out[i].offset);
    // No cue is in force before offset 200, and Run waits for the first selection instead of going
    // out at 0. The new instrument's Stop pulse does start at 0, and its 480-sample gate ends
    // within this block.
    EXPECT_EQ(seen, (std::vector<std::tuple<int, bool, int>>{
                        {stopNote808, true, 0}, {24, true, 200}, {runNote808, true, 200}, {stopNote808, false, 480}}));
    // Moving on by exactly one block makes the second call a continuation; any other position
    // could count as a jump and stop the instrument.
    block.ppq = 512.0 / 24000.0;
    count = clock.process(NoteInputs{tr808, arrangement}.on(feed(block)), out);
    seen.clear();
    for (std::size_t i = 0; i < count; ++i)
        seen.emplace_back(out[i].note, out[i].on, out[i].offset);
    // Both pulses began at 200, and 200 + 480 - 512 = 168.
    EXPECT_EQ(seen, (std::vector<std::tuple<int, bool, int>>{{24, false, 168}, {runNote808, false, 168}}));
}

// Stopped at bar 3 with cues at bar 1 (slot 0) and bar 2 (slot 1): slot 1's note, once.
TEST(SoftwarePatternClockHost, StoppedHostSelectsThePatternOnce)
{
    Lane lane;
    lane.arrangement = cues({{0.0, 0}, {4.0, 1}});
    TransportStream stream(48000.0);
    // The standstill spans 188 blocks of 256 samples, so a select repeated per block would show up
    // in the list. Position 8 is past both cues, and the later one, at 4, is in force.
    stream.tempo(120.0).jump(8.0).stop(48000);
    SoftwarePatternClock clock;
    BlockFeed feed;
    const auto notes = run(clock, stream.fixedBlocks(256), lane);
    // The new instrument's Stop note, then the select note of slot 1 (note 25).
    EXPECT_EQ(onNumbers(notes), (std::vector<int>{stopNote808, 25}));
    EXPECT_EQ(onsOf(notes, 25)[0].sample, 0);
}

TEST(SoftwarePatternClockHost, PlaybackFromTheStartSelectsThenRuns)
{
    struct Case
    {
        const char* name;
        int profile;
        int select;
        int runNote;
    };
    // The two profiles get their select notes differently. The TR-808's go up by one per slot,
    // while the TB-303's come from a table in which slot 0 is 60 and slot 3 is 65, not 63; that is
    // why a slot other than 0 is checked too.
    for (const auto& c : {Case{"tr808", tr808, 24, runNote808}, Case{"tb303 note table", tb303, 60, 73}})
    {
        SCOPED_TRACE(c.name);
        Lane lane;
        lane.profile = c.profile;
        lane.channel = 10;
        lane.arrangement = cues({{0.0, 0}, {4.0, 3}});
        TransportStream stream(48000.0);
        stream.tempo(120.0).play(24000 * 6);
        SoftwarePatternClock clock;
        BlockFeed feed;
        const auto notes = run(clock, stream.fixedBlocks(512), lane);
        const auto ons = onsOf(notes);
        // The first of the four is the Stop pulse of the new instrument, so the checks below begin
        // at index 1. ASSERT ends the test before a short list is indexed.
        ASSERT_EQ(ons.size(), 4u);
        EXPECT_EQ(ons[1].note, c.select);
        EXPECT_EQ(ons[2].note, c.runNote);
        EXPECT_EQ(ons[1].sample, 0);
        EXPECT_EQ(ons[2].sample, 0);
        EXPECT_EQ(ons[3].sample, 4 * 24000);                  // the cue at 4, without lead
        EXPECT_EQ(ons[3].note, c.profile == tb303 ? 65 : 27); // slot 3
        for (const auto& n : notes)
            EXPECT_EQ(n.channel, 10);
    }
}

// Song stop at bar 5 (position 16): Stop note there, then nothing until the host jumps back.
TEST(SoftwarePatternClockStopBar, StopsAtTheBarAndRunsAgainAfterAJumpBack)
{
    Lane lane;
    lane.stopBar = 5;
    lane.arrangement = cues({{0.0, 0}, {8.0, 1}, {20.0, 2}});
    TransportStream stream(48000.0);
    // The first stretch goes on to 24, past the cue at 20, which must stay silent because the song
    // stopped at 16. The second runs from 4 to 18 and meets the stop bar again, 12 quarter notes
    // after the jump.
    stream.tempo(120.0).play(24000 * 24).jump(4.0).play(24000 * 14);
    SoftwarePatternClock clock;
    BlockFeed feed;
    const auto notes = run(clock, stream.randomBlocks(7, 64, 2048), lane);
    const int64_t jump = 24000 * 24;
    std::vector<std::pair<int64_t, int>> ons;
    for (const auto& n : onsOf(notes))
        ons.emplace_back(n.sample, n.note);
    // At the jump there is no Stop note, since the instrument is already stopped. Note 24 is sent
    // again because the cue at 0 is the last one at or before 4, and the cue at 8 follows 4
    // quarter notes later.
    const std::vector<std::pair<int64_t, int>> expected{{0, stopNote808},
                                                        {0, 24},
                                                        {0, runNote808},
                                                        {8 * 24000, 25},
                                                        {16 * 24000, stopNote808},
                                                        {jump, 24},
                                                        {jump, runNote808},
                                                        {jump + 4 * 24000, 25},
                                                        {jump + 12 * 24000, stopNote808}};
    EXPECT_EQ(ons, expected);
    expectGatedPairs(notes, 480);
}

TEST(SoftwarePatternClockDelayedStart, RunsAtTheStartBarAndNeverWithoutOne)
{
    TransportStream stream(48000.0);
    stream.tempo(120.0).play(24000 * 12);
    const auto blocks = stream.randomBlocks(9, 100, 1500);

    // Start bar 3 is position 8. By then the cue at 4 has replaced the one at 0, so slot 1 is
    // selected together with Run and slot 0 is never sent: nothing is selected on the way to the
    // start bar.
    Lane lane;
    lane.delayedStart = true;
    lane.startBar = 3;
    lane.arrangement = cues({{0.0, 0}, {4.0, 1}, {10.0, 2}});
    SoftwarePatternClock clock;
    BlockFeed feed;
    auto notes = run(clock, blocks, lane);
    std::vector<std::pair<int64_t, int>> ons;
    for (const auto& n : onsOf(notes))
        ons.emplace_back(n.sample, n.note);
    EXPECT_EQ(ons, (std::vector<std::pair<int64_t, int>>{
                       {0, stopNote808}, {8 * 24000, 25}, {8 * 24000, runNote808}, {10 * 24000, 26}}));

    // A fresh clock on the same blocks: with delayed start on and no start bar, only the new
    // instrument's Stop pulse remains.
    lane.startBar = 0;
    SoftwarePatternClock never;
    notes = run(never, blocks, lane);
    EXPECT_EQ(onNumbers(notes), (std::vector<int>{stopNote808}));
}

TEST(SoftwarePatternClockChanges, ChannelChangeStopsBothChannelsAndRestartsAtOnce)
{
    const auto arrangement = cues({{0.0, 2}});
    SoftwarePatternClock clock;
    BlockFeed feed;
    std::vector<SoftwareNote> out(64);
    TransportBlock block;
    block.playing = true;
    block.numSamples = 512;
    block.ppq = 0.0;
    clock.process(NoteInputs{tr808, arrangement}.on(feed(block)), out);
    ASSERT_TRUE(clock.running);
    // The position continues without a jump, so the restart below can only come from the change of
    // channel.
    block.ppq = 512.0 / 24000.0;
    const auto count = clock.process(NoteInputs{tr808, arrangement}.withChannel(2).on(feed(block)), out);
    std::vector<std::tuple<int, int, int>> ons; // channel, note, offset
    for (std::size_t i = 0; i < count; ++i)
        if (out[i].on)
            ons.emplace_back(out[i].channel, out[i].note, out[i].offset);
    // The old channel is stopped first, then the new one gets the full opening of Stop, select and
    // Run, all at offset 0 so that no time is lost. Slot 2 is note 26.
    EXPECT_EQ(ons, (std::vector<std::tuple<int, int, int>>{
                       {1, stopNote808, 0}, {2, stopNote808, 0}, {2, 26, 0}, {2, runNote808, 0}}));
    EXPECT_TRUE(clock.running);
}

TEST(SoftwarePatternClockChanges, DisabledLaneStopsTheOldInstrumentOnceAndDeliversOwedNoteOffs)
{
    const auto arrangement = cues({{0.0, 0}});
    SoftwarePatternClock clock;
    BlockFeed feed;
    std::vector<SoftwareNote> out(64);
    TransportBlock block;
    block.playing = true;
    block.numSamples = 256;
    // A block of 256 samples is shorter than the 480-sample gate, so all three pulses begun here
    // still owe their note-offs when the lane is disabled.
    clock.process(NoteInputs{tr808, arrangement}.withChannel(3).withBlockLength(256).on(feed(block)), out);
    ASSERT_TRUE(clock.running);

    // No instrument: the old Stop note once; the offs owed by the first block still come (the
    // first Stop pulse's among them).
    block.ppq = 256.0 / 24000.0;
    auto count =
        clock.process(NoteInputs{noInstrument, arrangement}.withChannel(3).withBlockLength(256).on(feed(block)), out);
    std::vector<std::tuple<int, bool, int>> seen; // note, on, offset
    for (std::size_t i = 0; i < count; ++i)
        seen.emplace_back(out[i].note, out[i].on, out[i].offset);
    // The first pulses end at 480 - 256 = 224. The Stop note is struck again at offset 0 while its
    // first pulse still sounds, yet the first note-off, due in this same block, is still expected.
    EXPECT_EQ(seen,
              (std::vector<std::tuple<int, bool, int>>{
                  {stopNote808, true, 0}, {24, false, 224}, {runNote808, false, 224}, {stopNote808, false, 224}}));
    block.ppq = 512.0 / 24000.0;
    count =
        clock.process(NoteInputs{noInstrument, arrangement}.withChannel(3).withBlockLength(256).on(feed(block)), out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].note, stopNote808);
    EXPECT_FALSE(out[0].on);
    // The second Stop pulse began at stream sample 256 and ends at 736, which is offset 224 of the
    // block starting at 512.
    EXPECT_EQ(out[0].offset, 480 - 256);
    block.ppq = 768.0 / 24000.0;
    EXPECT_EQ(
        clock.process(NoteInputs{noInstrument, arrangement}.withChannel(3).withBlockLength(256).on(feed(block)), out),
        0u);
    // The same position a second time: a repeated block must stay silent as well.
    EXPECT_EQ(
        clock.process(NoteInputs{noInstrument, arrangement}.withChannel(3).withBlockLength(256).on(feed(block)), out),
        0u);
}

TEST(SoftwarePatternClockSendNow, SelectsAtOnceOnlyValidNewSlotsAndKeepsTheLaterNoteOff)
{
    // A gate of 1000 ms is 48000 samples, or ten blocks of 4800, so no note-off falls due during
    // the six sends below.
    const auto longGate = publishPulseProfile("pulse-long", 36, 37, 100, 1000, {50, 51, -1});
    SoftwarePatternClock clock;
    BlockFeed feed;
    std::vector<SoftwareNote> out(64);
    TransportBlock stopped;
    stopped.numSamples = 4800;
    // Without cues the sent slot is the only source of select notes.
    const Arrangement none;
    // Each call is one block of 4800 samples, so the calls below make up blocks 0 to 5 and their
    // order fixes the note-off times checked at the end.
    const auto send = [&](int slot)
    {
        std::vector<std::pair<int, bool>> notes;
        const auto count =
            clock.process(NoteInputs{longGate, none}.withBlockLength(4800).sendingNow(slot).on(feed(stopped)), out);
        for (std::size_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(out[i].offset, out[i].on ? 0 : out[i].offset);
            notes.emplace_back(out[i].note, out[i].on);
        }
        return notes;
    };
    using Notes = std::vector<std::pair<int, bool>>;
    // The first call also introduces the instrument, so its Stop note 37 precedes the select note.
    EXPECT_EQ(send(0), (Notes{{37, true}, {50, true}}));
    EXPECT_EQ(send(0), Notes{}); // already selected
    EXPECT_EQ(send(3), Notes{}); // beyond the pattern count
    EXPECT_EQ(send(2), Notes{}); // a slot without a note
    EXPECT_EQ(send(1), (Notes{{51, true}}));
    EXPECT_EQ(send(0), (Notes{{50, true}})); // 50 again, 24000 samples after its first note-on
    // 48000 samples of gate: the first note-on of 50 would end at 48000, the second at 72000;
    // only the later one stands. Blocks 6.. of 4800 samples: 37 and 51 end first.
    std::vector<std::pair<int64_t, int>> offs;
    // Counting starts at 6 because the sends used up blocks 0 to 5. Note 51 was sent in block 4
    // and ends at 19200 + 48000 = 67200; note 50 was last sent in block 5 and ends at 72000. An
    // extra 50 at 48000 would mean that its first note-off had cut the second pulse short.
    for (int block = 6; block < 20; ++block)
    {
        const auto count = clock.process(NoteInputs{longGate, none}.withBlockLength(4800).on(feed(stopped)), out);
        for (std::size_t i = 0; i < count; ++i)
        {
            EXPECT_FALSE(out[i].on);
            offs.emplace_back(block * 4800LL + out[i].offset, out[i].note);
        }
    }
    EXPECT_EQ(offs,
              (std::vector<std::pair<int64_t, int>>{{48000, 37}, {4 * 4800 + 48000, 51}, {5 * 4800 + 48000, 50}}));
}

TEST(SoftwarePatternClockHost, LostTimingAndJumpsStopARunningInstrument)
{
    const auto arrangement = cues({{0.0, 0}});
    struct Case
    {
        const char* name;
        std::optional<TransportBlock> transport;
    };
    TransportBlock playing;
    playing.playing = true;
    playing.numSamples = 512;
    auto stopped = playing;
    stopped.playing = false;
    // The position where the first block ended, so that in this case and in the one without tempo
    // nothing but the lost timing can cause the Stop.
    stopped.ppq = 512.0 / 24000.0;
    auto noTempo = stopped;
    noTempo.playing = true;
    noTempo.tempo = 0.0;
    auto jumped = noTempo;
    jumped.tempo = 120.0;
    jumped.ppq = 12.0;
    // Back from where the first block ended; back to its very start would be the same block again.
    auto backwards = jumped;
    // This is 120 samples into the first block, where 512 is expected: 392 samples back, far
    // beyond the tolerance of 24 samples (0.001 quarter notes).
    backwards.ppq = 0.005;
    for (const auto& c : {Case{"host stopped", stopped}, Case{"tempo 0", noTempo}, Case{"no transport", std::nullopt},
                          Case{"jump ahead", jumped}, Case{"jump back", backwards}})
    {
        SCOPED_TRACE(c.name);
        SoftwarePatternClock clock;
        BlockFeed feed;
        std::vector<SoftwareNote> out(64);
        clock.process(NoteInputs{tr808, arrangement}.on(feed(playing)), out);
        ASSERT_TRUE(clock.running);
        const auto count = clock.process(NoteInputs{tr808, arrangement}.on(feed(c.transport)), out);
        // Only a minimum, because after a jump the instrument starts again in the same block and
        // more notes follow. What matters is that Stop is the very first.
        ASSERT_GE(count, 1u);
        EXPECT_EQ(out[0].note, stopNote808);
        EXPECT_TRUE(out[0].on);
        EXPECT_EQ(out[0].offset, 0);
    }
}

// A moment between a block's last sample and its end belongs to that block: the next block
// starts after it, so sending it there is the only chance. It goes out on the last sample.
TEST(SoftwarePatternClockBlockEdges, MomentInTheLastSampleOfABlockIsNotLost)
{
    const auto qnPerSample = 1.0 / 24000.0;
    struct Case
    {
        const char* name;
        Lane lane;
        int note;
        std::vector<std::pair<int, int>> ons; // block, offset
    };
    // All three lanes put their moment at position 8: a cue, start bar 3 or stop bar 3.
    Lane switchLane;
    switchLane.arrangement = cues({{0.0, 0}, {8.0, 1}});
    Lane startLane = switchLane;
    startLane.delayedStart = true;
    startLane.startBar = 3;
    Lane stopLane = switchLane;
    stopLane.stopBar = 3;
    // (The song-stop case also has the new instrument's Stop pulse at the very start.)
    for (const auto& c :
         {Case{"pattern switch", switchLane, 25, {{1, 511}}}, Case{"delayed Run", startLane, runNote808, {{1, 511}}},
          Case{"song stop", stopLane, stopNote808, {{0, 0}, {1, 511}}}})
    {
        SCOPED_TRACE(c.name);
        SoftwarePatternClock clock;
        BlockFeed feed;
        std::vector<SoftwareNote> out(64);
        std::vector<std::pair<int, int>> ons; // block, offset
        for (int i = 0; i < 3; ++i)
        {
            TransportBlock block;
            block.playing = true;
            block.barLength = 4.0;
            block.numSamples = 512;
            // Block 1 starts 511.5 samples before 8.0, so the moment lies after its last sample,
            // 511, but before its end at 512. Rounding up would give 512, outside the block, while
            // block 2 starts half a sample too late to see it.
            block.ppq = 8.0 - (512 * 2 - 0.5 - 512 * i) * qnPerSample; // 8.0 lies half a sample before block 2
            const auto count = clock.process(NoteInputs{tr808, c.lane.arrangement}
                                                 .withDelayedStart(c.lane.delayedStart)
                                                 .withStartBar(c.lane.startBar)
                                                 .withStopBar(c.lane.stopBar)
                                                 .on(feed(block)),
                                             out);
            // All three blocks are collected, so a moment sent again in block 2 fails the
            // comparison just as a lost one does.
            for (std::size_t k = 0; k < count; ++k)
                if (out[k].on && out[k].note == c.note)
                    ons.emplace_back(i, out[k].offset);
        }
        EXPECT_EQ(ons, c.ons);
    }
}

// Under a tempo change the host's next position differs slightly from where the previous block
// ended at its own tempo. A cue in such a gap is still switched; a stop in such an overlap is not
// followed by a second start.
TEST(SoftwarePatternClockBlockEdges, TempoChangeSeamsLoseNoCueAndRestartNothing)
{
    const auto qnPerSample = 1.0 / 24000.0;
    const auto arrangement = cues({{0.0, 0}, {1.0, 1}});
    BlockFeed feed;
    // Bars of one quarter note put stop bar 2 at position 1.0, the place of the second cue, so
    // both halves of the test work around the same point.
    const auto play = [&](SoftwarePatternClock& clock, double ppq, int stopBar, std::vector<SoftwareNote>& out)
    {
        TransportBlock block;
        block.playing = true;
        block.numSamples = 512;
        block.ppq = ppq;
        return clock.process(NoteInputs{tr808, arrangement}.withBarLength(1.0).withStopBar(stopBar).on(feed(block)),
                             out);
    };
    std::vector<SoftwareNote> out(64);

    // The first block ends (at 120 bpm) 10 samples before 1.0; the host then reports 1.0 + 10
    // samples, within the 0.001 quarter notes that still count as continuing.
    SoftwarePatternClock gap;
    play(gap, 1.0 - 522 * qnPerSample, 0, out);
    // The step from 10 samples before to 10 after is 20 samples, or 0.00083 quarter notes. The
    // clock must look for cues from where it left off, not from the position the host reports.
    const auto count = play(gap, 1.0 + 10 * qnPerSample, 0, out);
    std::vector<int> ons;
    for (std::size_t i = 0; i < count; ++i)
        if (out[i].on)
            ons.push_back(out[i].note);
    // The select note alone: a Stop or Run beside it would mean that the seam was taken for a
    // jump.
    EXPECT_EQ(ons, (std::vector<int>{25}));
    EXPECT_EQ(gap.lastSelected, 1);

    // Stop bar 2 (position 1.0) 500 samples into the first block; the host's next block starts 8
    // samples before it (20 samples short of the prediction: still continuing).
    SoftwarePatternClock overlap;
    play(overlap, 1.0 - 500 * qnPerSample, 2, out);
    ASSERT_FALSE(overlap.running);
    // The stop lies ahead of the reported position once more, but the song has already ended
    // there. Only the note-offs still owed may come, such as that of the Stop pulse at 500 + 480 -
    // 512 = 468.
    const auto after = play(overlap, 1.0 - 8 * qnPerSample, 2, out);
    for (std::size_t i = 0; i < after; ++i)
        EXPECT_FALSE(out[i].on) << "note " << out[i].note;
    EXPECT_FALSE(overlap.running);
}

TEST(SoftwarePatternClockAudioThread, ProcessNeitherAllocatesNorLocks)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "The sanitizer owns the allocator in this build.";
    // Publishing a profile, cutting the stream and creating the output vector all allocate, so
    // they are done before the counter exists.
    const auto custom = publishPulseProfile("pulse-alloc", 36, 37, 90, 15, {40, 41, 42, 43});
    TransportStream stream(44100.0);
    stream.tempo(126.0).rampTempo(140.0).stop(1000).play(44100 * 20).jump(2.0).play(44100 * 6).stop(3000);
    const auto blocks = stream.randomBlocks(71, 1, 4096);
    Lane lane;
    lane.profile = custom;
    lane.stopBar = 12;
    for (int i = 0; i < 20; ++i)
        lane.arrangement.cues[lane.arrangement.count++] = {i * 2.0, i % 4};
    std::vector<SoftwareNote> out(4096);
    SoftwarePatternClock clock;
    BlockFeed feed;
    std::size_t notes = 0;
    AllocationCounter counter;
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& block = blocks[i];
        // Half way through, the profile changes to the TR-808, and every 97th block sends a slot
        // directly, so that the instrument change and the immediate select are measured as well as
        // steady playback.
        notes += clock.process(NoteInputs{i < blocks.size() / 2 ? lane.profile : tr808, lane.arrangement}
                                   .withChannel(lane.channel)
                                   .withBlockLength(block.numSamples)
                                   .withSampleRate(44100.0)
                                   .sendingNow(i % 97 == 0 ? static_cast<int>(i % 4) : -1)
                                   .withStopBar(lane.stopBar)
                                   .on(feed(block.transport)),
                               out);
    }
    // Read before the first EXPECT, so that nothing the checks do themselves can be counted.
    const auto counts = counter.counts();
    // Shows that the clock really sent notes; an idle one would reach zero allocations and locks
    // without proving much.
    EXPECT_GT(notes, 0u);
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
}

} // namespace
} // namespace kestrova::tamberlin::test::software_pattern_clock_test
