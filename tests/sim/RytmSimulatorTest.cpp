#include "tests/sim/RytmSimulator.h"

#include "tests/support/ErrorText.h"
#include "tests/transfer/RytmFixtures.h"

#include <gtest/gtest.h>

#include <mutex>

namespace rytm_simulator_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{
// A plug-in side made of a bare output and input on the backend, talking to a simulator with
// device id 3.
class RytmSimulatorThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        midi->addOutput("to-rytm", "Rytm in");
        midi->addInput("from-rytm", "Rytm out");
        simulator = std::make_unique<RytmSimulator>(midi.midi(), "to-rytm", "from-rytm", 3);
        output = MidiPorts::openOutput("to-rytm");
        input = MidiPorts::openInput("from-rytm",
                                     [this](const juce::MidiMessage& message)
                                     {
                                         const auto* data = message.getRawData();
                                         const std::lock_guard<std::mutex> hold(mutex);
                                         heard.emplace_back(data, data + message.getRawDataSize());
                                     });
        input->start();
    }

    // The input's handler runs on the backend's MIDI thread and fills heard: the port is closed,
    // which waits for a running handler, before heard and its mutex end, and the simulator, whose
    // thread may still be answering, goes with it.
    void TearDown() override
    {
        input.reset();
        simulator.reset();
    }

    void send(const std::vector<std::uint8_t>& bytes)
    {
        output->sendNow(juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size())));
    }

    // Everything the simulator sent once it has handled what it heard.
    std::vector<std::vector<std::uint8_t>> settle()
    {
        EXPECT_TRUE(simulator->waitUntilIdle());
        midi->waitUntilDelivered();
        const std::lock_guard<std::mutex> hold(mutex);
        return heard;
    }

    ScopedInProcessMidi midi;
    std::unique_ptr<RytmSimulator> simulator;
    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<MidiInputPort> input;
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> heard;
};

NativePattern patternOf(std::uint32_t seed, int slot = 0)
{
    return patternWith(randomImage(seed), 0x54, 3, static_cast<std::uint8_t>(slot));
}
} // namespace

// Each fault must change exactly what it names, so that a worker test that relies on it
// tests what it says.
TEST_F(RytmSimulatorThreads, EachAnswerFaultChangesOnlyWhatItNames)
{
    simulator->setSlot(9, patternOf(90));
    simulator->setSlot(10, patternOf(100));
    simulator->setWorkBuffer(patternOf(500));
    const auto clean = simulator->dump(9);

    struct Case
    {
        const char* name;
        RytmSimulator::Answer answer;
        std::uint8_t device, messageId, slot;
        std::uint32_t imageSeed;
        const char* decodeError;
    };
    const std::vector<Case> cases{
        {"correct", {}, 3, 0x54, 9, 90, "(no error)"},
        {"other slot", RytmSimulator::Answer{}.forSlot(10), 3, 0x54, 10, 100, "(no error)"},
        {"other device", RytmSimulator::Answer{}.forDevice(4), 4, 0x54, 9, 90, "(no error)"},
        {"work buffer", RytmSimulator::Answer{}.asWorkBuffer(), 3, 0x5A, 9, 500, "(no error)"},
        {"bad checksum", RytmSimulator::Answer{}.withBadChecksum(), 3, 0x54, 9, 90, "Pattern checksum failed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            const std::lock_guard<std::mutex> hold(mutex);
            heard.clear();
        }
        simulator->planNextRequest({c.answer});
        send(NativePattern::request(9, 3));
        const auto messages = settle();
        ASSERT_EQ(messages.size(), 1u);
        const auto& bytes = messages[0];
        ASSERT_EQ(bytes.size(), clean.size());
        EXPECT_EQ(bytes[5], c.device);
        EXPECT_EQ(bytes[6], c.messageId);
        EXPECT_EQ(bytes[9], c.slot);
        EXPECT_EQ(errorOf([&] { NativePattern::decode(bytes); }), c.decodeError);
        if (std::string(c.decodeError) == "(no error)")
        {
            EXPECT_EQ(NativePattern::decode(bytes).raw, randomImage(c.imageSeed));
        }
    }
}

// The backend carries real-time bytes inside the one SysEx message, as a transport that
// interleaves them would deliver it, and the dump still decodes to the slot's pattern.
TEST_F(RytmSimulatorThreads, RealTimeBytesTravelInsideTheOneDumpMessage)
{
    const std::vector<std::uint8_t> realTime{0xF8, 0xFA, 0xF8, 0xFE, 0xFC, 0xF8};
    simulator->setPlan({RytmSimulator::Answer{}.withRealTime(realTime)});
    send(NativePattern::request(20, 3));
    const auto messages = settle();
    ASSERT_EQ(messages.size(), 1u);
    const auto& bytes = messages[0];
    const auto clean = simulator->dump(20);
    ASSERT_EQ(bytes.size(), clean.size() + realTime.size());
    EXPECT_EQ(bytes.front(), 0xF0);
    EXPECT_EQ(bytes.back(), 0xF7);
    EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + 10, bytes.begin())) << "the header stays in place";
    std::vector<std::uint8_t> found, rest;
    for (const auto byte : bytes)
        (byte >= 0xF8 ? found : rest).push_back(byte);
    EXPECT_EQ(found, realTime);
    EXPECT_EQ(rest, clean);
    EXPECT_EQ(NativePattern::decode(bytes).raw, simulator->slot(20)->raw);
}

