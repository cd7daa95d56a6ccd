// The master's audio callback over its lanes: lane 1 on the host bus, lanes 2 to 8 on their lane
// ports, direct routes, clock groups on the owner's hardware port, offline rendering, the delayed
// start, and the monitor's activity events.

#include "engine/Master.h"
#include "engine/timing/CueWords.h"
#include "tests/engine/MasterRig.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempoRamps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace kestrova::tamberlin::test::lane_playback_test
{
namespace
{
// At 120 bpm a quarter note lasts half a second, so it spans 24000 samples. The expected sample
// positions below are built from that number.
constexpr double rate = 48000.0;

// Wall-clock window in which one block was processed.
struct BlockTiming
{
    HostBlock block;
    double before = 0.0;
    double after = 0.0;
};

// Runs the blocks in order and keeps the clock reading on each side of every one. The moment at
// which a block was processed lies between the two readings, which gives the tests a lower and an
// upper bound for the due times of its messages.
std::vector<BlockTiming> runTimed(MasterRig& rig, const std::vector<HostBlock>& blocks,
                                  std::optional<std::pair<int, int>> meter = std::nullopt)
{
    std::vector<BlockTiming> timings;
    for (const auto& block : blocks)
    {
        // The first reading is taken before runBlock. Taken later, it could lie after the moment
        // the engine used, and the lower bound would be wrong.
        BlockTiming timing{block, juce::Time::getMillisecondCounterHiRes(), 0.0};
        rig.runBlock(block, meter);
        timing.after = juce::Time::getMillisecondCounterHiRes();
        timings.push_back(timing);
    }
    return timings;
}

// Finds the block whose range holds the sample; the first sample belongs to the block and the end
// does not, so a boundary sample falls in the later block. The result refers into timings, which
// must outlive it.
const BlockTiming& blockHolding(const std::vector<BlockTiming>& timings, int64_t sample)
{
    for (const auto& timing : timings)
        if (sample >= timing.block.firstSample && sample < timing.block.firstSample + timing.block.numSamples)
            return timing;
    // Throwing makes a wrongly computed sample fail the test, where returning some other block
    // would give misleading time bounds.
    throw std::runtime_error("no block holds that sample");
}

// Active Sensing, which the plug-in never sends: the marker of drainHardwarePort.
constexpr uint8_t marker = 0xFE;

// What was sent on the port, markers left out.
std::vector<juce::MidiMessage> sentOn(MasterRig& rig, const juce::String& id)
{
    std::vector<juce::MidiMessage> messages;
    // Works on what the port has sent up to this moment. Messages still queued are not in it, so a
    // test that expects silence has to drain the port first.
    for (const auto& record : rig.ports->sent(id))
        if (record.bytes != std::vector<uint8_t>{marker})
            messages.push_back(record.message());
    return messages;
}

// Returns once the lane's hardware port has sent or dropped everything queued on it so far,
// whatever its due times: it sends in queue order, so a marker queued now comes out after it.
// Called between blocks, where the audio thread would queue.
void drainHardwarePort(MasterRig& rig, int laneIndex, const juce::String& id)
{
    auto& port = EngineHooks::hardwarePort(rig.lane(laneIndex));
    // Counted before the marker is queued, so that the marker is sure to lie at or after this
    // index.
    const auto before = rig.ports->sent(id).size();
    ASSERT_EQ(port.enqueueMessage(juce::MidiMessage(marker), juce::Time::getMillisecondCounterHiRes()),
              DirectMidiOutput::queued);
    // One more record only shows that something came out. It may be an older message from the
    // queue, so the loop below goes on until it sees the marker itself.
    ASSERT_TRUE(rig.ports->waitForSent(id, before + 1, 10000));
    const auto until = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    for (;;)
    {
        const auto sent = rig.ports->sent(id);
        // The search starts behind the records counted earlier, so the marker of a previous drain
        // is not taken for this one. The min keeps the start inside the list if it is now shorter.
        if (std::any_of(sent.begin() + static_cast<std::ptrdiff_t>(std::min(before, sent.size())), sent.end(),
                        [](const auto& record) { return record.bytes == std::vector<uint8_t>{marker}; }))
            return;
        // Messages ahead of the marker can keep arriving, so the single waits are held to one
        // overall limit of ten seconds.
        ASSERT_LT(juce::Time::getMillisecondCounterHiRes(), until) << "the marker never left " << id;
        // Waits for a record beyond those just searched instead of searching the same list again.
        ASSERT_TRUE(rig.ports->waitForSent(id, sent.size() + 1, 10000));
    }
}

// Compares the whole status byte, channel included: 0xC0 finds a Program Change on channel 1 only.
// The result is -1 when there is none, which callers test as less than 0.
int firstIndexOf(const std::vector<juce::MidiMessage>& messages, uint8_t status)
{
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i].getRawDataSize() > 0 && messages[i].getRawData()[0] == status)
            return static_cast<int>(i);
    return -1;
}

// Polls until the condition holds; output threads send at their due times, a little later
// under load.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 3000)
{
    // The condition is tried before the time is checked, so it runs at least once, and once more
    // after the last sleep.
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        // The pause gives the output threads time to run; without it the loop would compete with
        // them for the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lanes are numbered from 1 in these events, so the lane at index 1 is reported as 2. Events of
// the host transport carry 0. The tests run the master's timer callback first, as that is where
// changes are logged.
bool hasEvent(const Master& master, const juce::String& category, const juce::String& code, int lane)
{
    for (const auto& event : master.supportActivity().events())
        if (event.category == category && event.code == code && event.lane == lane)
            return true;
    return false;
}

} // namespace

