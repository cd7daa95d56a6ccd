// Audition of a stored Rytm pattern from the lane editor's tools: the refusals in their order,
// and an audition played by the lane's real hardware port on the in-process MIDI backend, its
// messages checked with their times.

#include "tests/support/EngineHooks.h"
#include "tests/ui/lane/RytmToolsRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrova::tamberlin::test::rytm_audition_test
{
namespace
{
// A draft of full length that differs from the steps stored on the device, used as an unsent local
// edit.
const std::string zeros(NativePattern::draftLength, '0');

// The audition's messages on a port: everything but System Exclusive.
std::vector<RecordedMidi> auditionMessages(const InProcessMidi& midi, const juce::String& port)
{
    // Pattern requests and dumps travel through the same port as System Exclusive, so they are
    // dropped here. The remaining messages keep their order and times.
    std::vector<RecordedMidi> found;
    for (const auto& message : midi.sent(port))
        if (!message.bytes.empty() && message.bytes[0] != 0xF0)
            found.push_back(message);
    return found;
}

// A Rytm lane ready to audition slot 9: read from the device, routed straight to the Rytm's
// output, waiting for a Start cue, the host stopped at 120 BPM.
class RytmAuditionThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device must hold the pattern before the lane reads it, and the lane must have read
        // it before an audition is accepted.
        rig.device->setSlot(9, rytmPattern(9, 21, true));
        rig.readSlot(9);
        lane().setRouting(true, "rytm-out");
        lane().setDelayedStart(true, 1);
        rig.rig->stopped(0.0, 1, 120.0);
        // The port opens in the background, so the setup waits until it reports ready. A timeout
        // here is fatal and skips the test body.
        ASSERT_TRUE(
            pumpUntil([this] { return test::EngineHooks::hardwarePort(lane()).status() == DirectMidiOutput::ready; }));
        // Forgets what the setup sent, so the tests see only later messages.
        rig.rig->ports->clearSent("rytm-out");
    }

    void TearDown() override
    {
        // Runs after every test, also when nothing plays any more. Waiting for the port to go idle
        // keeps an audition from running on while the rig is taken down.
        test::EngineHooks::hardwarePort(lane()).stopAudition();
        pumpUntil([this] { return !test::EngineHooks::hardwarePort(lane()).auditionActive.load(); });
    }

    Lane& lane() { return rig.lane(); }

    RytmToolsRig rig;
};
} // namespace

TEST_F(RytmAuditionThreads, EachRefusalInItsOrderStartsNothing)
{
    struct Case
    {
        const char* what;
        // One spoils a single condition and the other restores it, so the next case starts from a
        // lane that is ready again.
        std::function<void()> spoil, mend;
        // Slot 9 was read in the setup, slot 5 never is, and slot 6 receives only the broken
        // record.
        int slot;
        const char* status;
    };
    // Runs one stopped block of 512 samples. The transport does not move, so the refusal comes
    // from the offline flag alone; a block with the flag off undoes it.
    const auto offlineBlock = [this](bool offline)
    {
        TransportStream stream(48000.0);
        stream.tempo(120.0).offline(offline).stop(512);
        rig.rig->run(stream.fixedBlocks(512));
    };
    const Case cases[] = {
        {"host plays", [this] { rig.hostPlays(); }, [this] { rig.hostStops(); }, 9,
         "Stop Live before auditioning a pattern."},
        {"host renders offline", [&] { offlineBlock(true); }, [&] { offlineBlock(false); }, 9,
         "Stop Live before auditioning a pattern."},
        {"starts with the host", [this] { lane().setDelayedStart(false, 1); },
         [this] { lane().setDelayedStart(true, 1); }, 9,
         "Choose Start when cued in Setup > Playback before auditioning; Quillmarch must own clock and transport."},
        {"a read runs",
         [this]
         {
             // Holding the requests leaves the read unanswered, so the transfer is still busy when
             // the audition is tried.
             rig.device->holdRequests(true);
             rig.tools->readRytm(9, 0);
         },
         [this]
         {
             // Lets the held request be answered and waits for the read to end, or the following
             // cases would meet the busy refusal.
             rig.device->release();
             rig.device->holdRequests(false);
             ASSERT_TRUE(rig.settle());
         },
         9, "Finish or cancel the current pattern read/transfer first."},
        {"routed through Live", [this] { lane().setRouting(false, "rytm-out"); },
         [this] { lane().setRouting(true, "rytm-out"); }, 9,
         "Choose Direct MIDI and a connected Rytm output in Setup > Connections."},
        {"output cannot open", [this] { lane().setRouting(true, "absent"); },
         [this] { lane().setRouting(true, "rytm-out"); }, 9,
         "Choose Direct MIDI and a connected Rytm output in Setup > Connections."},
        {"slot never read", [] {}, [] {}, 5, "Read this Rytm slot first. Audition plays the stored hardware pattern."},
        {"record that does not decode",
         [this] {
             // Has the start and end bytes of System Exclusive but no pattern between them. The
             // slot therefore counts as read, yet its record cannot be decoded.
             EngineHooks::putNativeRecord(lane(), 6, {{0xF0, 0x01, 0xF7}, {}});
         },
         [] {}, 6, "Read this Rytm slot again before auditioning."},
        {"edited, unwritten steps", [this] { lane().rytmStore().setPatternDraft(9, juce::String(zeros)); },
         [this] { lane().rytmStore().setPatternDraft(9, juce::String(rig.device->slot(9)->draft())); }, 9,
         "Local edits are unsent. Write Rytm explicitly before auditioning those edits; audition never writes a "
         "pattern."},
        {"host tempo the port refuses", [this] { rig.rig->stopped(0.0, 1, 500.0); },
         [this] { rig.rig->stopped(0.0, 1, 120.0); }, 9,
         "Audition unavailable: check the MIDI port and stopped transport."},
    };
    for (const auto& c : cases)
    {
        c.spoil();
        rig.tools->audition(c.slot, 1);
        EXPECT_EQ(rig.statusLine, c.status) << c.what;
        // Checked before mending, while the spoiled condition still holds.
        EXPECT_FALSE(test::EngineHooks::hardwarePort(lane()).auditionActive.load()) << c.what;
        c.mend();
    }
    // A refused audition sends neither its Program Change nor any clock (a route's change may
    // send Stop).
    for (const auto& message : auditionMessages(rig.rig->ports.midi(), "rytm-out"))
        EXPECT_EQ(message.bytes, (std::vector<std::uint8_t>{0xFC}));
}

