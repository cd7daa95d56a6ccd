#include "engine/lane/LaneRouting.h"
#include "engine/lane/LaneSupport.h"

#include "tests/support/TransportStream.h"

#include <gtest/gtest.h>

#include <deque>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace kestrova::tamberlin::lane_routing_test
{
namespace
{
bool waitFor(const std::atomic<bool>& flag)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

// A group owner that goes away sends the Stop its instrument is owed while it still holds the
// output: no other group of the process can claim the device before that Stop is out.
TEST(LaneRoutingThreads, AGroupOwnerStopsItsDeviceBeforeItLetsTheOutputGo)
{
    const juce::String output = "out-bsp";
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> claimableDuringStop{true};
    auto opener = [&](const juce::String& id) -> DirectMidiOutput::Sender
    {
        if (id != output)
            return {};
        return [&](const juce::MidiMessage& message)
        {
            if (message.isMidiStart())
                started.store(true);
            if (message.isMidiStop())
            {
                BspPortLease other;
                claimableDuringStop.store(other.select(output));
                stopped.store(true);
            }
        };
    };

    auto routing = std::make_unique<LaneRouting>(opener, opener);
    routing->route(bspSeq1ProfileIndex, true, output, true);
    ASSERT_EQ(routing->hardwarePort().status(), DirectMidiOutput::ready);
    ASSERT_EQ(routing->lease().heldOutput(), output);
    EXPECT_TRUE(routing->direct());
    EXPECT_FALSE(routing->outputElsewhere());
    BspPortLease rival;
    EXPECT_FALSE(rival.select(output)) << "the owner holds the output";

    ASSERT_EQ(routing->hardwarePort().enqueueMessage(juce::MidiMessage::midiStart(),
                                                     juce::Time::getMillisecondCounterHiRes()),
              DirectMidiOutput::queued);
    ASSERT_TRUE(waitFor(started));

    routing.reset();
    EXPECT_TRUE(stopped.load()) << "the running instrument was stopped";
    EXPECT_FALSE(claimableDuringStop.load()) << "the output was still claimed while its Stop went out";
    EXPECT_TRUE(rival.select(output)) << "the output is free once the owner is gone";
}

// The group's port refusing a message (its queue full of messages not yet due) ends the group's
// block there and stops the clock for as long as the host plays on; a host stop lifts that.
TEST(LaneRoutingThreads, AGroupPortThatRefusesAMessageKeepsTheClockStoppedWhileTheHostPlays)
{
    const juce::String output = "out-full";
    std::atomic<bool> started{false};
    auto opener = [&](const juce::String& id) -> DirectMidiOutput::Sender
    {
        if (id != output)
            return {};
        return [&](const juce::MidiMessage& message)
        {
            if (message.isMidiStart())
                started.store(true);
        };
    };
    LaneRouting routing(opener, opener);
    routing.route(bspSeq1ProfileIndex, true, output, true);
    routing.provideClockGroup();
    auto& port = routing.hardwarePort();
    ASSERT_EQ(port.status(), DirectMidiOutput::ready);

    Arrangement arrangement;
    arrangement.cues[0] = ArrangementCue{0.0, 1};
    arrangement.count = 1;
    std::array<ClockGroupPart, 3> parts{};
    for (size_t part = 0; part < parts.size(); ++part)
        parts[part] = ClockGroupPart{&arrangement, &profileAt(bspSeq1ProfileIndex + int(part)), int(part) + 1, true};
    test::BlockFeed feed;
    std::deque<BlockContext> contexts;
    const auto blockAt = [&](double ppq, bool playing)
    {
        TransportBlock transport;
        transport.playing = playing;
        transport.ppq = ppq;
        transport.barLength = 4.0;
        transport.numSamples = 512;
        contexts.push_back(feed(transport));
        contexts.back().nowMs = juce::Time::getMillisecondCounterHiRes();
        return ClockGroupBlock{.parts = parts, .complete = true, .context = contexts.back(), .sampleRate = 48000.0};
    };
    const double quarterPerBlock = 512 * 120.0 / (48000.0 * 60.0);

    // A minute ahead: the port's thread holds them and takes nothing else.
    int waiting = 0;
    while (port.enqueueMessage(juce::MidiMessage::midiClock(), juce::Time::getMillisecondCounterHiRes() + 60000.0) ==
           DirectMidiOutput::queued)
        ++waiting;
    ASSERT_EQ(waiting, int(DirectMidiOutput::queueSize) - 1);

    const auto refused = routing.runClockGroup(blockAt(0.0, true));
    ASSERT_TRUE(refused.refusal.has_value()) << "the full port refused the group's first message";
    EXPECT_EQ(refused.refusal->enqueueResult, DirectMidiOutput::queueFull);
    EXPECT_FALSE(refused.transportStarted);

    // The refusal dropped what waited; the host plays on and the clock stays stopped.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port.canceledCount.load() < waiting && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(port.canceledCount.load(), waiting);
    for (int block = 1; block <= 4; ++block)
    {
        const auto outcome = routing.runClockGroup(blockAt(block * quarterPerBlock, true));
        EXPECT_FALSE(outcome.refusal.has_value()) << block;
        EXPECT_FALSE(outcome.transportStarted) << block << ": the clock stays stopped while the host plays";
        EXPECT_EQ(outcome.cuesSent, (std::array<int, maxClockGroupParts>{})) << block;
    }

    // Once the host stops, the next playback starts the group again.
    routing.runClockGroup(blockAt(5 * quarterPerBlock, false));
    const auto again = routing.runClockGroup(blockAt(0.0, true));
    EXPECT_FALSE(again.refusal.has_value());
    EXPECT_TRUE(again.transportStarted);
    EXPECT_TRUE(waitFor(started)) << "the Start reaches the device";
}

} // namespace kestrova::tamberlin::lane_routing_test
