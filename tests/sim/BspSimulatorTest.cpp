/*
 * Drives the simulated BeatStep Pro over the in-process MIDI backend and checks what comes back on
 * its paired input. The fixture opens both ports; ask sends one message, waits until it is
 * answered and delivered, and returns the replies that the input callback gathered. Callback and
 * test body share that list under the fixture's mutex. The tests cover the working and stored
 * projects, the settings replies and answers that are held back.
 */
#include "tests/sim/BspSimulator.h"

#include "tests/support/InProcessMidi.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace bsp_simulator_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{

// The plug-in's side of the wire: an output to the simulator and the input it answers on.
class BspSimulatorThreads : public testing::Test
{
protected:
    // The ports are declared before anything opens them, and the input starts last, once both
    // pointers are known to be set.
    void SetUp() override
    {
        ports.declare(midi.midi());
        simulator = std::make_unique<BspSimulator>(midi.midi(), ports);
        output = MidiPorts::openOutput(ports.output);
        input = MidiPorts::openInput(ports.input,
                                     [this](const juce::MidiMessage& message)
                                     {
                                         const std::lock_guard<std::mutex> hold(mutex);
                                         const auto* data = message.getRawData();
                                         heard.emplace_back(data, data + message.getRawDataSize());
                                         arrived.notify_all();
                                     });
        ASSERT_NE(output, nullptr);
        ASSERT_NE(input, nullptr);
        input->start();
    }

    // The input callback uses the mutex, the condition variable and the list, which are declared
    // after the input and so would be destroyed before it. Closing the input here ends its use
    // while they still exist.
    void TearDown() override
    {
        input.reset();
        simulator.reset();
    }

    // Sends one message and returns what the device answered.
    std::vector<std::vector<std::uint8_t>> ask(const std::vector<std::uint8_t>& bytes)
    {
        {
            // Drops earlier replies so that the result belongs to this message alone. The lock is
            // released before sending because the callback needs it.
            const std::lock_guard<std::mutex> hold(mutex);
            heard.clear();
        }
        output->sendNow(juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size())));
        // Two waits are needed: the first ends when the simulator has answered, the second when
        // the backend has brought those answers to the callback.
        EXPECT_TRUE(simulator->waitUntilIdle());
        midi->waitUntilDelivered();
        const std::lock_guard<std::mutex> hold(mutex);
        return heard;
    }

    // Declared first and so destroyed last, after the ports and the simulator that use it.
    ScopedInProcessMidi midi;
    BspPorts ports;
    std::unique_ptr<BspSimulator> simulator;
    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<MidiInputPort> input;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::uint8_t>> heard;
};

} // namespace

TEST_F(BspSimulatorThreads, WritesChangeTheWorkingProjectUntilStoreAndRecallBringsTheStoredOneBack)
{
    const bsp::ProjectAddress address{16, 99, 1, 0, 0, 1};
    const auto key = address.keys().front();
    const auto original = *simulator->storedValue(key);
    // Gives a value from 1 to 64 that differs from the original: 10 becomes 11, and 64 wraps to 1.
    const int next = original % 64 + 1;

    auto answers = ask(address.read());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(address.replyValues(answers.front()), std::vector<int>{original});

    answers = ask(address.message(std::vector<int>{next}));
    EXPECT_EQ(answers, std::vector<std::vector<std::uint8_t>>{bsp::acknowledgement()});
    EXPECT_EQ(simulator->workingValue(key), next);
    EXPECT_EQ(simulator->storedValue(key), original) << "not stored before Store";

    EXPECT_TRUE(ask(bsp::recallStoredProject()).empty());
    EXPECT_EQ(simulator->workingValue(key), original) << "Recall copies stored to working";

    // Recall has undone the first write, so the value is written again; otherwise Store would save
    // the original.
    ask(address.message(std::vector<int>{next}));
    EXPECT_TRUE(ask(bsp::storeProject()).empty());
    EXPECT_EQ(simulator->storedValue(key), next);
}

TEST_F(BspSimulatorThreads, SettingsGroupsCarryFortyEightParametersAndEndWithAnAcknowledgement)
{
    for (int group = 1; group <= 8; ++group)
    {
        const auto answers = ask(bsp::settingsGroupRequest(group));
        ASSERT_EQ(answers.size(), 3u);
        EXPECT_TRUE(bsp::isAcknowledgement(answers.back()));
        std::size_t pairs = 0;
        // Stops before the last answer, the acknowledgement, which holds no pairs. Only the sum is
        // checked, not how the 48 are split between the two replies.
        for (std::size_t i = 0; i + 1 < answers.size(); ++i)
            pairs += bsp::settingsReplyPairs(answers[i], group)->size();
        EXPECT_EQ(pairs, 48u);
    }
    const auto extra = ask(bsp::extraSettingRequest(109));
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(bsp::extraSettingValue(extra.front(), 109), simulator->workingValue("109_90"));
    EXPECT_TRUE(ask(bsp::settingsGroupRequest(9)).empty()) << "no such group";

    EXPECT_TRUE(midi->sameDevice(ports.editorInput, ports.output)) << "the editor pair is of the same device";
}

TEST_F(BspSimulatorThreads, HeldAnswersWaitUntilTheHoldEnds)
{
    const auto request = bsp::ProjectAddress{16, 99, 1, 0, 0, 1}.read();
    simulator->holdAnswers(true);
    // The device hears the message on the sender's thread, before sendNow returns.
    output->sendNow(juce::MidiMessage(request.data(), static_cast<int>(request.size())));
    // Nothing can be answered during the hold, so this wait runs its full 100 ms.
    EXPECT_FALSE(simulator->waitUntilIdle(100)) << "a held message is not answered";
    {
        const std::lock_guard<std::mutex> hold(mutex);
        EXPECT_TRUE(heard.empty());
    }
    simulator->holdAnswers(false);
    ASSERT_TRUE(simulator->waitUntilIdle());
    midi->waitUntilDelivered();
    const std::lock_guard<std::mutex> hold(mutex);
    EXPECT_EQ(heard.size(), 1u) << "the held read is answered once the hold ends";
}

} // namespace bsp_simulator_test