TEST_F(RytmAuditionThreads, OnlyARytmLaneAuditionsAndSaysSoFirst)
{
    const int bsp = rig.rig->master->addLane(9); // the three BeatStep Pro rows
    const int roland = rig.rig->master->addSingleLane(5);
    // Covers the first and last of the three rows as well as a single lane of another instrument.
    for (const int index : {bsp, bsp + 2, roland})
    {
        auto& other = rig.rig->master->lane(index);
        EngineHooks::setHostPosition(other, 8.0); // a later rule would refuse too
        // The pump gets no hooks and the tools only the status line, since this refusal needs
        // nothing else from an editor.
        TimingDiscoveryPump pump(other, TimingDiscoveryPump::Hooks());
        // Declared before the tools because their hook writes to it by reference.
        juce::String said;
        RytmTransferTools::Hooks hooks;
        hooks.showTransferStatus = [&](const juce::String& text) { said = text; };
        RytmTransferTools tools(other, pump, hooks);
        tools.audition(0, 1);
        EXPECT_EQ(said, "Audition is available for Rytm stored patterns.") << "lane " << index + 1;
    }
}

TEST_F(RytmAuditionThreads, PlaysTheStoredPatternOnTheHardwarePortOnItsOwnClock)
{
    // Channel 10 appears on the wire as 9, which gives the status byte 0xC0 + 9 = 0xC9 searched
    // for below.
    setParameter(lane(), "channel", 10.0f);
    setParameter(lane(), "lead", 1.0f);
    // A fast tempo keeps the test short: 24 clocks of lead and 192 of pattern last 1.35 seconds.
    rig.rig->stopped(0.0, 1, 400.0);
    // Cleared again because the parameter and tempo changes may have sent something themselves.
    rig.rig->ports->clearSent("rytm-out");
    rig.tools->audition(9, 2);
    // Slots count from zero, so slot 9 is shown as A10.
    EXPECT_EQ(rig.statusLine, "Auditioning stored A10; local drafts and song cues unchanged.");
    EXPECT_EQ(rig.tools->states(9, false).auditionText, "Stop audition");
    // The number of bars cannot be changed while the audition plays.
    EXPECT_FALSE(rig.tools->states(9, false).auditionBars);
    ASSERT_TRUE(pumpUntil([this] { return !test::EngineHooks::hardwarePort(lane()).auditionActive.load(); }, 10000));
    EXPECT_FALSE(test::EngineHooks::hardwarePort(lane()).auditionLate.load());

    // A Stop the port still owed from the blocks before may go first; then the audition: Stop,
    // the slot's Program Change on channel 10, a quarter note of clock (the lead), Start, two 4/4
    // bars of clock, Stop.
    auto all = auditionMessages(rig.rig->ports.midi(), "rytm-out");
    const auto programChange = std::find_if(all.begin(), all.end(),
                                            [](const RecordedMidi& m) {
                                                return m.bytes == std::vector<std::uint8_t>{0xC9, 9};
                                            });
    ASSERT_NE(programChange, all.end());
    // The message before the Program Change is taken below as the opening Stop, so there has to be
    // one.
    ASSERT_NE(programChange, all.begin());
    for (auto before = all.begin(); before != programChange; ++before)
        EXPECT_EQ(before->bytes, (std::vector<std::uint8_t>{0xFC}));
    // Starts at that Stop and leaves out an earlier one. Index 0 is Stop, 1 the Program Change, 2
    // to 25 the lead, 26 Start, 27 to 218 the bars and 219 the last Stop.
    const std::vector<RecordedMidi> sent(programChange - 1, all.end());
    const int lead = 24, bars = 2 * 4 * 24;
    // 2 + 24 + 1 + 192 + 1 makes 220 messages. A wrong count ends the test here, before the fixed
    // indexes are used.
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(2 + lead + 1 + bars + 1));
    EXPECT_EQ(sent[0].bytes, (std::vector<std::uint8_t>{0xFC}));
    EXPECT_EQ(sent[2 + lead].bytes, (std::vector<std::uint8_t>{0xFA}));
    EXPECT_EQ(sent.back().bytes, (std::vector<std::uint8_t>{0xFC}));
    int clocks = 0;
    for (const auto& message : sent)
        clocks += message.bytes == std::vector<std::uint8_t>{0xF8} ? 1 : 0;
    EXPECT_EQ(clocks, lead + bars);

    // At 400 BPM a clock is 6.25 ms: the Start after 24 of them, the last Stop after 216.
    const double interval = 60000.0 / (400.0 * 24.0);
    // Times are measured from the Program Change, because the wait before it is not part of the
    // audition.
    const double start = sent[1].timeMs;
    EXPECT_NEAR(sent[2 + lead].timeMs - start, lead * interval, 15.0);
    // 216 clocks of 6.25 ms put the last Stop at 1350 ms. The tolerance is wider than for Start
    // because the distance is longer.
    EXPECT_NEAR(sent.back().timeMs - start, (lead + bars) * interval, 25.0);
    EXPECT_EQ(rig.tools->states(9, false).auditionText, "Audition");
}

