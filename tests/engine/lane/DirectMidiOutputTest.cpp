#include "engine/lane/DirectMidiOutput.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace direct_midi_output_test
{
using namespace kestrova::tamberlin;

namespace
{
using Bytes = std::vector<uint8_t>;

const Bytes stopBytes{0xfc};
const Bytes startBytes{0xfa};
const Bytes clockBytes{0xf8};

// Early is never allowed; how late messages leave is what DirectMidiOutputLatenessBenchmark
// measures, so no test bounds it.

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const double end = nowMs() + timeoutMs;
    while (!condition())
    {
        if (nowMs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<Bytes> bytesOf(const std::vector<RecordedMidi>& records)
{
    std::vector<Bytes> result;
    for (const auto& record : records)
        result.push_back(record.bytes);
    return result;
}

Bytes noteOnBytes(int channel, int note, int velocity)
{
    return {static_cast<uint8_t>(0x90 | (channel - 1)), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
}

Bytes noteOffBytes(int channel, int note)
{
    return {static_cast<uint8_t>(0x80 | (channel - 1)), static_cast<uint8_t>(note), 0};
}

Bytes pcBytes(int channel, int program)
{
    return {static_cast<uint8_t>(0xc0 | (channel - 1)), static_cast<uint8_t>(program)};
}

juce::MidiMessage messageOf(const Bytes& bytes)
{
    return juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()));
}

const juce::String rytmOut = "out-rytm";
const juce::String otherOut = "out-other";
const juce::String laneName = "Quillmarch ab12cd34 Lane 2";
const juce::String laneId = "virtual:" + laneName;

// The system's id of the calling thread. Unlike the library's thread handles, which a thread
// started next often gets again, it is not handed out anew for a long while.
long systemThreadId()
{
    return ::syscall(SYS_gettid);
}
} // namespace

// Without an open port no thread runs: these stay on the test's thread.
TEST(DirectMidiOutput, StatusFollowsTheSelectionWhenNothingOpens)
{
    ScopedInProcessMidi midi;
    int openerCalls = 0;
    DirectMidiOutput output(
        [&](const juce::String& id) -> DirectMidiOutput::Sender
        {
            ++openerCalls;
            if (id == "throws")
                throw std::runtime_error("The port vanished.");
            return DirectMidiOutput::openPort(id);
        });
    EXPECT_EQ(output.status(), DirectMidiOutput::unselected);
    EXPECT_EQ(output.enqueue(Cue{1, 5, 1.0}, nowMs()), DirectMidiOutput::notReady);

    struct Case
    {
        const char* id;
        int status;
    };
    const Case cases[] = {
        {"missing", DirectMidiOutput::unavailable}, {"virtual:", DirectMidiOutput::unavailable},
        {"throws", DirectMidiOutput::unavailable},  {"", DirectMidiOutput::unselected},
        {"missing", DirectMidiOutput::unavailable},
    };
    for (const auto& c : cases)
    {
        output.selectPort(c.id);
        EXPECT_EQ(output.status(), c.status) << c.id;
        EXPECT_EQ(output.enqueue(Cue{1, 5, 1.0}, nowMs()), DirectMidiOutput::notReady) << c.id;
        EXPECT_EQ(output.enqueueMessage(juce::MidiMessage::midiClock(), nowMs()), DirectMidiOutput::notReady);
        EXPECT_FALSE(output.audition(PatternAudition{}));
    }
    EXPECT_EQ(openerCalls, 4) << "the empty id opens nothing";

    EXPECT_EQ(DirectMidiOutput::statusName(0), "unselected");
    EXPECT_EQ(DirectMidiOutput::statusName(1), "connecting");
    EXPECT_EQ(DirectMidiOutput::statusName(2), "ready");
    EXPECT_EQ(DirectMidiOutput::statusName(3), "unavailable");
    EXPECT_EQ(DirectMidiOutput::statusName(4), "");
}

// The test clock's time at each message sent on one output, read on the sending thread.
class ClockAtSend
{
public:
    ClockAtSend(InProcessMidi& midi, const juce::String& id, test::ManualClock& clock)
        : attachment(midi.attach(id,
                                 [this, &clock](const juce::MidiMessage&)
                                 {
                                     const std::lock_guard<std::mutex> hold(lock);
                                     times.push_back(clock.peek());
                                 }))
    {
    }

    std::vector<double> get()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return times;
    }

private:
    std::mutex lock;
    std::vector<double> times;
    InProcessMidi::Attachment attachment;
};

class DirectMidiOutputThreads : public testing::Test
{
protected:
    DirectMidiOutputThreads() { testClock.use(manual.source()); }

    void SetUp() override
    {
        midi->addOutput(rytmOut, "Analog Rytm", "rytm");
        midi->addOutput(otherOut, "Other synth", "other");
    }

    std::unique_ptr<DirectMidiOutput> openOn(const juce::String& id)
    {
        auto output = std::make_unique<DirectMidiOutput>(DirectMidiOutput::openPort);
        output->selectPort(id);
        EXPECT_EQ(output->status(), DirectMidiOutput::ready) << id;
        return output;
    }

    // A port whose thread reads the test clock, which stands still until the test moves it.
    std::unique_ptr<DirectMidiOutput> openOnTestClock(const juce::String& id)
    {
        auto output = std::make_unique<DirectMidiOutput>(DirectMidiOutput::openPort, testClock);
        output->selectPort(id);
        EXPECT_EQ(output->status(), DirectMidiOutput::ready) << id;
        return output;
    }

    // Sets the test clock and wakes the port's thread to read it.
    void moveClockTo(DirectMidiOutput& output, double ms)
    {
        manual.set(ms);
        test::EngineHooks::wakePort(output);
    }

    // Waits until the port's thread has read the test clock twice after `since` readings, as one
    // pass of it does that finds nothing due: once for the head, once for how long to sleep.
    bool threadLookedAtTheClock(uint64_t since)
    {
        return waitUntil([&] { return manual.readings() >= since + 2; });
    }

    std::vector<Bytes> sentBytes(const juce::String& id) { return bytesOf(midi->sent(id)); }

    // Lets a message that is due at once on any clock reach the port, so that what follows starts
    // from a known state.
    void sendAndWait(DirectMidiOutput& output, const juce::String& id, const Bytes& bytes)
    {
        const auto before = midi->sent(id).size();
        ASSERT_EQ(output.enqueueMessage(messageOf(bytes), 0.0), DirectMidiOutput::queued);
        ASSERT_TRUE(midi->waitForSent(id, before + 1, 10000));
    }

    // Returns once the output thread has served every request made before the call: each pass
    // of the thread serves the requests first and then sends at most one queued message, so by
    // the time the second of two markers due now goes out, a whole pass has begun after the
    // requests were made. The markers are Program Changes on rytmOut that withoutMarkers drops.
    void serveRequestsMadeSoFar(DirectMidiOutput& output)
    {
        for (int i = 0; i < 2; ++i)
            sendAndWait(output, rytmOut, marker);
    }

    static std::vector<Bytes> withoutMarkers(std::vector<Bytes> sent)
    {
        sent.erase(std::remove(sent.begin(), sent.end(), marker), sent.end());
        return sent;
    }

    inline static const Bytes marker = pcBytes(16, 127);

    ScopedInProcessMidi midi;
    test::ManualClock manual;
    MillisecondClock testClock;
};

TEST_F(DirectMidiOutputThreads, RejectsAuditionsOutsideTheirRanges)
{
    struct Case
    {
        const char* what;
        PatternAudition request;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"tempo 19.9", {1, 0, 1, 19.9, 4.0, 1.0}},        {"tempo 400.1", {1, 0, 1, 400.1, 4.0, 1.0}},
        {"tempo NaN", {1, 0, 1, nan, 4.0, 1.0}},          {"bar length 0", {1, 0, 1, 120.0, 0.0, 1.0}},
        {"bar length 64.5", {1, 0, 1, 120.0, 64.5, 1.0}}, {"bar length inf", {1, 0, 1, 120.0, INFINITY, 1.0}},
        {"bars 0", {1, 0, 0, 120.0, 4.0, 1.0}},           {"bars 9", {1, 0, 9, 120.0, 4.0, 1.0}},
        {"lead 8.5", {1, 0, 1, 120.0, 4.0, 8.5}},         {"lead -0.1", {1, 0, 1, 120.0, 4.0, -0.1}},
        {"program 128", {1, 128, 1, 120.0, 4.0, 1.0}},    {"program -1", {1, -1, 1, 120.0, 4.0, 1.0}},
        {"channel 0", {0, 0, 1, 120.0, 4.0, 1.0}},        {"channel 17", {17, 0, 1, 120.0, 4.0, 1.0}},
    };
    auto output = openOn(rytmOut);
    for (const auto& c : cases)
        EXPECT_FALSE(output->audition(c.request)) << c.what;
    EXPECT_FALSE(output->auditionActive);
    EXPECT_TRUE(midi->sent(rytmOut).empty());
}