TEST(LanePlaybackThreads, LaneOneCuesOnTheHostBusLeadAheadOfEachCue)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A01\n16 B01\n"), 0);

    TransportStream stream(rate);
    // One stopped block, then 384000 samples of playback. That is 16 quarter notes, enough to pass
    // the send moment of B01 at 15.
    stream.tempo(120).meter(4, 4).stop(512).play(48000 * 8);
    const auto blocks = stream.fixedBlocks(512);
    std::vector<int> statuses;
    for (const auto& block : blocks)
    {
        rig.runBlock(block);
        // The status is read once after each block, so an index into statuses is also a block
        // number.
        statuses.push_back(static_cast<int>(rig.lane(0).status().cueStatus));
    }

    const auto changes = programChanges(rig.hostEvents);
    ASSERT_EQ(changes.size(), 2u);
    // A01 goes out in the stopped block, ahead of playback, so the instrument is already on its
    // program when the transport starts at sample 512.
    EXPECT_EQ(changes[0].sample, 0);
    EXPECT_EQ(changes[0].message.getProgramChangeNumber(), 0);
    // B01 at 16 quarter notes, one quarter note of lead: 15 quarter notes of 24000 samples after
    // the transport started at sample 512.
    EXPECT_EQ(changes[1].sample, 512 + 15 * 24000);
    EXPECT_EQ(changes[1].message.getProgramChangeNumber(), 16);
    EXPECT_EQ(changes[1].message.getChannel(), 1);

    EXPECT_EQ(statuses[0], static_cast<int>(CueStatus::waitingForPlayback));
    // 360512 / 512 is 704.125, so the cue falls inside block 704.
    const auto cueBlock = static_cast<size_t>((512 + 15 * 24000) / 512);
    EXPECT_EQ(statuses[cueBlock], static_cast<int>(CueStatus::sentToHost));
    // Between the opening and the cue no block may show another status. The loop starts at 1
    // because block 0 is still waiting for playback.
    for (size_t i = 1; i < cueBlock; ++i)
        ASSERT_EQ(statuses[i], static_cast<int>(CueStatus::followingHost)) << "block " << i;
}

TEST(LanePlaybackThreads, CueButtonRequestGoesOutLeadBeforeTheNextBar)
{
    // The user presses the cue button a little into the first bar (block 50: ppq 1.045).
    struct Case
    {
        const char* what;
        int channel;
        int program;
        double lead;
        int64_t sample;
    };
    // The send moment is the bar position less the lead. Bar 2 is at 4, so a lead of 1 gives 3
    // quarter notes, and a lead of 49/96 gives 335/96, which is 83750 samples. With a lead of
    // 3.25, bar 2 would need 0.75, already past at 1.045, so bar 3 at 8 is taken: 4.75, or 19/4.
    const Case cases[] = {
        {"bar 2 with a lead of 1", 3, 17, 1.0, 512 + 3 * 24000},
        {"a lead in 1/96 steps", 16, 128, 0.5 + 1.0 / 96.0, 512 + 24000 * 335 / 96},
        {"bar 3 when the send moment of bar 2 has passed", 1, 1, 3.25, 512 + 24000 * 19 / 4},
    };
    for (const auto& c : cases)
    {
        MasterRig rig;
        rig.master->addSingleLane(0); // the Rytm on the host bus, no arrangement
        TransportStream stream(rate);
        stream.tempo(120).meter(4, 4).stop(512).play(48000 * 4);
        const auto blocks = stream.fixedBlocks(512);
        std::vector<int> statuses;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            // The request is queued before block 50 runs, so that block already picks it up and
            // reports it as queued.
            if (i == 50)
                rig.lane(0).commands().queueManualCue(manualCueWord(c.channel, c.program, c.lead));
            rig.runBlock(blocks[i]);
            statuses.push_back(static_cast<int>(rig.lane(0).status().cueStatus));
        }
        const auto changes = programChanges(rig.hostEvents);
        ASSERT_EQ(changes.size(), 1u) << c.what;
        EXPECT_EQ(changes[0].sample, c.sample) << c.what;
        EXPECT_EQ(changes[0].message.getChannel(), c.channel) << c.what;
        // The request counts programs from 1 to 128 and the MIDI message from 0 to 127, so 128 is
        // sent as 127.
        EXPECT_EQ(changes[0].message.getProgramChangeNumber(), c.program - 1) << c.what;
        EXPECT_EQ(statuses[50], static_cast<int>(CueStatus::queuedForBar)) << c.what;
        EXPECT_EQ(statuses[static_cast<size_t>(c.sample / 512)], static_cast<int>(CueStatus::sentToHost)) << c.what;
        // Zero means that no request is waiting. A word left standing would be open to being taken
        // again.
        EXPECT_EQ(rig.lane(0).status().queuedCueWord, 0u) << c.what << ": taken by the audio thread";
    }
}