TEST_F(RytmAuditionThreads, SecondClickStopsTheAudition)
{
    // Eight bars at 120 BPM take 16 seconds, which leaves ample time to stop it halfway.
    rig.tools->audition(9, 8);
    ASSERT_TRUE(test::EngineHooks::hardwarePort(lane()).auditionActive.load());
    EXPECT_TRUE(rig.tools->states(9, false).audition) << "Stop audition stays enabled";
    // Waits until messages really flow, so the stop meets a playing audition and not one about to
    // begin.
    ASSERT_TRUE(pumpUntil([this] { return auditionMessages(rig.rig->ports.midi(), "rytm-out").size() > 40; }));

    // The same call with the same arguments now means stop, because an audition is running.
    rig.tools->audition(9, 8);
    EXPECT_EQ(rig.statusLine, "Stopping audition...");
    // The status only announces the stop; the port carries it out later, so the messages are read
    // after it has gone idle.
    ASSERT_TRUE(pumpUntil([this] { return !test::EngineHooks::hardwarePort(lane()).auditionActive.load(); }));
    const auto sent = auditionMessages(rig.rig->ports.midi(), "rytm-out");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().bytes, (std::vector<std::uint8_t>{0xFC}));
    // Eight bars of 4/4 hold 8 * 96 = 768 clocks, so fewer messages than that prove an early end.
    EXPECT_LT(sent.size(), static_cast<std::size_t>(8 * 96)) << "stopped long before eight bars";
}

TEST_F(RytmAuditionThreads, ClosingTheToolsStopsARunningAudition)
{
    rig.tools->audition(9, 8);
    ASSERT_TRUE(test::EngineHooks::hardwarePort(lane()).auditionActive.load());
    ASSERT_TRUE(pumpUntil([this] { return auditionMessages(rig.rig->ports.midi(), "rytm-out").size() > 40; }));
    // Destroys the tools in mid-audition, as closing the editor would. The lane and its port live
    // on and have to end the audition themselves with a Stop.
    rig.tools.reset();
    ASSERT_TRUE(pumpUntil([this] { return !test::EngineHooks::hardwarePort(lane()).auditionActive.load(); }));
    const auto sent = auditionMessages(rig.rig->ports.midi(), "rytm-out");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().bytes, (std::vector<std::uint8_t>{0xFC})) << "the Rytm is stopped";
    EXPECT_LT(sent.size(), static_cast<std::size_t>(8 * 96));
}

} // namespace kestrova::tamberlin::test::rytm_audition_test