TEST_F(DirectMidiOutputThreads, ReadyPortRefusesWhatItCannotSend)
{
    auto output = openOn(rytmOut);
    const uint8_t dump[] = {0x00, 0x20, 0x3c};
    const double now = nowMs();
    EXPECT_EQ(output->enqueueMessage(juce::MidiMessage::createSysExMessage(dump, 3), now), DirectMidiOutput::notReady);
    EXPECT_EQ(output->enqueueMessage(juce::MidiMessage::midiClock(), INFINITY), DirectMidiOutput::notReady);
    EXPECT_EQ(output->enqueueMessage(juce::MidiMessage::midiClock(), -INFINITY), DirectMidiOutput::notReady);
    EXPECT_EQ(output->enqueueMessage(juce::MidiMessage::midiClock(), std::nan("")), DirectMidiOutput::notReady);
    EXPECT_EQ(output->enqueue(Cue{0, 5, 1.0}, now), DirectMidiOutput::notReady);
    EXPECT_EQ(output->enqueue(Cue{17, 5, 1.0}, now), DirectMidiOutput::notReady);
    EXPECT_EQ(output->enqueue(Cue{1, 128, 1.0}, now), DirectMidiOutput::notReady);
    EXPECT_EQ(output->enqueue(Cue{1, -1, 1.0}, now), DirectMidiOutput::notReady);

    EXPECT_EQ(output->enqueue(Cue{16, 127, 1.0}, now), DirectMidiOutput::queued);
    ASSERT_TRUE(midi->waitForSent(rytmOut, 1, 10000));
    EXPECT_EQ(sentBytes(rytmOut), (std::vector<Bytes>{pcBytes(16, 127)}));
    EXPECT_TRUE(waitUntil([&] { return output->dispatchedCount == 1; }));
    EXPECT_EQ(output->lastProgram, 16 << 7 | 127);
}

TEST_F(DirectMidiOutputThreads, RingHolds511WaitingMessages)
{
    auto output = openOn(rytmOut);
    const double later = nowMs() + 3600000.0;
    for (uint32_t i = 0; i < DirectMidiOutput::queueSize - 1; ++i)
        ASSERT_EQ(output->enqueueMessage(juce::MidiMessage::midiClock(), later), DirectMidiOutput::queued) << i;
    EXPECT_EQ(output->enqueueMessage(juce::MidiMessage::midiClock(), later), DirectMidiOutput::queueFull);
    EXPECT_EQ(output->enqueue(Cue{1, 1, 1.0}, nowMs()), DirectMidiOutput::queueFull);

    output->cancel();
    ASSERT_TRUE(waitUntil([&] { return output->canceledCount == 511; }));
    EXPECT_EQ(output->enqueue(Cue{1, 1, 1.0}, nowMs()), DirectMidiOutput::queued);
    ASSERT_TRUE(midi->waitForSent(rytmOut, 1, 10000));
    EXPECT_EQ(sentBytes(rytmOut), (std::vector<Bytes>{pcBytes(1, 1)}));
}