TEST(LanePlaybackThreads, SendNowButtonRequestGoesOutInTheNextBlock)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    rig.master->addSingleLane(0);
    // Both requests are placed before the first block and the transport stays stopped throughout,
    // so sending now needs neither playback nor an arrangement.
    rig.lane(0).commands().queueSendNow(sendNowWord(5, 9));
    rig.lane(1).commands().queueSendNow(sendNowWord(12, 128));
    TransportStream stream(rate);
    stream.tempo(120).stop(512 * 3);
    rig.run(stream.fixedBlocks(512));

    const auto changes = programChanges(rig.hostEvents);
    // Three blocks run but only one message appears, so the request is used up by the block that
    // takes it.
    ASSERT_EQ(changes.size(), 1u) << "lane 1 sends once, at the start of the first block";
    EXPECT_EQ(changes[0].sample, 0);
    EXPECT_EQ(changes[0].message.getChannel(), 5);
    EXPECT_EQ(changes[0].message.getProgramChangeNumber(), 8);

    // The lane port sends from its own thread, so the message may come after the blocks have
    // finished. The host bus needs no such wait.
    ASSERT_TRUE(rig.ports->waitForSent(rig.lanePortId(1), 1, 2000));
    const auto sent = sentOn(rig, rig.lanePortId(1));
    ASSERT_EQ(sent.size(), 1u) << "lane 2 sends on its lane port";
    EXPECT_TRUE(sent[0].isProgramChange());
    EXPECT_EQ(sent[0].getChannel(), 12);
    EXPECT_EQ(sent[0].getProgramChangeNumber(), 127);
    EXPECT_EQ(rig.lane(0).status().sendNowWord, 0u);
    EXPECT_EQ(rig.lane(1).status().sendNowWord, 0u);
}

TEST(LanePlaybackThreads, DirectRouteQueuesOnTheHardwarePortAtItsDueTime)
{
    MasterRig rig;
    rig.ports->addOutput("hw", "Drum machine");
    rig.master->addSingleLane(0);
    // With the direct route on, lane 1 leaves the host bus and sends on the named hardware port.
    rig.lane(0).setRouting(true, "hw");
    ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A01\n2 A07\n"), 0);

    TransportStream stream(rate);
    // Playback lasts two quarter notes and A07 is due after one, so the cue falls well inside the
    // run.
    stream.tempo(120).stop(512).play(24000 * 2);
    const auto timings = runTimed(rig, stream.fixedBlocks(512));
    EXPECT_TRUE(programChanges(rig.hostEvents).empty()) << "nothing on the host bus";
    ASSERT_TRUE(rig.ports->waitForSent("hw", 2, 2000));

    const auto sent = rig.ports->sent("hw");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].message().getProgramChangeNumber(), 6);
    const int64_t cueSample = 512 + 24000; // A07 at 2, lead 1
    const auto& timing = blockHolding(timings, cueSample);
    // The cue is at sample 24512 and its block begins at 24064. The 448 samples between them are
    // about 9.3 ms, added to the block's clock time.
    const double offsetMs = static_cast<double>(cueSample - timing.block.firstSample) * 1000.0 / rate;
    // The earliest clock the block can have used plus the offset gives the lower bound, with half
    // a millisecond for the precision of the readings. The upper bound is much looser, since a
    // busy machine may wake the output thread late.
    EXPECT_GE(sent[1].timeMs, timing.before + offsetMs - 0.5) << "never before its due time";
    EXPECT_LE(sent[1].timeMs, timing.after + offsetMs + 250.0);
    // The audio thread only hands the message over, so its last status is that it was queued, even
    // after the port has sent it.
    EXPECT_EQ(static_cast<int>(rig.lane(0).status().lastSendStatus), static_cast<int>(CueStatus::queuedForPort));
}

TEST(LanePlaybackThreads, DirectRouteWithoutAPortShowsPortUnavailableAndLogsTheErrors)
{
    MasterRig rig;
    rig.master->addSingleLane(0);
    // The direct route is switched on with an empty port id, so the cue has nowhere to go.
    rig.lane(0).setRouting(true, {});
    ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A01\n"), 0);
    rig.master->timerCallback();
    rig.stopped(0.0, 1);
    EXPECT_EQ(rig.lane(0).status().cueStatus, CueStatus::portUnavailable);
    // The refusal happens in the block, and this later timer callback turns it into an event. The
    // number in brackets counts the refused cues.
    rig.master->timerCallback();
    EXPECT_TRUE(hasEvent(*rig.master, "MIDI error", statusText(CueStatus::portUnavailable) + " (1)", 1));
}

TEST(LanePlaybackThreads, SecondaryLanesPlayOnTheirOwnLanePortsAtTheirDueTimes)
{
    MasterRig rig;
    auto& master = *rig.master;
    for (int i = 0; i < 8; ++i)
        master.addSingleLane(0);
    for (int index = 1; index < 8; ++index)
    {
        // Lane n cues slot n at n quarter notes on channel n.
        const int n = index + 1;
        // slotLabel counts from 0, so for n = 2 the text is "2 A03" and the Program Change carries
        // 2.
        ASSERT_EQ(rig.lane(index).commands().setArrangement(juce::String(n) + " " + slotLabel(n) + "\n"), 0);
        // Program, channel and time differ from lane to lane, so a message on the wrong port
        // cannot pass for the right one.
        setParameter(rig.lane(index), "channel", static_cast<float>(n));
    }

    TransportStream stream(rate);
    // Lane 8 has the last cue, at 8 quarter notes, due at 7 with a lead of 1. Nine quarter notes
    // leave room after it.
    stream.tempo(120).meter(4, 4).play(24000 * 9);
    const auto timings = runTimed(rig, stream.fixedBlocks(512));
    EXPECT_TRUE(programChanges(rig.hostEvents).empty()) << "lane 1 has no cue";

    for (int index = 1; index < 8; ++index)
    {
        const int n = index + 1;
        const auto id = rig.lanePortId(index);
        ASSERT_TRUE(rig.ports->waitForSent(id, 1, 2000)) << "lane " << n;
        const auto sent = rig.ports->sent(id);
        // Exactly one message for each port shows that no lane's cue also reached another lane's
        // port.
        ASSERT_EQ(sent.size(), 1u) << "lane " << n;
        const auto message = sent[0].message();
        EXPECT_EQ(message.getProgramChangeNumber(), n);
        EXPECT_EQ(message.getChannel(), n);
        // The cue stands at n quarter notes and the lead is 1, so lane 2 is due at sample 24000.
        const int64_t cueSample = static_cast<int64_t>(n - 1) * 24000;
        const auto& timing = blockHolding(timings, cueSample);
        const double offsetMs = static_cast<double>(cueSample - timing.block.firstSample) * 1000.0 / rate;
        EXPECT_GE(sent[0].timeMs, timing.before + offsetMs - 0.5) << "lane " << n;
        EXPECT_LE(sent[0].timeMs, timing.after + offsetMs + 250.0) << "lane " << n;
        EXPECT_EQ(rig.lane(index).status().cueStatus, CueStatus::followingHost);
    }
}