// What the device hears and does not answer: requests for other device ids, malformed requests
// and requests for an empty slot; the transcript still holds them, and only the last kind counts
// as a request to it.
TEST_F(RytmSimulatorThreads, AnswersOnlyWellFormedRequestsForItsOwnIdAndHeldSlots)
{
    simulator->clearSlot(5);
    auto truncated = NativePattern::request(1, 3);
    truncated.erase(truncated.begin() + 10);
    send(NativePattern::request(1, 2));
    send(NativePattern::request(1, 4));
    send(truncated);
    send(NativePattern::request(5, 3));
    EXPECT_TRUE(settle().empty());
    EXPECT_EQ(simulator->transcript(RytmSimulator::Direction::received).size(), 4u);
    EXPECT_EQ(simulator->requestCount(), 1);

    send(NativePattern::request(1, 3));
    const auto messages = settle();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], simulator->dump(1));
    const auto sent = simulator->transcript(RytmSimulator::Direction::sent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, messages[0]);
    EXPECT_EQ(simulator->requestCount(), 2);
}

// A silenced request is neither kept nor takes a plan; kept requests take theirs only when
// released, in the order heard.
TEST_F(RytmSimulatorThreads, HeldRequestsTakeThePlansInForceWhenReleased)
{
    simulator->silenceRequests(1, 1);
    simulator->planNextRequest({}); // silence for the next request that takes a plan
    simulator->holdRequests(true);
    send(NativePattern::request(1, 3));
    send(NativePattern::request(2, 3));
    send(NativePattern::request(3, 3));
    EXPECT_TRUE(settle().empty());
    EXPECT_EQ(simulator->heldCount(), 2);
    EXPECT_EQ(simulator->requestCount(), 3);

    simulator->planNextRequest({RytmSimulator::Answer{}.withBadChecksum()});
    simulator->release();
    const auto messages = settle();
    EXPECT_EQ(simulator->heldCount(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][9], 3);
    EXPECT_EQ(errorOf([&] { NativePattern::decode(messages[0]); }), "Pattern checksum failed");
}

// Which dumps the device keeps, and where.
TEST_F(RytmSimulatorThreads, StoresOnlyDumpsThatDecodeAndAreAddressedToIt)
{
    const auto before = simulator->slot(7)->raw;
    const auto workBefore = simulator->workBuffer().raw;
    const auto incoming = patternOf(700, 7);
    auto badChecksum = incoming.encode(7);
    badChecksum[badChecksum.size() - 4] ^= 0x01;
    auto otherDevice = incoming;
    otherDevice.header[5] = 2;
    auto workBuffer = incoming;
    workBuffer.header[6] = 0x5A;

    send(badChecksum);
    send(otherDevice.encode(7));
    EXPECT_TRUE(settle().empty());
    EXPECT_EQ(simulator->slot(7)->raw, before);

    send(workBuffer.encode(-1));
    settle();
    EXPECT_EQ(simulator->slot(7)->raw, before) << "a work-buffer dump is not a stored pattern";
    EXPECT_EQ(simulator->workBuffer().raw, incoming.raw);
    EXPECT_NE(workBefore, incoming.raw);

    send(incoming.encode(7));
    settle();
    EXPECT_EQ(simulator->slot(7)->raw, incoming.raw);
}

TEST_F(RytmSimulatorThreads, WriteFailuresKeepOrAlterWhatIsStored)
{
    const auto before = simulator->slot(7)->raw;
    const auto incoming = patternOf(700, 7);

    simulator->setWriteFailure(RytmSimulator::WriteFailure::ignored);
    send(incoming.encode(7));
    settle();
    EXPECT_EQ(simulator->slot(7)->raw, before);

    simulator->setWriteFailure(RytmSimulator::WriteFailure::altered, 300);
    send(incoming.encode(7));
    settle();
    auto expected = incoming.raw;
    expected[300] ^= 0xFF;
    EXPECT_EQ(simulator->slot(7)->raw, expected);
}

TEST_F(RytmSimulatorThreads, ChangesTheSlotOnlyAfterTheNextAnsweredRequest)
{
    const auto first = simulator->slot(12)->raw;
    const auto later = patternOf(1200, 12);
    simulator->changeSlotAfterNextAnswer(12, later);
    simulator->planNextRequest({});
    send(NativePattern::request(12, 3)); // silent: no answer, no change
    settle();
    EXPECT_EQ(simulator->slot(12)->raw, first);

    send(NativePattern::request(12, 3));
    settle();
    send(NativePattern::request(12, 3));
    const auto messages = settle();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(NativePattern::decode(messages[0]).raw, first) << "the answer that triggers it is unchanged";
    EXPECT_EQ(NativePattern::decode(messages[1]).raw, later.raw);
}

// A delayed answer is sent no earlier than asked, and destroying the simulator while one waits
// returns at once without sending it (the wait is an hour: a destructor that waited it out would
// not end in the test's time).
TEST_F(RytmSimulatorThreads, DelaysAnswersAndDropsThemOnDestruction)
{
    simulator->planNextRequest({RytmSimulator::Answer{}.after(150)});
    send(NativePattern::request(2, 3));
    settle();
    auto entries = simulator->transcript();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_GE(entries[1].timeMs - entries[0].timeMs, 150.0);

    simulator->planNextRequest({RytmSimulator::Answer{}.after(3600000)});
    send(NativePattern::request(2, 3));
    simulator.reset();
    midi->waitUntilDelivered();
    const std::lock_guard<std::mutex> hold(mutex);
    EXPECT_EQ(heard.size(), 1u);
}

} // namespace rytm_simulator_test
