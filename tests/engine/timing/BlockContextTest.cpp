/*
 * Checks that one decision per host callback, made when BlockFeed turns a transport block into a
 * BlockContext, is obeyed alike by five different clocks. A table of rows bends a pair of
 * consecutive blocks; the main test feeds both through a new BlockFeed, compares the decision with
 * the row, then hands the same two contexts to a probe per clock. A probe knows nothing of the row
 * and infers from the clock's output or status how the second block was taken. Two further tests
 * cover BlockFollower's memory of the callback before and the reading of the play head.
 */
#include "engine/timing/BlockContext.h"
#include "engine/timing/ArrangementClock.h"
#include "engine/timing/BspClock.h"
#include "engine/timing/CueScheduler.h"
#include "engine/timing/ManagedTransport.h"
#include "engine/timing/SoftwarePatternClock.h"

#include "instruments/InstrumentProfile.h"
#include "tests/support/TransportStream.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace block_context_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{
constexpr int blockLength = 2048; // two MIDI Clocks and a bit at 120 bpm and 48 kHz
// Quarter notes per sample: 120 bpm is 2 quarter notes a second, so 48000 samples hold 2 and one
// quarter note is 24000 samples. The blocks built here rely on that tempo and rate, so changing
// either means changing this too.
constexpr double step = 1.0 / 24000.0;
constexpr int noteInstrument = 5;

// How a clock took the second of two blocks.
enum class Seen
{
    continues,
    jump,
    repeat,
    unusable
};

// Gives words for failure messages. EXPECT_EQ on two const char* compares addresses, not text, so
// the comparisons below rest on both sides getting their literal from this one switch; comparing
// with a literal written elsewhere could fail on equal text.
const char* nameOf(Seen seen)
{
    switch (seen)
    {
    case Seen::continues:
        return "continues";
    case Seen::jump:
        return "jump";
    case Seen::repeat:
        return "repeat";
    case Seen::unusable:
        return "unusable";
    }
    return "?";
}

// A playing block at ppq 8 (a bar start in 4/4), 2048 samples at 120 bpm, sample time 192000.
TransportBlock firstBlock()
{
    // The sample time agrees with the position, as 8 quarter notes at 24000 samples each make
    // 192000. Rows that break the agreement do so on purpose in their shape.
    auto block = steadyBlock(8.0, blockLength, 192000);
    return block;
}

// The block that follows first exactly, in position and sample time.
TransportBlock following(const TransportBlock& first)
{
    auto block = first;
    // With firstBlock this gives 8 + 2048 / 24000 = 8.08533 and sample time 194048. The step is
    // fixed, so the result is exact only for a first block at 120 bpm and 48 kHz.
    block.ppq = first.ppq + first.numSamples * step;
    block.lastBarStart = std::floor(block.ppq / 4.0) * 4.0;
    // A first block without a sample time leads to a second without one, since the copy above
    // already carries the empty optional.
    if (first.sampleTime)
        block.sampleTime = *first.sampleTime + first.numSamples;
    return block;
}