TEST(LanePlaybackThreads, ClockGroupSendsEveryPartsProgramBeforeTheStart)
{
    MasterRig rig;
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addLane(9); // SEQ 1 in lane 1 owns the group
    // Only the owner gets the route. The programs of all three lanes are looked for on this one
    // port.
    master.lane(0).setRouting(true, "bsp");
    master.lane(0).setDelayedStart(false, 0);
    ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A03\n"), 0);
    ASSERT_EQ(rig.lane(1).commands().setArrangement("0 A05\n"), 0);
    ASSERT_EQ(rig.lane(2).commands().setArrangement("0 A02\n"), 0);

    TransportStream stream(rate);
    // The stopped blocks come first so that the programs can go out before the transport moves.
    stream.tempo(120).meter(4, 4).stop(1024).play(24000);
    rig.run(stream.fixedBlocks(512));
    EXPECT_TRUE(programChanges(rig.hostEvents).empty()) << "a lane 1 inside a group sends nothing to the host";
    ASSERT_TRUE(rig.ports->waitForSent("bsp", 3 + 1 + 24, 3000)); // programs, Start, a quarter note of clocks

    const auto sent = sentOn(rig, "bsp");
    // The Start is the reference point: each part's program must stand before this index in the
    // order sent.
    const int start = firstIndexOf(sent, 0xFA);
    ASSERT_GE(start, 0);
    struct Part
    {
        int channel;
        int program;
    };
    // Each pair is a part's channel and its program counted from 0: A03 is 2, A05 is 4 and A02 is
    // 1.
    for (const auto& part : {Part{1, 2}, Part{2, 4}, Part{10, 1}})
    {
        // Stops at the first Program Change on the part's channel, which is the one that has to
        // precede the Start.
        int found = -1;
        for (int i = 0; i < static_cast<int>(sent.size()) && found < 0; ++i)
            if (sent[static_cast<size_t>(i)].isProgramChange() &&
                sent[static_cast<size_t>(i)].getChannel() == part.channel)
                found = i;
        ASSERT_GE(found, 0) << "channel " << part.channel;
        EXPECT_LT(found, start) << "channel " << part.channel;
        EXPECT_EQ(sent[static_cast<size_t>(found)].getProgramChangeNumber(), part.program);
    }
    // Only Clocks after the Start are counted. One quarter note holds 24, and the limit is set
    // lower because this is not a test of the exact number.
    EXPECT_GT(std::count_if(sent.begin() + start, sent.end(), [](const auto& m) { return m.isMidiClock(); }), 20);
    for (int index = 0; index < 3; ++index)
    {
        EXPECT_EQ(rig.lane(index).status().cueStatus, CueStatus::followingHost);
        EXPECT_EQ(static_cast<int>(rig.lane(index).status().lastSendStatus),
                  static_cast<int>(CueStatus::queuedForPort));
        EXPECT_TRUE(rig.lane(index).status().transportStarted);
    }
}

// A drum machine that follows the group's clock counts pulses: over a tempo ramp the owner's port
// must carry exactly one Clock per 1/24 quarter note the host travels.
TEST(LanePlaybackThreads, ClockGroupSendsOneClockPerTickOverATempoRamp)
{
    const TempoRamp ramps[] = {
        {"rising 60 to 240 bpm", 60.0, 240.0, rate, 4, 240, 64, 1024, 71},
        {"falling 240 to 60 bpm", 240.0, 60.0, rate, 4, 240, 64, 1024, 72},
    };
    // Each ramp gets a fresh rig, so the Clock count starts from zero for both directions.
    for (const auto& ramp : ramps)
    {
        SCOPED_TRACE(ramp.name);
        MasterRig rig;
        rig.ports->addOutput("bsp", "BeatStep Pro");
        auto& master = *rig.master;
        master.addLane(9);
        master.lane(0).setRouting(true, "bsp");
        master.lane(0).setDelayedStart(false, 0);
        for (int index = 0; index < 3; ++index)
            ASSERT_EQ(rig.lane(index).commands().setArrangement("0 A01\n"), 0);
        // The opening programs get two stopped blocks at the song start, so the ramp begins with
        // an undelayed Start.
        rig.stopped(0.0, 2);

        const auto stream = rampStream(ramp);
        rig.run(rampBlocks(ramp, stream));
        // The host's Stop is queued after every Clock, so once it is out all of them are.
        ASSERT_TRUE(eventually(
            [&]
            {
                const auto sent = sentOn(rig, "bsp");
                return firstIndexOf(sent, 0xFA) >= 0 && !sent.empty() && sent.back().getRawData()[0] == 0xFC;
            }));
        const auto sent = sentOn(rig, "bsp");
        const auto clocks = std::count_if(sent.begin(), sent.end(), [](const auto& m) { return m.isMidiClock(); });
        // The ramp's 240 ticks and the one at its end, which the host passes before it stops.
        EXPECT_EQ(clocks, 241);
        // Ticks lie at multiples of 1/24 from 0, so those before a position p number p * 24
        // rounded up: 240.24 gives 241. The small amount taken off keeps a rounding error just
        // above a whole number from adding a tick.
        EXPECT_EQ(static_cast<std::size_t>(clocks),
                  static_cast<std::size_t>(std::ceil(stream.position() * 24.0 - 1.0e-7)));
    }
}

