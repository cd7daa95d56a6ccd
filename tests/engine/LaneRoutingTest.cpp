#include "engine/LaneRouting.h"
#include "engine/ProcessorSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace kestrova::tamberlin
{
namespace
{
// Polls about once a millisecond and gives up after ten seconds, so a message that does not arrive
// fails the test instead of hanging it.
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
    // Starts as true, so the closing check for false passes only if the sender really tried the
    // claim and was refused.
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
    routing->route(processor_support::bspSeq1ProfileIndex, true, output, true);
    ASSERT_EQ(routing->hardwarePort().status(), DirectMidiOutput::ready);
    ASSERT_EQ(routing->lease().heldOutput(), output);
    EXPECT_TRUE(routing->direct());
    EXPECT_FALSE(routing->outputElsewhere());
    BspPortLease rival;
    EXPECT_FALSE(rival.select(output)) << "the owner holds the output";

    ASSERT_EQ(routing->hardwarePort().enqueueMessage(juce::MidiMessage::midiStart(),
                                                     juce::Time::getMillisecondCounterHiRes()),
              DirectMidiOutput::queued);
    // Queued is not yet sent: the routing may go only after the Start has reached the sender,
    // since the Stop is owed to a running instrument.
    ASSERT_TRUE(waitFor(started));

    routing.reset();
    EXPECT_TRUE(stopped.load()) << "the running instrument was stopped";
    EXPECT_FALSE(claimableDuringStop.load()) << "the output was still claimed while its Stop went out";
    EXPECT_TRUE(rival.select(output)) << "the output is free once the owner is gone";
}

} // namespace kestrova::tamberlin