// The clock moves a millisecond at a time. A message leaves once the clock has reached its due
// time and every message queued ahead of it has left; one sent early would carry a clock time
// before its due time.
TEST_F(DirectMidiOutputThreads, SendsInQueueOrderAndNeverEarly)
{
    auto output = openOnTestClock(rytmOut);
    ClockAtSend sentAt(midi.midi(), rytmOut, manual);
    const double start = manual.peek() + 50.0;
    std::vector<double> due;
    std::vector<Bytes> expected;
    for (int i = 0; i < 60; ++i)
    {
        // Every tenth message is due before the one queued ahead of it: it still waits its turn.
        due.push_back(start + i * 3.0 - (i % 10 == 9 ? 20.0 : 0.0));
        expected.push_back(i % 3 == 0 ? pcBytes(1 + i % 16, i) : clockBytes);
        ASSERT_EQ(output->enqueueMessage(messageOf(expected.back()), due.back()), DirectMidiOutput::queued);
    }
    // How many have left by time t: those queued ahead of the first one not yet due.
    const auto leftBy = [&](double t)
    {
        return static_cast<std::size_t>(std::find_if(due.begin(), due.end(), [t](double d) { return d > t; }) -
                                        due.begin());
    };
    const double last = *std::max_element(due.begin(), due.end());
    for (double t = manual.peek(); t <= last; t += 1.0)
    {
        moveClockTo(*output, t);
        ASSERT_TRUE(midi->waitForSent(rytmOut, leftBy(t), 10000)) << "at " << t;
    }
    ASSERT_TRUE(midi->waitForSent(rytmOut, expected.size(), 10000));
    const auto sent = midi->sent(rytmOut);
    EXPECT_EQ(bytesOf(sent), expected);
    const auto times = sentAt.get();
    ASSERT_EQ(times.size(), due.size());
    for (std::size_t i = 0; i < times.size(); ++i)
    {
        EXPECT_GE(times[i], due[i]) << "message " << i << " left early";
    }
    EXPECT_TRUE(waitUntil([&] { return output->dispatchedCount == 20; }));
    EXPECT_EQ(output->lastProgram, (1 + 57 % 16) << 7 | 57);
    EXPECT_EQ(output->canceledCount, 0);
}

TEST_F(DirectMidiOutputThreads, CancelDropsOnlyWhatWasQueuedBefore)
{
    auto output = openOn(rytmOut);
    const double due = nowMs() + 200.0;
    for (int program = 0; program < 5; ++program)
        ASSERT_EQ(output->enqueue(Cue{1, program, 1.0}, due), DirectMidiOutput::queued);
    output->cancel();
    ASSERT_EQ(output->enqueue(Cue{2, 10, 1.0}, due), DirectMidiOutput::queued);
    ASSERT_EQ(output->enqueue(Cue{2, 11, 1.0}, due), DirectMidiOutput::queued);

    // Once each of the seven is sent or dropped, nothing more can go out.
    ASSERT_TRUE(waitUntil([&] { return output->canceledCount + output->dispatchedCount == 7; }));
    EXPECT_EQ(sentBytes(rytmOut), (std::vector<Bytes>{pcBytes(2, 10), pcBytes(2, 11)}));
    EXPECT_EQ(output->canceledCount, 5);
    EXPECT_EQ(output->dispatchedCount, 2);
}

TEST_F(DirectMidiOutputThreads, MessagesForAnOldPortNeverReachTheNewOne)
{
    struct Case
    {
        const char* what;
        juce::String next;
    };
    for (const auto& c : {Case{"another port", otherOut}, Case{"the same port again", rytmOut}})
    {
        SCOPED_TRACE(c.what);
        midi->clearSent(rytmOut);
        midi->clearSent(otherOut);
        auto output = openOn(rytmOut);
        const double due = nowMs() + 150.0;
        for (int program = 0; program < 3; ++program)
            ASSERT_EQ(output->enqueue(Cue{1, program, 1.0}, due), DirectMidiOutput::queued);
        output->selectPort(c.next);
        ASSERT_EQ(output->status(), DirectMidiOutput::ready);
        ASSERT_EQ(output->enqueue(Cue{3, 42, 1.0}, due), DirectMidiOutput::queued);

        // Once each of the four is sent or dropped, nothing more can go out.
        ASSERT_TRUE(waitUntil([&] { return output->canceledCount + output->dispatchedCount == 4; }));
        const auto sent = midi->sent(c.next);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes, pcBytes(3, 42));
        if (c.next == rytmOut)
            EXPECT_EQ(sent[0].instance, 2) << "sent on the re-opened instance";
        else
            EXPECT_TRUE(midi->sent(rytmOut).empty());
        EXPECT_EQ(output->canceledCount, 3);
        output.reset();
        midi->clearSent(rytmOut);
        midi->clearSent(otherOut);
        midi.midi().reset();
        SetUp();
    }
}

TEST_F(DirectMidiOutputThreads, ReselectingStopsTheInstrumentOnTheOldInstanceFirst)
{
    auto output = openOn(laneId);
    sendAndWait(*output, laneId, startBytes);
    sendAndWait(*output, laneId, noteOnBytes(10, 32, 100));
    EXPECT_EQ(midi->openCount(laneId), 1);

    output->selectPort(laneId);
    ASSERT_EQ(output->status(), DirectMidiOutput::ready);
    EXPECT_EQ(midi->openCount(laneId), 1) << "the old instance is closed, the new one open";
    sendAndWait(*output, laneId, pcBytes(10, 3));

    const auto sent = midi->sent(laneId);
    const std::vector<Bytes> expected{
        startBytes,    noteOnBytes(10, 32, 100), stopBytes, noteOnBytes(10, 33, 100), noteOffBytes(10, 33),
        pcBytes(10, 3)};
    EXPECT_EQ(bytesOf(sent), expected);
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(sent[i].instance, 1) << i;
    EXPECT_EQ(sent[5].instance, 2);
}