TEST(LanePlaybackThreads, ClockGroupKeepsItsBarLengthWhenTheHostGivesNoBarStart)
{
    MasterRig rig;
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addLane(9);
    master.lane(0).setRouting(true, "bsp");
    master.lane(0).setDelayedStart(true, 2); // Start at bar 2: 4 quarter notes in
    ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A01\n"), 0);

    TransportStream stream(rate);
    // 93600 samples are 3.9 quarter notes, so this run stops just short of bar 2 at 4.
    stream.tempo(120).meter(4, 4).noBarStart().play(static_cast<int64_t>(24000 * 3.9));
    // The time signature is still passed in, and four quarters give the bar length of 4.0 checked
    // below on each lane of the group.
    rig.run(stream.fixedBlocks(512), std::pair{4, 4});
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(rig.lane(index).status().barLength, 4.0) << "lane " << index + 1;
    // Looking at the sent messages alone would not prove that no Start is waiting in the queue.
    // Once the marker is out, nothing queued before it is left.
    drainHardwarePort(rig, 0, "bsp");
    EXPECT_LT(firstIndexOf(sentOn(rig, "bsp"), 0xFA), 0) << "no Start before bar 2";

    TransportStream later(rate);
    // Continues at 3.9, where the first run ended, and crosses bar 2 after 0.1 quarter notes, or
    // 2400 samples.
    later.tempo(120).meter(4, 4).noBarStart().jump(3.9).play(24000);
    auto blocks = later.fixedBlocks(512);
    // The second stream counts its samples from 0 again. Shifting its blocks by the length of the
    // first keeps the sample count running on without a step back.
    for (auto& block : blocks)
        block.firstSample += stream.length();
    rig.run(blocks, std::pair{4, 4});
    EXPECT_TRUE(eventually([&] { return firstIndexOf(sentOn(rig, "bsp"), 0xFA) >= 0; }));
}

TEST(LanePlaybackThreads, OfflineRenderingSendsNothingToHardwareRoutes)
{
    MasterRig rig;
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addLane(9);
    rig.lane(1).setRouting(true, "bsp");
    rig.lane(1).setDelayedStart(false, 0);
    ASSERT_EQ(master.lane(0).commands().setArrangement("0 A01\n4 A02\n"), 0);
    ASSERT_EQ(rig.lane(1).commands().setArrangement("0 A01\n"), 0);

    TransportStream stream(rate);
    // Six quarter notes would take in both cues of lane 1 and the group's program, Start and
    // Clocks if this were live playback.
    stream.tempo(120).offline().play(24000 * 6);
    rig.run(stream.fixedBlocks(512));
    // The marker is accepted and sent, so the port is working. The silence found below comes from
    // offline rendering and not from a missing port.
    drainHardwarePort(rig, 1, "bsp");
    EXPECT_EQ(master.lane(0).status().cueStatus, CueStatus::offlineRendering);
    for (int index = 1; index <= 3; ++index)
        EXPECT_EQ(rig.lane(index).status().cueStatus, CueStatus::offlineRendering);
    // Lane 1 is on the host bus and has cues, yet it sends nothing offline either.
    EXPECT_TRUE(programChanges(rig.hostEvents).empty());
    EXPECT_TRUE(sentOn(rig, "bsp").empty());
}

// The gap is measured on the engine's clock: the test moves it on past the gap instead of
// waiting it out.
TEST(LanePlaybackThreads, DelayedStartFollowsItsOpeningProgramWithTheGap)
{
    MasterRig rig;
    auto& clock = rig.useManualClock();
    rig.ports->addOutput("hw", "Drum machine");
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.lane(0).setRouting(true, "hw");
    master.lane(0).setDelayedStart(true, 3); // Start at 8 quarter notes
    ASSERT_EQ(master.lane(0).commands().setArrangement("0 A05\n"), 0);

    // Two stopped blocks let the opening program go out well before playback, which is what gives
    // the Start its gap.
    rig.stopped(0.0, 2);
    ASSERT_TRUE(rig.ports->waitForSent("hw", 2, 1000));
    const auto opening = sentOn(rig, "hw");
    // Status 0xC0 is a Program Change on channel 1. A05 is program 4 counted from 0.
    ASSERT_GE(firstIndexOf(opening, 0xC0), 0) << "the opening program goes out while stopped";
    EXPECT_EQ(opening[static_cast<size_t>(firstIndexOf(opening, 0xC0))].getProgramChangeNumber(), 4);
    clock.advance(600.0); // more than the 500 ms gap at lead 1

    TransportStream stream(rate);
    // Playback begins 0.1 quarter notes before the Start at 8, so the Start falls 2400 samples, or
    // 50 ms, into the run.
    stream.tempo(120).meter(4, 4).jump(7.9).play(24000);
    rig.run(stream.fixedBlocks(512));
    // The clock stood still through the blocks; the Start is due within the half second they span.
    clock.advance(1000.0);
    // The output thread has to look at the moved clock again to find the Start due, so it is woken
    // here instead of being left to its own wait.
    EngineHooks::wakePort(EngineHooks::hardwarePort(master.lane(0)));
    EXPECT_TRUE(eventually([&] { return firstIndexOf(sentOn(rig, "hw"), 0xFA) >= 0; }));
    EXPECT_FALSE(master.lane(0).status().startBlocked);
    EXPECT_TRUE(master.lane(0).status().transportStarted);
}