// One case of the table. The second block is built from the unshaped first before shape runs, so a
// shape that changes the first block must make the matching change to the second itself, as the
// rows that drop both sample times do.
struct Row
{
    const char* name;
    std::function<void(TransportBlock& first, TransportBlock& second)> shape;
    Seen expected;
    bool offline = false;
};

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        {"position and sample time follow", [](auto&, auto&) {}, Seen::continues},
        {"position follows, neither block has a sample time",
         [](auto& first, auto& second)
         {
             first.sampleTime.reset();
             second.sampleTime.reset();
         },
         Seen::continues},
        {"position follows, only the first has a sample time", [](auto&, auto& second) { second.sampleTime.reset(); },
         Seen::continues},
        {"sample time breaks while the position looks continuous",
         [](auto&, auto& second) { *second.sampleTime += 4096; }, Seen::jump},
        {"position jumps ahead while the sample time follows", [](auto&, auto& second) { second.ppq += 4.0; },
         Seen::jump},
        {"position within 0.001 quarter notes short of the prediction, no sample times",
         [](auto& first, auto& second)
         {
             first.sampleTime.reset();
             second.sampleTime.reset();
             // 0.0009 quarter notes are about 22 samples, just inside the tolerance. Without
             // sample times the position is the one thing left to judge by, so both have to be
             // removed for this row to test the tolerance.
             second.ppq -= 0.0009;
         },
         Seen::continues},
        {"position off the prediction by more than 0.001 quarter notes, no sample times",
         [](auto& first, auto& second)
         {
             first.sampleTime.reset();
             second.sampleTime.reset();
             // About 26 samples off the prediction, just outside the tolerance; together with the
             // row before it this pins the limit from both sides of 0.001.
             second.ppq += 0.0011;
         },
         Seen::jump},
        {"tempo changes at the seam", [](auto&, auto& second) { second.tempo = 121.0; }, Seen::continues},
        {"the same block again", [](auto& first, auto& second) { second = first; }, Seen::repeat},
        {"the same block again without a sample time",
         [](auto& first, auto& second)
         {
             // The order matters: the sample time is dropped first, so the copy on the next line
             // lacks it too and the two blocks are equal in every field.
             first.sampleTime.reset();
             second = first;
         },
         Seen::repeat},
        {"position beyond 1e9 quarter notes", [](auto&, auto& second) { second.ppq = 1.5e9; }, Seen::unusable},
        {"position at the bound of 1e9 quarter notes", [](auto&, auto& second) { second.ppq = 1.0e9; }, Seen::jump},
        {"tempo 0", [](auto&, auto& second) { second.tempo = 0.0; }, Seen::unusable},
        {"tempo beyond 1000 bpm", [](auto&, auto& second) { second.tempo = 1000.5; }, Seen::unusable},
        {"tempo rises to exactly 1000 bpm at the seam", [](auto&, auto& second) { second.tempo = 1000.0; },
         Seen::continues},
        {"position not finite", [](auto&, auto& second) { second.ppq = std::numeric_limits<double>::infinity(); },
         Seen::unusable},
        {"looping, playing on inside the loop",
         [](auto& first, auto& second)
         {
             for (auto* block : {&first, &second})
             {
                 block->looping = true;
                 block->loop = LoopRange{0.0, 16.0};
             }
         },
         Seen::continues},
        {"looping, wraps back to the loop start while the sample time follows",
         [](auto& first, auto& second)
         {
             for (auto* block : {&first, &second})
             {
                 block->looping = true;
                 // The loop ends exactly where the first block ends, at about 8.0853, so the
                 // second block starts at 4.0 with no samples skipped. The sample time still
                 // follows, which makes the position the sole sign of the wrap.
                 block->loop = LoopRange{4.0, first.ppq + first.numSamples * step};
             }
             second.ppq = 4.0;
             second.lastBarStart = 4.0;
         },
         Seen::jump},
        {"offline, position and sample time follow", [](auto&, auto&) {}, Seen::continues, true},
        {"offline, sample time breaks", [](auto&, auto& second) { *second.sampleTime += 1; }, Seen::jump, true},
    };
    return table;
}

// What the one decision says of a row.
Seen decided(const BlockContext& block)
{
    // The order of the tests is the order of precedence: an unusable block is never reported as a
    // repeat or a jump, and a repeat is never reported as a jump. Whatever remains and does not
    // continue counts as a jump, including the first block of a timeline.
    if (!block.usable)
        return Seen::unusable;
    if (block.repeated)
        return Seen::repeat;
    return block.continues ? Seen::continues : Seen::jump;
}

// Each probe runs one clock over the row's two contexts and reads how it took the second from
// what it sent; nullopt where the clock has a rule of its own for the row.
using Probe = std::function<std::optional<Seen>(const BlockContext& first, const BlockContext& second)>;

// Reads the transport's answer from the kinds of message it sends for the second block. A block of
// 2048 samples always spans at least two Clocks, which are 1000 samples apart at 120 bpm, so a
// block that plays on cannot be silent and an empty answer can be read as a repeat.
std::optional<Seen> managedTransport(const BlockContext& first, const BlockContext& second)
{
    auto clock = std::make_unique<ManagedTransport>();
    const Arrangement none{};
    std::vector<TransportMIDI> out(4096);
    const auto run = [&](const BlockContext& block)
    {
        const auto count = clock->process({.active = true,
                                           .startPosition = 0.0,
                                           .stopPosition = -1.0,
                                           .arrangement = none,
                                           .block = block,
                                           .channel = 1,
                                           .lead = 1.0},
                                          out);
        // The events are copied out because the next run writes over the same buffer; only the
        // first count entries belong to this block.
        return std::vector<TransportMIDI>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
    };
    const auto opening = run(first);
    // The first block has to start the transport, or a missing Stop in the second block would say
    // nothing about how that block was taken.
    EXPECT_TRUE(std::any_of(opening.begin(), opening.end(), [](auto& e) { return e.kind == midiStart; }));
    const auto events = run(second);
    const auto has = [&](int kind)
    { return std::any_of(events.begin(), events.end(), [kind](auto& e) { return e.kind == kind; }); };
    if (events.empty())
        return Seen::repeat;
    // Stop together with Start means the clock began afresh, so this test must come before the one
    // for Stop alone, which would otherwise claim every jump as unusable.
    if (has(midiStop) && has(midiStart))
        return Seen::jump;
    if (has(midiStop))
        return Seen::unusable;
    return Seen::continues;
}