TEST_F(DirectMidiOutputThreads, ClosingPaysTheRolandStopNoteThatIsOwed)
{
    struct Case
    {
        const char* what;
        juce::String port;
        std::vector<Bytes> played;
        std::vector<Bytes> owed;
    };
    const Case cases[] = {
        {"run note 32", laneId, {noteOnBytes(10, 32, 100)}, {noteOnBytes(10, 33, 100), noteOffBytes(10, 33)}},
        {"run note 73", laneId, {noteOnBytes(3, 73, 90)}, {noteOnBytes(3, 75, 100), noteOffBytes(3, 75)}},
        {"latest run note wins",
         laneId,
         {noteOnBytes(3, 73, 90), noteOnBytes(5, 32, 90)},
         {noteOnBytes(5, 33, 100), noteOffBytes(5, 33)}},
        {"stop note 33 sent", laneId, {noteOnBytes(10, 32, 100), noteOnBytes(10, 33, 100)}, {}},
        {"stop note 75 sent", laneId, {noteOnBytes(3, 73, 100), noteOnBytes(3, 75, 100)}, {}},
        {"velocity 0 is a note-off", laneId, {noteOnBytes(10, 32, 0)}, {}},
        {"hardware port", rytmOut, {noteOnBytes(10, 32, 100)}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        midi->clearSent(c.port);
        auto output = openOn(c.port);
        for (const auto& bytes : c.played)
            sendAndWait(*output, c.port, bytes);
        output->selectPort("");
        EXPECT_EQ(output->status(), DirectMidiOutput::unselected);
        EXPECT_EQ(midi->openCount(c.port), 0) << "selecting no port closes it";

        auto expected = c.played;
        expected.insert(expected.end(), c.owed.begin(), c.owed.end());
        EXPECT_EQ(sentBytes(c.port), expected);
        EXPECT_EQ(output->enqueue(Cue{1, 1, 1.0}, nowMs()), DirectMidiOutput::notReady);
    }
}

// The thread runs while a port is open and only then. Closing the port leaves the instrument
// stopped before the thread ends; a port opened again at once gets a thread that sends. The two
// steps of stopping for good end the thread, and the destructor still pays what the port owes.
TEST_F(DirectMidiOutputThreads, TheThreadRunsOnlyWhileAPortIsOpen)
{
    DirectMidiOutput output(DirectMidiOutput::openPort);
    EXPECT_FALSE(output.outputThreadRunning()) << "no port selected";
    output.selectPort("missing");
    EXPECT_FALSE(output.outputThreadRunning()) << "a port that does not open";

    output.selectPort(rytmOut);
    EXPECT_TRUE(output.outputThreadRunning());
    sendAndWait(output, rytmOut, startBytes);
    output.selectPort("");
    output.joinThread();
    EXPECT_FALSE(output.outputThreadRunning()) << "closing the port ended the thread";
    EXPECT_EQ(sentBytes(rytmOut), (std::vector<Bytes>{startBytes, stopBytes})) << "the owed Stop went out";

    for (int round = 0; round < 5; ++round)
    {
        output.selectPort("");
        output.selectPort(rytmOut);
        ASSERT_TRUE(output.outputThreadRunning()) << round;
        sendAndWait(output, rytmOut, pcBytes(1, round));
    }

    auto stopped = openOn(laneId);
    sendAndWait(*stopped, laneId, startBytes);
    stopped->signalThreadToEnd();
    stopped->joinThread();
    EXPECT_FALSE(stopped->outputThreadRunning());
    EXPECT_EQ(sentBytes(laneId), std::vector<Bytes>{startBytes}) << "ending the thread sends nothing";
    stopped.reset();
    EXPECT_EQ(sentBytes(laneId), (std::vector<Bytes>{startBytes, stopBytes}));
    EXPECT_EQ(midi->openCount(laneId), 0);
}

// A hold keeps the thread through a close and the opening that follows: the port closes as ever
// (the owed Stop goes out, the output is gone) and, opened again, sends from the same thread.
// Ending the hold keeps the thread of an open port and ends that of a closed one; a hold asked
// for on another thread keeps nothing.
TEST_F(DirectMidiOutputThreads, AHeldThreadGoesOnThroughACloseAndTheOpeningThatFollows)
{
    std::mutex lock;
    std::vector<long> senders;
    auto attachment = midi->attach(rytmOut,
                                   [&](const juce::MidiMessage&)
                                   {
                                       const std::lock_guard<std::mutex> hold(lock);
                                       senders.push_back(systemThreadId());
                                   });
    auto sendersSoFar = [&]
    {
        const std::lock_guard<std::mutex> hold(lock);
        return senders;
    };

    auto output = openOn(rytmOut);
    sendAndWait(*output, rytmOut, startBytes);
    output->holdThread();
    output->selectPort("");
    output->joinThread();
    EXPECT_EQ(midi->openCount(rytmOut), 0);
    EXPECT_EQ(sentBytes(rytmOut), (std::vector<Bytes>{startBytes, stopBytes})) << "the owed Stop went out";
    EXPECT_TRUE(output->outputThreadRunning()) << "the held thread goes on without a port";

    output->selectPort(rytmOut);
    ASSERT_EQ(output->status(), DirectMidiOutput::ready);
    sendAndWait(*output, rytmOut, clockBytes);
    // The listener runs just after the message is recorded.
    ASSERT_TRUE(waitUntil([&] { return sendersSoFar().size() == 3; }));
    const auto sent = sendersSoFar();
    EXPECT_EQ(sent[1], systemThreadId()) << "the Stop went out as the port closed";
    EXPECT_EQ(sent[2], sent[0]) << "the port opened again sends from the thread it had";

    output->releaseThread();
    output->joinThread();
    ASSERT_TRUE(output->outputThreadRunning()) << "the port is open";
    sendAndWait(*output, rytmOut, clockBytes);

    output->holdThread();
    output->selectPort("");
    output->releaseThread();
    output->joinThread();
    EXPECT_FALSE(output->outputThreadRunning()) << "released with its port closed";

    output->selectPort(rytmOut);
    std::thread([&] { output->holdThread(); }).join();
    output->selectPort("");
    output->joinThread();
    EXPECT_FALSE(output->outputThreadRunning()) << "a hold off the message thread keeps nothing";
}

TEST_F(DirectMidiOutputThreads, RequestedStopNotePulseDropsTheQueue)
{
    auto output = openOn(laneId);
    sendAndWait(*output, laneId, noteOnBytes(10, 32, 100));
    ASSERT_EQ(output->enqueue(Cue{10, 4, 1.0}, nowMs() + 300.0), DirectMidiOutput::queued);

    output->requestStopNote(10, 33);
    ASSERT_TRUE(midi->waitForSent(laneId, 3, 10000));
    EXPECT_TRUE(waitUntil([&] { return output->canceledCount == 1; }));

    // Out of range: no pulse, but the queue is dropped all the same.
    ASSERT_EQ(output->enqueue(Cue{10, 5, 1.0}, nowMs() + 300.0), DirectMidiOutput::queued);
    output->requestStopNote(0, 33);
    output->requestStopNote(10, 128);
    EXPECT_TRUE(waitUntil([&] { return output->canceledCount == 2; }));

    // The pulse paid the owed note: closing sends nothing more.
    output->selectPort("");
    EXPECT_EQ(sentBytes(laneId),
              (std::vector<Bytes>{noteOnBytes(10, 32, 100), noteOnBytes(10, 33, 100), noteOffBytes(10, 33)}));
}

TEST_F(DirectMidiOutputThreads, StopTransportSendsStopOnlyWhenStarted)
{
    auto output = openOn(rytmOut);
    output->stopTransport();
    serveRequestsMadeSoFar(*output);
    EXPECT_TRUE(withoutMarkers(sentBytes(rytmOut)).empty()) << "no Start went out, so no Stop is owed";

    sendAndWait(*output, rytmOut, startBytes);
    ASSERT_EQ(output->enqueueMessage(juce::MidiMessage::midiClock(), nowMs() + 300.0), DirectMidiOutput::queued);
    output->stopTransport();
    ASSERT_TRUE(midi->waitForSent(rytmOut, 2, 10000));
    EXPECT_TRUE(waitUntil([&] { return output->canceledCount == 1; }));
    output->stopTransport();
    serveRequestsMadeSoFar(*output);
    EXPECT_EQ(withoutMarkers(sentBytes(rytmOut)), (std::vector<Bytes>{startBytes, stopBytes}));
}

// A request made just before the port closes or the object goes belongs to that port.
TEST_F(DirectMidiOutputThreads, RequestsJustBeforeClosingAreStillServed)
{
    for (const bool destroy : {false, true})
    {
        SCOPED_TRACE(destroy ? "destroyed" : "port deselected");
        midi->clearSent(rytmOut);
        auto output = openOn(rytmOut);
        sendAndWait(*output, rytmOut, startBytes);
        output->requestStopNote(10, 33);
        output->stopTransport();
        // Both serve what is owed before they return.
        if (destroy)
            output.reset();
        else
            output->selectPort("");
        EXPECT_EQ(sentBytes(rytmOut),
                  (std::vector<Bytes>{startBytes, noteOnBytes(10, 33, 100), noteOffBytes(10, 33), stopBytes}));
    }
}

TEST_F(DirectMidiOutputThreads, DestructorWithAFullQueueReturnsAndLeavesTheInstrumentStopped)
{
    auto output = openOn(laneId);
    sendAndWait(*output, laneId, startBytes);
    sendAndWait(*output, laneId, noteOnBytes(10, 32, 100));
    // Fill the ring (the slot of the note just sent may not be free yet).
    const double later = nowMs() + 3600000.0;
    uint32_t waiting = 0;
    while (output->enqueue(Cue{10, 1, 1.0}, later) == DirectMidiOutput::queued)
        ++waiting;
    ASSERT_GE(waiting, DirectMidiOutput::queueSize - 2);

    // Waiting for the queued messages would take an hour.
    output.reset();
    EXPECT_EQ(midi->openCount(laneId), 0);
    EXPECT_EQ(sentBytes(laneId), (std::vector<Bytes>{startBytes, noteOnBytes(10, 32, 100), stopBytes,
                                                     noteOnBytes(10, 33, 100), noteOffBytes(10, 33)}));
}

// The audio thread keeps queueing while the message thread switches ports: every accepted
// message is either sent on the port it was queued for or counted as canceled.
TEST_F(DirectMidiOutputThreads, SwitchingPortsWhileQueueingLosesNothingUncounted)
{
    auto output = openOn(rytmOut);
    std::atomic<bool> running{true};
    std::atomic<int> accepted{0};
    std::atomic<int> states{0};
    std::thread audio(
        [&]
        {
            for (int n = 0; running; ++n)
            {
                if (output->enqueue(Cue{1, n & 127, 1.0}, nowMs() + (n % 4)) == DirectMidiOutput::queued)
                    ++accepted;
                states += output->status() == DirectMidiOutput::ready ? 1 : 0;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    const juce::String ports[] = {otherOut, "", rytmOut, rytmOut, otherOut};
    for (int round = 0; round < 60; ++round)
    {
        output->selectPort(ports[round % 5]);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    running = false;
    audio.join();
    output->selectPort(rytmOut);

    ASSERT_TRUE(waitUntil([&] { return output->dispatchedCount + output->canceledCount == accepted; }))
        << "accepted " << accepted << ", sent " << output->dispatchedCount << ", canceled " << output->canceledCount;
    EXPECT_GT(output->dispatchedCount, 0);
    EXPECT_GT(states, 0);
    const auto programs = [&](const juce::String& id)
    {
        const auto sent = midi->sent(id);
        return static_cast<int>(
            std::count_if(sent.begin(), sent.end(), [](const RecordedMidi& r) { return (r.bytes[0] & 0xf0) == 0xc0; }));
    };
    EXPECT_EQ(programs(rytmOut) + programs(otherOut), output->dispatchedCount);
}

TEST_F(DirectMidiOutputThreads, SendsFromItsOwnNamedThread)
{
    std::atomic<bool> sawName{false};
    std::atomic<bool> sawOther{false};
    auto attachment = midi->attach(rytmOut,
                                   [&](const juce::MidiMessage&)
                                   {
                                       auto* thread = juce::Thread::getCurrentThread();
                                       if (thread != nullptr && thread->getThreadName() == "Quillmarch MIDI output")
                                           sawName = true;
                                       else
                                           sawOther = true;
                                   });
    auto output = openOn(rytmOut);
    sendAndWait(*output, rytmOut, clockBytes);
    EXPECT_TRUE(sawName);
    EXPECT_FALSE(sawOther);
}

TEST_F(DirectMidiOutputThreads, SelectingFromAnotherThreadConnectsOnTheMessageThread)
{
    DirectMidiOutput output(DirectMidiOutput::openPort);
    std::thread chooser([&] { output.selectPort(rytmOut); });
    chooser.join();
    EXPECT_EQ(output.status(), DirectMidiOutput::connecting);
    EXPECT_EQ(output.enqueue(Cue{1, 1, 1.0}, nowMs()), DirectMidiOutput::notReady);
    EXPECT_EQ(midi->openCount(rytmOut), 0);

    EXPECT_TRUE(
        kestrova::tamberlin::test::pumpUntil([&] { return output.status() != DirectMidiOutput::connecting; }, 10000));
    EXPECT_EQ(output.status(), DirectMidiOutput::ready);
    EXPECT_EQ(output.enqueue(Cue{1, 1, 1.0}, nowMs()), DirectMidiOutput::queued);
    EXPECT_TRUE(midi->waitForSent(rytmOut, 1, 10000));
}

TEST_F(DirectMidiOutputThreads, AudioThreadCallsNeitherAllocateNorLock)
{
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "The sanitizer owns the allocator in this build.";
    auto output = openOn(rytmOut);
    const auto clock = juce::MidiMessage::midiClock();
    const double later = nowMs() + 60000.0;
    int results = 0;
    test::RegionCounts counts;
    {
        test::AllocationCounter counter;
        for (int i = 0; i < 64; ++i)
        {
            results += output->enqueue(Cue{1 + i % 16, i, 1.0}, later);
            results += output->enqueueMessage(clock, later);
            output->setHostPlaying(i % 2 == 0, true);
            results += output->status();
        }
        output->cancel();
        output->stopTransport();
        output->requestStopNote(10, 33);
        output->stopAudition();
        results += output->enqueueMessage(clock, INFINITY);
        counts = counter.counts();
    }
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_EQ(results, 64 * DirectMidiOutput::ready + DirectMidiOutput::notReady);
}

namespace
{
struct AuditionCase
{
    const char* what;
    PatternAudition request;
    int startTick;
    int lastTick;
};

void PrintTo(const AuditionCase& c, std::ostream* os)
{
    *os << c.what;
}
} // namespace

class DirectMidiOutputAuditionThreads : public DirectMidiOutputThreads, public testing::WithParamInterface<AuditionCase>
{
};

// The clock is set to each tick's due time in turn, counted from the audition's first service.
TEST_P(DirectMidiOutputAuditionThreads, PlaysTheScheduleOnItsOwnClock)
{
    const auto& c = GetParam();
    auto output = openOnTestClock(rytmOut);
    ClockAtSend sentAt(midi.midi(), rytmOut, manual);
    const double before = manual.peek();
    ASSERT_TRUE(output->audition(c.request));
    EXPECT_TRUE(output->auditionActive);
    EXPECT_FALSE(output->audition(c.request)) << "one audition at a time";

    // The first service: Stop, Program Change and tick 0, at once.
    ASSERT_TRUE(midi->waitForSent(rytmOut, 3, 10000));
    const double interval = 60000.0 / (c.request.tempo * 24.0);
    for (int tick = 1; output->auditionActive; ++tick)
    {
        ASSERT_LE(tick, c.lastTick) << "the audition runs past its last tick";
        const auto count = midi->sent(rytmOut).size();
        moveClockTo(*output, before + tick * interval);
        ASSERT_TRUE(waitUntil([&] { return midi->sent(rytmOut).size() > count || !output->auditionActive; }))
            << "tick " << tick;
    }
    EXPECT_FALSE(output->auditionLate);

    std::vector<Bytes> expected{stopBytes, pcBytes(c.request.channel, c.request.program)};
    for (int tick = 0; tick < c.lastTick; ++tick)
    {
        if (tick == c.startTick)
            expected.push_back(startBytes);
        expected.push_back(clockBytes);
    }
    expected.push_back(stopBytes);
    const auto sent = midi->sent(rytmOut);
    ASSERT_EQ(bytesOf(sent), expected);

    // Tick k (and the Stop after the last) leaves at k intervals after the first service.
    const auto times = sentAt.get();
    ASSERT_EQ(times.size(), sent.size());
    std::vector<double> tickTimes;
    for (std::size_t i = 2; i < sent.size(); ++i)
        if (sent[i].bytes == clockBytes || i + 1 == sent.size())
            tickTimes.push_back(times[i]);
    ASSERT_EQ(tickTimes.size(), static_cast<std::size_t>(c.lastTick + 1));
    for (std::size_t k = 0; k < tickTimes.size(); ++k)
    {
        EXPECT_GE(tickTimes[k], before + static_cast<double>(k) * interval) << "tick " << k << " early";
    }

    EXPECT_FALSE(output->auditionActive);
    EXPECT_EQ(output->dispatchedCount, 0) << "the audition's Program Change is not a queued one";
    // The audition's Stop leaves nothing owed: closing sends nothing more.
    output->selectPort("");
    EXPECT_EQ(midi->sent(rytmOut).size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, DirectMidiOutputAuditionThreads,
    testing::Values(AuditionCase{"one 4/4 bar at 120 with lead 1", {1, 7, 1, 120.0, 4.0, 1.0}, 24, 120},
                    AuditionCase{"lead 0 still gives eight ticks", {10, 0, 1, 400.0, 1.0, 0.0}, 8, 32},
                    AuditionCase{"fractional lead rounds up", {16, 127, 2, 400.0, 0.75, 0.4}, 10, 46},
                    AuditionCase{"half a tick rounds away from zero", {2, 3, 1, 400.0, 0.6875, 0.0}, 8, 25}));

TEST_F(DirectMidiOutputThreads, AuditionIsRefusedWhileTheHostPlays)
{
    auto output = openOn(rytmOut);
    output->setHostPlaying(true, false);
    EXPECT_FALSE(output->audition(PatternAudition{}));
    output->setHostPlaying(false, false);
    EXPECT_TRUE(output->audition(PatternAudition{}));
}

TEST_F(DirectMidiOutputThreads, StoppingAnAuditionSendsStopAndEndsIt)
{
    auto output = openOn(rytmOut);
    ASSERT_TRUE(output->audition({1, 7, 4, 120.0, 4.0, 0.0}));
    ASSERT_TRUE(waitUntil([&] { return midi->sent(rytmOut).size() >= 12; }));
    output->stopAudition();
    ASSERT_TRUE(waitUntil([&] { return !output->auditionActive; }));
    // Whatever the ended audition would still send goes out before the markers.
    serveRequestsMadeSoFar(*output);

    const auto sent = withoutMarkers(bytesOf(midi->sent(rytmOut)));
    ASSERT_GE(sent.size(), 12u);
    EXPECT_EQ(sent.back(), stopBytes);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), startBytes), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), stopBytes), 2);
    EXPECT_FALSE(output->auditionLate);
    EXPECT_TRUE(output->audition({1, 7, 1, 120.0, 4.0, 0.0})) << "a new audition may start";
}

TEST_F(DirectMidiOutputThreads, HostStartingTakesTheAuditionOver)
{
    for (const bool stopOnHandoff : {true, false})
    {
        SCOPED_TRACE(stopOnHandoff ? "stop on hand-over" : "keep running");
        midi->clearSent(rytmOut);
        auto output = openOn(rytmOut);
        output->setHostPlaying(false, stopOnHandoff);
        ASSERT_TRUE(output->audition({1, 7, 4, 120.0, 4.0, 0.0}));
        ASSERT_TRUE(waitUntil([&] { return midi->sent(rytmOut).size() >= 12; }));
        output->setHostPlaying(true, stopOnHandoff);
        ASSERT_TRUE(waitUntil([&] { return !output->auditionActive; }));
        // Whatever the ended audition would still send goes out before the markers.
        serveRequestsMadeSoFar(*output);

        const auto sent = withoutMarkers(bytesOf(midi->sent(rytmOut)));
        const auto starts = std::find(sent.begin(), sent.end(), startBytes);
        ASSERT_NE(starts, sent.end());
        EXPECT_EQ(std::count(starts, sent.end(), stopBytes), stopOnHandoff ? 1 : 0);
        if (stopOnHandoff)
            EXPECT_EQ(sent.back(), stopBytes);
        else
            EXPECT_EQ(sent.back(), clockBytes);
        EXPECT_FALSE(output->auditionLate);

        // The host's own clock now runs through the queue; closing owes no Stop for the audition.
        output->selectPort("");
        EXPECT_EQ(withoutMarkers(bytesOf(midi->sent(rytmOut))), sent);
    }
}

// The output thread stalls once, well after the Start: the clock jumps 300 ms while it sends
// tick 12.
TEST_F(DirectMidiOutputThreads, FallingBehindAbandonsTheAudition)
{
    std::atomic<int> clocks{0};
    auto attachment = midi->attach(rytmOut,
                                   [&](const juce::MidiMessage& message)
                                   {
                                       if (message.isMidiClock() && ++clocks == 12)
                                           manual.advance(300.0);
                                   });
    auto output = openOnTestClock(rytmOut);
    const double before = manual.peek();
    ASSERT_TRUE(output->audition({1, 7, 4, 400.0, 4.0, 0.0}));
    ASSERT_TRUE(midi->waitForSent(rytmOut, 3, 10000));
    const double interval = 60000.0 / (400.0 * 24.0);
    for (int tick = 1; clocks < 12; ++tick)
    {
        ASSERT_LT(tick, 12);
        const int count = clocks;
        moveClockTo(*output, before + tick * interval);
        ASSERT_TRUE(waitUntil([&] { return clocks > count; })) << "tick " << tick;
    }
    ASSERT_TRUE(waitUntil([&] { return !output->auditionActive; }));
    EXPECT_TRUE(output->auditionLate);
    const auto sent = bytesOf(midi->sent(rytmOut));
    EXPECT_EQ(sent.back(), stopBytes);
    EXPECT_EQ(clocks, 12) << "no tick is sent after the thread fell behind";
}

// The thread sleeps without a deadline while nothing is queued, and until the head is due once
// something is: no periodic wake-ups, and the head still leaves on time.
TEST_F(DirectMidiOutputThreads, SleepsWhileIdleAndWakesForTheHeadOnTime)
{
    auto output = openOn(rytmOut);
    sendAndWait(*output, rytmOut, clockBytes);

    const uint64_t idleFrom = output->outputThreadWakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(output->outputThreadWakeups() - idleFrom, 2u) << "an idle open port does not poll";

    const double due = nowMs() + 600.0;
    ASSERT_EQ(output->enqueue(Cue{2, 9, 1.0}, due), DirectMidiOutput::queued);
    const uint64_t waitFrom = output->outputThreadWakeups();
    ASSERT_TRUE(midi->waitForSent(rytmOut, 2, 10000));
    const auto sent = midi->sent(rytmOut);
    EXPECT_EQ(sent[1].bytes, pcBytes(2, 9));
    EXPECT_GE(sent[1].timeMs, due) << "left early";
    EXPECT_LE(output->outputThreadWakeups() - waitFrom, 4u) << "the wait for the head is one sleep, not a poll";

    // Once more after the port went through a failed selection and back: still no polling.
    output->selectPort("missing");
    ASSERT_EQ(output->status(), DirectMidiOutput::unavailable);
    const uint64_t failedFrom = output->outputThreadWakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(output->outputThreadWakeups() - failedFrom, 2u);
    output->selectPort(rytmOut);
    sendAndWait(*output, rytmOut, clockBytes);
}

// The audio thread's calls wake a thread that sleeps until a later due time: the head they
// drop goes at once, and what they ask for goes out on time.
TEST_F(DirectMidiOutputThreads, AudioThreadCallsWakeAThreadSleepingUntilLater)
{
    struct Case
    {
        const char* what;
        std::function<void(DirectMidiOutput&)> call;
        std::optional<Bytes> expected; // what goes out soon after the call
    };
    const Case cases[] = {
        {"cancel", [](DirectMidiOutput& output) { output.cancel(); }, std::nullopt},
        {"cancel, then a message due now",
         [this](DirectMidiOutput& output)
         {
             output.cancel();
             ASSERT_EQ(output.enqueue(Cue{4, 20, 1.0}, manual.peek()), DirectMidiOutput::queued);
         },
         pcBytes(4, 20)},
        {"stop transport", [](DirectMidiOutput& output) { output.stopTransport(); }, stopBytes},
        {"stop note", [](DirectMidiOutput& output) { output.requestStopNote(10, 33); }, noteOnBytes(10, 33, 100)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        midi->clearSent(rytmOut);
        auto output = openOnTestClock(rytmOut);
        sendAndWait(*output, rytmOut, startBytes);
        // Due in an hour on a clock that stands still: without the wake-up nothing happens before
        // the waits below give up.
        const auto readings = manual.readings();
        ASSERT_EQ(output->enqueue(Cue{1, 1, 1.0}, manual.peek() + 3600000.0), DirectMidiOutput::queued);
        // The thread has read the clock for the head: it sleeps until the head is due, or is about
        // to; the checks below hold either way.
        ASSERT_TRUE(threadLookedAtTheClock(readings));

        const double called = nowMs();
        c.call(*output);
        EXPECT_TRUE(waitUntil([&] { return output->canceledCount == 1; }))
            << "the call woke the thread, which dropped the head";
        if (!c.expected.has_value())
            continue;
        ASSERT_TRUE(midi->waitForSent(rytmOut, 2, 10000));
        const auto sent = midi->sent(rytmOut);
        EXPECT_EQ(sent[1].bytes, *c.expected);
        EXPECT_GE(sent[1].timeMs, called);
    }
}

// An audition at 20 bpm sleeps 125 ms between ticks; a message queued just after a tick leaves
// at its own due time, before the next tick.
TEST_F(DirectMidiOutputThreads, QueueingDuringAnAuditionWakesTheThreadBeforeTheNextTick)
{
    auto output = openOn(rytmOut);
    ASSERT_TRUE(output->audition({1, 7, 8, 20.0, 64.0, 0.0}));
    // Stop, Program Change and the first clock.
    ASSERT_TRUE(midi->waitForSent(rytmOut, 3, 10000));
    const auto before = midi->sent(rytmOut).size();
    const double due = nowMs() + 10.0;
    ASSERT_EQ(output->enqueue(Cue{3, 30, 1.0}, due), DirectMidiOutput::queued);
    ASSERT_TRUE(midi->waitForSent(rytmOut, before + 1, 10000));
    const auto sent = midi->sent(rytmOut);
    output->stopAudition();
    ASSERT_TRUE(waitUntil([&] { return !output->auditionActive; }));

    ASSERT_GT(sent.size(), before);
    EXPECT_EQ(sent[before].bytes, pcBytes(3, 30)) << "the queued message came before the next tick";
    EXPECT_GE(sent[before].timeMs, due) << "left early";
}

// At 20 bpm the thread sleeps 125 ms between audition ticks. Stopping the audition or the host
// taking it over right after a tick wakes the thread: the Stop goes out well before the next
// tick would have been due.
TEST_F(DirectMidiOutputThreads, EndingASlowAuditionWakesTheThread)
{
    struct Case
    {
        const char* what;
        std::function<void(DirectMidiOutput&)> call;
    };
    const Case cases[] = {
        {"stop audition", [](DirectMidiOutput& output) { output.stopAudition(); }},
        {"host takes over", [](DirectMidiOutput& output) { output.setHostPlaying(true, true); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        midi->clearSent(rytmOut);
        auto output = openOnTestClock(rytmOut);
        output->setHostPlaying(false, true);
        const double before = manual.peek();
        ASSERT_TRUE(output->audition({1, 7, 1, 20.0, 4.0, 0.0}));
        // Stop, Program Change, ticks 0 to 7, then the Start with tick 8, tick by tick on the test
        // clock; the clock then stands still, and the thread sleeps for the next tick's 125 ms.
        const double interval = 60000.0 / (20.0 * 24.0);
        ASSERT_TRUE(midi->waitForSent(rytmOut, 3, 10000));
        for (int tick = 1; tick <= 8; ++tick)
        {
            const auto count = midi->sent(rytmOut).size();
            moveClockTo(*output, before + tick * interval);
            ASSERT_TRUE(midi->waitForSent(rytmOut, count + 1, 10000)) << "tick " << tick;
        }
        ASSERT_TRUE(midi->waitForSent(rytmOut, 12, 10000));
        const double called = nowMs();
        c.call(*output);
        ASSERT_TRUE(midi->waitForSent(rytmOut, 13, 10000));
        const auto sent = midi->sent(rytmOut);
        EXPECT_EQ(sent[10].bytes, startBytes);
        EXPECT_EQ(sent[12].bytes, stopBytes);
        EXPECT_LT(sent[12].timeMs - called, 100.0) << "the next tick was due 125 ms after the last";
        EXPECT_TRUE(waitUntil([&] { return !output->auditionActive; }));
    }
}

// The destructor wakes a thread that sleeps without a deadline or until a distant one.
TEST_F(DirectMidiOutputThreads, DestructionWakesTheSleepingThreadAtOnce)
{
    for (const bool withHead : {false, true})
    {
        SCOPED_TRACE(withHead ? "sleeping until a distant head" : "sleeping idle");
        auto output = openOnTestClock(rytmOut);
        auto readings = manual.readings();
        sendAndWait(*output, rytmOut, clockBytes);
        if (withHead)
        {
            readings = manual.readings();
            ASSERT_EQ(output->enqueue(Cue{1, 1, 1.0}, manual.peek() + 3600000.0), DirectMidiOutput::queued);
        }
        // The thread has read the clock for what it was given last: it sleeps, or is about to,
        // until the head is due an hour from now on a clock that stands still, or without a
        // deadline. The checks hold either way; without the wake-up the destructor would not return.
        ASSERT_TRUE(threadLookedAtTheClock(readings));
        output.reset();
        EXPECT_EQ(midi->openCount(rytmOut), 0);
    }
}

} // namespace direct_midi_output_test