TEST(LanePlaybackThreads, StartTooCloseToItsProgramIsBlockedUntilTheHostStops)
{
    MasterRig rig;
    rig.ports->addOutput("hw", "Drum machine");
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.lane(0).setRouting(true, "hw");
    // Bar 3 in 4/4 is at 8 quarter notes, the position that playback is about to reach.
    master.lane(0).setDelayedStart(true, 3);
    ASSERT_EQ(master.lane(0).commands().setArrangement("0 A05\n"), 0);

    // Playback starts 0.2 quarter notes (100 ms) before the Start: the opening program has no time.
    TransportStream stream(rate);
    // Unlike the test before, no stopped block runs first, so the opening program could not go out
    // in advance. The run ends at 9.8, long past the Start.
    stream.tempo(120).meter(4, 4).jump(7.8).play(24000 * 2);
    rig.run(stream.fixedBlocks(512));
    drainHardwarePort(rig, 0, "hw");
    // The block outlasts the moment it was made for: the host has played on for almost two quarter
    // notes beyond the Start and it is still in force.
    EXPECT_TRUE(master.lane(0).status().startBlocked);
    EXPECT_LT(firstIndexOf(sentOn(rig, "hw"), 0xFA), 0);

    // A single stopped block lifts the block, at the position where the run ended.
    rig.stopped(9.8, 1);
    EXPECT_FALSE(master.lane(0).status().startBlocked);
}

TEST(LanePlaybackThreads, LanePortRefusalIsNotReportedAsSent)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    master.addSingleLane(0);
    ASSERT_EQ(rig.lane(1).commands().setArrangement("0 A01\n"), 0);
    // Lane 3 has the same cue and keeps its port, so it shows that one lane's refusal does not
    // touch its neighbour.
    ASSERT_EQ(rig.lane(2).commands().setArrangement("0 A01\n"), 0);
    EngineHooks::dropLanePort(rig.lane(1)); // lane 2's port went away
    master.timerCallback();

    // A stopped block at the song start is enough to make each lane send its opening program.
    rig.stopped(0.0, 1);
    EXPECT_EQ(rig.lane(1).status().cueStatus, CueStatus::portUnavailable);
    EXPECT_EQ(static_cast<int>(rig.lane(1).status().lastSendStatus), static_cast<int>(CueStatus::portUnavailable));
    // A lane port that accepts a cue reports the same status as the host bus, although the message
    // does not go out there.
    EXPECT_EQ(static_cast<int>(rig.lane(2).status().lastSendStatus), static_cast<int>(CueStatus::sentToHost));

    master.timerCallback();
    const auto text = statusText(CueStatus::portUnavailable) + " (1)";
    // Index 1 is reported as lane 2. The two checks after it make sure that the error is not also
    // logged for lane 3 or lane 1.
    EXPECT_TRUE(hasEvent(master, "MIDI error", text, 2)) << "counted on the lane whose port refused";
    EXPECT_FALSE(hasEvent(master, "MIDI error", text, 3));
    EXPECT_FALSE(hasEvent(master, "MIDI error", text, 1));
}

// Lane 2 played a TR-808 and now holds a Rytm: its first block winds the TR-808 down with its
// Stop note, and the lane port, gone, refuses that note as it refuses the lane's cue. Only the
// cue's refusal is the lane's.
TEST(LanePlaybackThreads, AHardwareLaneCountsOnlyTheRefusalsOfItsCues)
{
    struct Case
    {
        const char* what;
        const char* arrangement;
        bool cueRefused;
    };
    // The first case leaves the Stop note as the only thing to refuse. The second adds a cue, so
    // the two refusals have to be told apart.
    const Case cases[] = {
        {"the Stop note alone", "", false},
        {"the Stop note and a cue", "0 A01\n", true},
    };
    for (const auto& c : cases)
    {
        MasterRig rig;
        auto& master = *rig.master;
        master.addSingleLane(0);
        master.addSingleLane(5); // TR-808 in lane 2
        // The TR-808 must have played before it is replaced, or there would be nothing to wind
        // down and no Stop note.
        rig.stopped(0.0, 1);
        ASSERT_TRUE(eventually([&] { return !sentOn(rig, rig.lanePortId(1)).empty(); }))
            << c.what << ": the TR-808 played on the lane port";
        // The change of instrument alone sends nothing that this test waits for; the winding down
        // belongs to the next block.
        rig.lane(1).selectInstrument(0);
        setParameter(rig.lane(1), "lead", 1.0f); // the TR-808 left it at 0, where a Rytm cues nothing
        ASSERT_EQ(rig.lane(1).commands().setArrangement(c.arrangement), 0) << c.what;
        // The port goes only after the TR-808 has played on it, so the refusals fall in the single
        // block that follows.
        EngineHooks::dropLanePort(rig.lane(1));
        master.timerCallback();

        rig.stopped(0.0, 1);
        master.timerCallback();

        std::vector<juce::String> errors;
        // Collects each MIDI error of lane 2, so that a second, unexpected one would make the
        // comparison fail too.
        for (const auto& event : master.supportActivity().events())
            if (event.category == "MIDI error" && event.lane == 2)
                errors.push_back(event.code);
        // The count tells the two refusals apart: if the Stop note were counted along with the
        // cue, the text would end in (2).
        const auto cueError = statusText(CueStatus::portUnavailable) + " (1)";
        EXPECT_EQ(errors, c.cueRefused ? std::vector<juce::String>{cueError} : std::vector<juce::String>{}) << c.what;
        // The cue status follows the same rule: a refused Stop note alone must not show the port
        // as unavailable.
        EXPECT_EQ(rig.lane(1).status().cueStatus == CueStatus::portUnavailable, c.cueRefused) << c.what;
    }
}