// Same reading as managedTransport, applied to a group of one part on channel 1. The part gets a
// cue at position 0, so the group has a program to send when it starts, and the link mode is off
// because linking has no bearing on how a block follows another.
std::optional<Seen> groupClock(const BlockContext& first, const BlockContext& second)
{
    auto clock = std::make_unique<BspClock>();
    BspPatternLane part;
    part.channel = 1;
    part.arrangement.cues[part.arrangement.count++] = ArrangementCue{0.0, 2};
    const std::vector<BspPatternLane> parts{part};
    std::vector<BspMIDI> out(clockGroupEventCapacity);
    const auto run = [&](const BlockContext& block)
    {
        const auto count = clock->process({.run = true,
                                           .startPosition = 0.0,
                                           .stopPosition = -1.0,
                                           .parts = parts,
                                           .block = block,
                                           .mode = BspLinkMode::off},
                                          out);
        return std::vector<BspMIDI>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
    };
    run(first);
    const auto events = run(second);
    const auto has = [&](int kind)
    { return std::any_of(events.begin(), events.end(), [kind](auto& e) { return e.kind == kind; }); };
    if (events.empty())
        return Seen::repeat;
    if (has(midiStop) && has(midiStart))
        return Seen::jump;
    if (has(midiStop))
        return Seen::unusable;
    return Seen::continues;
}

// Reads the answer from note-ons, since this clock speaks in notes: the profile's stop and run
// notes take the place of Stop and Start. A block that plays on has to sound something to differ
// from a repeat, which is what the cue placed inside the second block is for.
std::optional<Seen> noteClock(const BlockContext& first, const BlockContext& second)
{
    const auto& profile = profileAt(noteInstrument);
    auto clock = std::make_unique<SoftwarePatternClock>();
    // Slot 0 from the start; slot 1 100 samples into the second block, which only a block that
    // plays on from the first (or starts afresh) reaches.
    Arrangement arrangement;
    arrangement.cues[arrangement.count++] = ArrangementCue{0.0, 0};
    const auto later = second.transport ? second.transport->ppq + 100 * step : 0.0;
    // Leaves the second cue out for an infinite position, and keeps the cues in rising order after
    // the one at 0. In the plain following row the cue lands at 8.08533 + 0.00417 = 8.0895.
    if (std::isfinite(later) && later > 0.0)
        arrangement.cues[arrangement.count++] = ArrangementCue{later, 1};
    std::vector<SoftwareNote> out(4096);
    const auto run = [&](const BlockContext& block)
    {
        const auto count = clock->process({.profileIndex = noteInstrument,
                                           .channel = 1,
                                           .delayedStart = false,
                                           .startBar = 0,
                                           .barLength = 4.0,
                                           .arrangement = arrangement,
                                           .block = block,
                                           .blockLength = blockLength,
                                           .sampleRate = 48000.0,
                                           .sendNowSlot = -1,
                                           .stopBar = 0},
                                          out);
        // Note-offs are dropped, so the release of an earlier note cannot make a repeated block
        // look like one that played on.
        std::vector<SoftwareNote> on;
        for (std::size_t i = 0; i < count; ++i)
            if (out[i].on)
                on.push_back(out[i]);
        return on;
    };
    run(first);
    EXPECT_TRUE(clock->running);
    const auto notes = run(second);
    const auto has = [&](int note)
    { return std::any_of(notes.begin(), notes.end(), [note](auto& n) { return n.note == note; }); };
    if (notes.empty())
        return Seen::repeat;
    if (has(profile.stopNote) && has(profile.runNote))
        return Seen::jump;
    if (has(profile.stopNote))
        return Seen::unusable;
    return Seen::continues;
}