TEST(LanePlaybackThreads, SoftwareLaneWithoutItsPortProducesNothing)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(5); // TR-808 in lane 2
    ASSERT_EQ(rig.lane(1).commands().setArrangement("0 A02\n4 A03\n"), 0);
    EngineHooks::dropLanePort(rig.lane(1));
    // The status is compared with its own earlier value, as the point is that playback without a
    // port does not move it.
    const auto before = rig.lane(1).status().cueStatus;
    TransportStream stream(rate);
    // Four quarter notes of playback would give an instrument with its port notes to send, so a
    // changed status would show here.
    stream.tempo(120).play(24000 * 4);
    rig.run(stream.fixedBlocks(512));
    EXPECT_EQ(rig.lane(1).status().cueStatus, before);
}

TEST(LanePlaybackThreads, SoftwareLanePlaysItsNotesOnItsLanePort)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(5); // TR-808 in lane 2
    ASSERT_EQ(rig.lane(1).commands().setArrangement("0 A02\n4 A03\n"), 0);
    TransportStream stream(rate);
    // Five quarter notes take in the cue at 4, which selects A03.
    stream.tempo(120).stop(512).play(24000 * 5);
    rig.run(stream.fixedBlocks(512));
    const auto selectsA03 = [&]
    {
        // The select notes start at 24 for slot A01, so A03, slot 2 counted from 0, is note 26.
        // Other notes on the port are passed over.
        for (const auto& message : sentOn(rig, rig.lanePortId(1)))
            if (message.isNoteOn() && message.getNoteNumber() == 24 + 2)
                return true;
        return false;
    };
    EXPECT_TRUE(eventually(selectsA03)) << "the select note of slot A03 reaches lane 2's port";
    // The instrument is played by notes on its lane port, so the host bus must stay free of
    // Program Changes.
    EXPECT_TRUE(programChanges(rig.hostEvents).empty());
}

TEST(LanePlaybackThreads, ASoftwareLaneSilencedWhilePlayingStopsAtItsOwnVelocity)
{
    // A custom note-pulse instrument: Run note 60, Stop note 61, slots A01 and A02 select 36 and
    // 37, every pulse at velocity 64.
    auto entry = std::make_unique<CustomProfileEntry>();
    entry->key = "soft-velocity-64";
    entry->name = "Soft velocity 64";
    entry->noteVelocity = 64;
    entry->slotValues[0] = 36;
    entry->slotValues[1] = 37;
    // Two slots are enough for the arrangement used below, A01 and A02.
    entry->profile.patternCount = 2;
    entry->profile.runNote = 60;
    entry->profile.stopNote = 61;
    // The entry is handed over and must not be used afterwards. The returned number selects the
    // instrument just as the built-in ones do.
    const int profile = publishCustomProfile(std::move(entry));

    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(profile);
    ASSERT_EQ(rig.lane(1).commands().setArrangement("0 A01\n4 A02\n"), 0);
    const auto noteOns = [&](int note)
    {
        std::vector<juce::MidiMessage> found;
        // isNoteOn is false for a Note On with velocity 0, which means a Note Off, so the velocity
        // check at the end sees only real pulses.
        for (const auto& message : sentOn(rig, rig.lanePortId(1)))
            if (message.isNoteOn() && message.getNoteNumber() == note)
                found.push_back(message);
        return found;
    };
    TransportStream stream(rate);
    stream.tempo(120).play(24000 * 2);
    rig.run(stream.fixedBlocks(512));
    // Silencing is only a test of the wind-down if the instrument is running, so the Run note has
    // to be out first.
    ASSERT_TRUE(eventually([&] { return !noteOns(60).empty(); })) << "the instrument runs";
    // Stop notes may already have been sent by now. The count is kept so that the one caused by
    // the solo can be recognised as an addition.
    const auto stopsWhilePlaying = noteOns(61).size();

    // Soloing lane 1 silences lane 2 while the host plays on: the clock winds its instrument down.
    master.lane(0).commands().setSolo(true);
    TransportStream later(rate);
    // The host is playing in these blocks as well, so the Stop note comes from the solo and not
    // from a stopped transport.
    later.tempo(120).jump(4.0).play(512 * 4);
    rig.run(later.fixedBlocks(512));
    ASSERT_TRUE(eventually([&] { return noteOns(61).size() > stopsWhilePlaying; })) << "the Stop note goes out";
    // The select note of A01, the Run note and the Stop note are checked alike. The Stop note
    // matters most, as it is sent while the lane is being silenced.
    for (const int note : {36, 60, 61})
        for (const auto& message : noteOns(note))
            EXPECT_EQ(static_cast<int>(message.getVelocity()), 64) << "note " << note;
}