// Tells the outcomes apart by which of two programs goes out with the second block. Both contexts
// must hold a transport, as it is read without a check, even where the block is unusable.
std::optional<Seen> programClock(const BlockContext& first, const BlockContext& second)
{
    // Lead 1: cue 1's send moment lies half a sample before the second block (only a block that
    // plays on reaches back for it), cue 2's 100 samples into it.
    const auto given = second.transport->ppq;
    // An infinite position would make both cue positions infinite, so the row with one falls back
    // to the end of the first block, 8.08533, and the arrangement stays finite and in order.
    const auto start = std::isfinite(given) ? given : first.transport->ppq + blockLength * step;
    Arrangement arrangement;
    // Adding the lead of 1 to the wanted send moment gives the cue position. For a second block at
    // 8.08533 cue 1 sits at 9.08531 and cue 2 at 9.0895; the half sample puts cue 1 after the
    // first block's last sample and before the second block's first.
    arrangement.cues[arrangement.count++] = ArrangementCue{start - step / 2 + 1.0, 1};
    arrangement.cues[arrangement.count++] = ArrangementCue{start + 100 * step + 1.0, 2};
    ArrangementClock clock;
    std::vector<ScheduledMIDI> out(16);
    clock.process(arrangement, first, 1, 1.0, out, false);
    const auto count = clock.process(arrangement, second, 1, 1.0, out, false);
    std::vector<int> programs;
    for (std::size_t i = 0; i < count; ++i)
        programs.push_back(out[i].program);
    if (programs == std::vector<int>{1, 2})
        return Seen::continues;
    if (programs == std::vector<int>{2})
        return Seen::jump;
    // Silence has two meanings here, so the clock's own state decides: still playing after a
    // repeated block, no longer playing after one it cannot use.
    if (programs.empty())
        return clock.playing ? Seen::repeat : Seen::unusable;
    ADD_FAILURE() << "programs sent: " << programs.size();
    return std::nullopt;
}

// Infers the answer from whether a waiting cue survives the second block. The status alone
// separates just two groups, still queued and canceled, so within each group the decision itself
// is consulted; this probe therefore cannot catch a scheduler that confuses a repeat with playing
// on.
std::optional<Seen> barCue(const BlockContext& first, const BlockContext& second)
{
    // A waiting cue follows its own rules in a loop (it is refused there), and a block it cannot
    // place a cue in cancels it as a jump does; the same block again leaves it waiting.
    if (first.transport->looping)
        return std::nullopt;
    CueScheduler scheduler;
    scheduler.process(first, Cue{1, 3, 1.0});
    // The cue must still be waiting after the first block, or the second has nothing to cancel or
    // keep.
    EXPECT_EQ(scheduler.status, CueStatus::queuedForBar);
    scheduler.process(second, std::nullopt);
    if (scheduler.status == CueStatus::queuedForBar)
        return decided(second) == Seen::repeat ? Seen::repeat : Seen::continues;
    if (scheduler.status == CueStatus::canceledByTransport)
        return decided(second) == Seen::unusable ? Seen::unusable : Seen::jump;
    ADD_FAILURE() << "status " << static_cast<int>(scheduler.status);
    return std::nullopt;
}
} // namespace

// Every clock takes a block as the one decision says: a host whose sample time breaks while its
// position looks continuous, or the reverse, starts MIDI Clock and the program clocks over alike.
TEST(BlockContext, EveryClockFollowsTheOneDecisionOverTheHostTransports)
{
    const std::vector<std::pair<const char*, Probe>> clocks = {
        {"managed transport", managedTransport}, {"clock group", groupClock},   {"note-pulse clock", noteClock},
        {"arrangement clock", programClock},     {"bar cue scheduler", barCue},
    };
    for (const auto& row : rows())
    {
        SCOPED_TRACE(row.name);
        auto first = firstBlock();
        auto second = following(first);
        row.shape(first, second);

        // A new feed for each row, so that the first block has no predecessor and the rows stay
        // independent. The same two contexts then serve every probe, which keeps differences
        // between clocks from coming out of differences in input.
        BlockFeed feed;
        const auto firstContext = feed(first, row.offline);
        const auto secondContext = feed(second, row.offline);
        ASSERT_EQ(decided(firstContext), Seen::jump) << "the first block starts the timeline";
        EXPECT_EQ(nameOf(decided(secondContext)), nameOf(row.expected)) << "the decision";
        EXPECT_EQ(secondContext.offline, row.offline);

        for (const auto& [name, probe] : clocks)
        {
            // A probe that returns nullopt is skipped for the row; barCue does so for the looping
            // rows.
            if (const auto seen = probe(firstContext, secondContext))
            {
                EXPECT_EQ(nameOf(*seen), nameOf(row.expected)) << name;
            }
        }
    }
}

// A clock that missed the callback before does not carry on from its own older block, and a
// clock that worked on the block before sees the decision.
TEST(BlockContext, AClockContinuesOnlyFromTheCallbackJustBefore)
{
    BlockFeed feed;
    auto block = firstBlock();
    const auto a = feed(block);
    block = following(block);
    const auto b = feed(block);
    block = following(block);
    const auto c = feed(block);
    ASSERT_TRUE(b.continues && c.continues);

    // Follows every callback, so it reports what the feed decided. Being handed b a second time
    // counts as a repeat even though the feed never marked b as one: the follower notices that it
    // has already worked on that context.
    BlockFollower everyBlock;
    EXPECT_EQ(everyBlock.follow(a), BlockRelation::fresh);
    EXPECT_EQ(everyBlock.follow(b), BlockRelation::continues);
    EXPECT_EQ(everyBlock.follow(b), BlockRelation::repeated) << "the same callback twice";
    EXPECT_EQ(everyBlock.follow(c), BlockRelation::continues);

    BlockFollower skipping;
    EXPECT_EQ(skipping.follow(a), BlockRelation::fresh);
    // The context c does continue the feed's previous block, but this follower last saw a.
    // Carrying on would leave a gap the length of b, so it has to begin afresh.
    EXPECT_EQ(skipping.follow(c), BlockRelation::fresh) << "it missed b";

    // Another timeline's block with the same story is not this clock's previous block.
    BlockFeed other;
    auto again = firstBlock();
    other(again);
    BlockFollower mixed;
    EXPECT_EQ(mixed.follow(a), BlockRelation::fresh);
    // The block fits a exactly in position and sample time, since both feeds start from
    // firstBlock, and it continues within its own feed. The follower must still answer fresh, so
    // matching numbers are not enough to count as the previous callback.
    EXPECT_EQ(mixed.follow(other(following(again))), BlockRelation::fresh);
}

// The one reading of the host's play head per callback: what it gives, and what makes it absent.
TEST(BlockContext, ReadsTheHostTransportOnce)
{
    EXPECT_FALSE(readHostTransport(nullptr, 512, 48000.0).transport);

    // A play head that returns whatever the test last stored in info, so one object serves several
    // readings with single fields changed between them.
    struct Head final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };
    Head head;
    head.info.setIsPlaying(true);
    head.info.setPpqPosition(8.5);
    head.info.setBpm(90.0);
    head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature{6, 8});
    head.info.setPpqPositionOfLastBarStart(6.0);
    head.info.setTimeInSamples(1234);
    head.info.setLoopPoints(juce::AudioPlayHead::LoopPoints{4.0, 2.0}); // backwards: no loop
    const auto reading = readHostTransport(&head, 256, 44100.0);
    ASSERT_TRUE(reading.transport);
    // A 6/8 bar is 6 eighths, or 6 * 4 / 8 = 3 quarter notes. That fits the other values, as
    // position 8.5 lies in the bar from 6 to 9.
    EXPECT_EQ(reading.meterLength, 3.0);
    EXPECT_EQ(reading.transport->barLength, 3.0);
    EXPECT_EQ(reading.transport->lastBarStart, 6.0);
    EXPECT_EQ(reading.transport->sampleTime, 1234);
    EXPECT_EQ(reading.transport->numSamples, 256);
    EXPECT_EQ(reading.transport->sampleRate, 44100.0);
    EXPECT_FALSE(reading.transport->loop);

    // Only the tempo changes, so losing the whole transport here is down to the tempo of 0 alone.
    head.info.setBpm(0.0);
    const auto noTempo = readHostTransport(&head, 256, 44100.0);
    EXPECT_FALSE(noTempo.transport);
    EXPECT_EQ(noTempo.meterLength, 3.0) << "the meter stays known without a tempo";
}

} // namespace block_context_test