TEST(MasterMonitor, ReportsLanesRoutesAndTheHostTransport)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    master.addSingleLane(0);
    // Nothing has been processed yet: the lanes, their cue status and their routes are reported by
    // the timer callback alone.
    master.timerCallback();
    for (int lane = 1; lane <= 3; ++lane)
    {
        EXPECT_TRUE(hasEvent(master, "lane", "added", lane)) << lane;
        EXPECT_TRUE(hasEvent(master, "cue", statusText(CueStatus::noRequest), lane)) << lane;
    }
    // Lane 1 reports the host bus as its route, while lane 2 reports the state of its own lane
    // port.
    EXPECT_TRUE(hasEvent(master, "MIDI route", "host-midi", 1));
    EXPECT_TRUE(hasEvent(master, "MIDI route", "ready", 2));

    // The argument is an index, so 2 removes the third lane and the event names lane 3.
    master.removeSingleLane(2);
    master.timerCallback();
    EXPECT_TRUE(hasEvent(master, "lane", "removed", 3));

    TransportStream stream(rate);
    stream.tempo(120).play(512);
    rig.run(stream.fixedBlocks(512));
    master.timerCallback();
    EXPECT_TRUE(hasEvent(master, "host transport", "started", 0));
    // Counts the starts and stops logged so far, so that the next step can show that none was
    // added.
    auto transportEvents = [&]
    {
        const auto events = master.supportActivity().events();
        return std::count_if(events.begin(), events.end(),
                             [](const auto& event) { return event.category == "host transport"; });
    };
    const auto count = transportEvents();
    // The stop and the new start both happen before the next timer callback. The monitor compares
    // the state at its callbacks, finds the host playing both times and logs nothing.
    rig.stopped(0.25, 1);
    TransportStream again(rate);
    again.tempo(120).jump(0.5).play(512);
    rig.run(again.fixedBlocks(512));
    master.timerCallback();
    EXPECT_EQ(transportEvents(), count) << "a stop and start within one tick is not seen";
    // This time the host is still stopped when the callback runs, so the change is seen.
    rig.stopped(1.0, 1);
    master.timerCallback();
    EXPECT_TRUE(hasEvent(master, "host transport", "stopped", 0));
}

TEST(LanePlaybackThreads, GroupWithTwoLanesOnOnePartDoesNotRun)
{
    MasterRig rig;
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    master.addLane(9);
    master.lane(0).setRouting(true, "bsp");
    master.lane(0).setDelayedStart(false, 0);
    const int extra = master.addSingleLane(11); // a second DRUM row
    // The extra lane is placed in the owner's group through a test hook, which gives the group two
    // lanes on the same part.
    EngineHooks::setBspGroup(rig.lane(extra), master.lane(0).bspGroup());

    TransportStream stream(48000.0);
    stream.tempo(120).play(24000);
    rig.run(stream.fixedBlocks(512));
    // Even a Start or a Clock would break the rule, so the queue is emptied before the port is
    // checked for silence.
    drainHardwarePort(rig, 0, "bsp");
    EXPECT_TRUE(sentOn(rig, "bsp").empty());
    // A lane of the group still follows the host, so its cue status alone does not show that the
    // group is held back.
    EXPECT_EQ(rig.lane(1).status().cueStatus, CueStatus::followingHost);
    // The marker from the drain is among the sent records. Clearing them makes the wait at the end
    // count only what the group sends from here on.
    rig.ports->clearSent("bsp");

    // The transport is stopped before the duplicate goes, so the second run is a fresh start of
    // the group.
    rig.stopped(0.5, 1);
    master.removeSingleLane(extra);
    TransportStream later(48000.0);
    later.tempo(120).jump(1.0).play(24000);
    rig.run(later.fixedBlocks(512));
    // One quarter note carries 24 Clocks, so ten messages are soon reached once the group runs.
    EXPECT_TRUE(rig.ports->waitForSent("bsp", 10, 3000)) << "the group runs once the duplicate is gone";
}

TEST(LanePlaybackThreads, SoloSilencesTheOtherLanes)
{
    MasterRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    master.addSingleLane(0);
    ASSERT_EQ(master.lane(0).commands().setArrangement("0 A01\n"), 0);
    ASSERT_EQ(rig.lane(1).commands().setArrangement("0 A02\n"), 0);
    // Solo is set before the first block, so lane 1 has had no chance to send its opening program.
    rig.lane(1).commands().setSolo(true);
    // The flags change with the command itself, without a block in between.
    EXPECT_FALSE(master.lane(0).status().playingEnabled);
    EXPECT_TRUE(rig.lane(1).status().playingEnabled);
    rig.stopped(0.0, 1);
    // A01 at the song start would otherwise go out in this stopped block, as it does when no lane
    // is soloed.
    EXPECT_TRUE(programChanges(rig.hostEvents).empty()) << "lane 1 is not soloed";
    EXPECT_TRUE(rig.ports->waitForSent(rig.lanePortId(1), 1, 2000));
}

} // namespace kestrova::tamberlin::test::lane_playback_test
