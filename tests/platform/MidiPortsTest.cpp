/*
 * Exercises MidiPorts against an in-process backend that each test fills with its own ports, and
 * compares the system backend with what JUCE lists. A scoped object selects the in-process
 * backend, and the system backend is selected again when it goes. Sends are recorded by port id
 * and can be heard by an attached listener on the sending thread, while injected input reaches the
 * handler of a started port later, on the backend's MIDI thread. Tests therefore wait for delivery
 * before they judge input, and whatever a handler captures has to outlive its port.
 */
#include "platform/MidiPorts.h"
#include "tests/support/InProcessMidi.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace midi_ports_test
{
using namespace kestrova::tamberlin;

namespace
{
// Copies the bytes, because the message a handler receives is a reference that need not outlive
// the call.
std::vector<uint8_t> bytesOf(const juce::MidiMessage& message)
{
    return {message.getRawData(), message.getRawData() + message.getRawDataSize()};
}

// Keeps JUCE's order, since the lists are later compared element by element.
std::vector<MidiPortInfo> juceList(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    std::vector<MidiPortInfo> result;
    for (const auto& device : devices)
        result.push_back({device.identifier, device.name});
    return result;
}

// Two devices: a drum machine with an input and an output, and a keyboard whose ports carry
// the same name as the drum machine's but belong to another device.
class MidiPortsInProcessScene : public testing::Test
{
protected:
    // The order of these calls is the order in which the listing test expects the ports. The third
    // argument ties an input to an output of the same device; the loose pair leaves it out and so
    // belongs to no device.
    void SetUp() override
    {
        midi->addOutput("out-rytm", "Analog Rytm", "rytm");
        midi->addInput("in-rytm", "Analog Rytm", "rytm");
        midi->addOutput("out-keys", "Analog Rytm", "keys");
        midi->addInput("in-keys", "Analog Rytm", "keys");
        midi->addOutput("out-loose", "Loose output");
        midi->addInput("in-loose", "Loose input");
    }

    // GoogleTest builds a new fixture for each test, so the backend is selected before SetUp runs
    // and let go after the test body, when ports held by local variables are already closed.
    ScopedInProcessMidi midi;
};

// The same scene with input delivered on the backend's MIDI thread.
class MidiPortsSceneThreads : public MidiPortsInProcessScene
{
};

// Gathers what a handler receives on the MIDI thread for the test thread to read. The three lists
// grow together under one lock, so index i refers to the same message in each of them.
struct Collected
{
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> messages;
    std::vector<std::thread::id> threads;
    std::vector<double> timestamps;

    // The handler keeps a pointer to this object, so the object must outlive the input port. The
    // tests declare it before the port, which makes the port go first.
    MidiInputHandler handler()
    {
        return [this](const juce::MidiMessage& message)
        {
            const std::lock_guard<std::mutex> hold(mutex);
            messages.push_back(bytesOf(message));
            threads.push_back(std::this_thread::get_id());
            timestamps.push_back(message.getTimeStamp());
        };
    }

    // Takes the same non-recursive mutex as the handler, so it must not be called by a thread that
    // already holds the lock.
    std::size_t size()
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return messages.size();
    }
};
} // namespace

TEST_F(MidiPortsInProcessScene, ListsDeclaredPortsInOrderThroughTheSelectedBackend)
{
    const std::vector<MidiPortInfo> outputs{
        {"out-rytm", "Analog Rytm"}, {"out-keys", "Analog Rytm"}, {"out-loose", "Loose output"}};
    const std::vector<MidiPortInfo> inputs{
        {"in-rytm", "Analog Rytm"}, {"in-keys", "Analog Rytm"}, {"in-loose", "Loose input"}};
    EXPECT_EQ(MidiPorts::outputs(), outputs);
    EXPECT_EQ(MidiPorts::inputs(), inputs);
    // The counts cover the three declared ports in each direction.
    EXPECT_EQ(MidiPorts::status(), "In-process MIDI: 3 inputs, 3 outputs");

    // A virtual output is a source for other programs, not one of the outputs to choose.
    const auto lane = MidiPorts::createVirtualOutput("Lane 2");
    ASSERT_NE(lane, nullptr);
    // The virtual port is still open here, so its absence from the list is not merely the result
    // of its having closed.
    EXPECT_EQ(MidiPorts::outputs(), outputs);
}

TEST_F(MidiPortsInProcessScene, RefusesRepeatedAndReservedIds)
{
    EXPECT_THROW(midi->addOutput("out-rytm", "Again"), std::runtime_error);
    EXPECT_THROW(midi->addInput("in-rytm", "Again"), std::runtime_error);
    EXPECT_THROW(midi->addOutput("", "No id"), std::runtime_error);
    // The prefix is the one that virtualOutputId puts before a name, so such an id could be
    // confused with the record of a virtual output.
    EXPECT_THROW(midi->addOutput("virtual:Lane 2", "Looks virtual"), std::runtime_error);
    // One id may name an input and an output, as a platform's identifiers may.
    EXPECT_NO_THROW(midi->addInput("out-rytm", "Same id, other direction"));
}

TEST_F(MidiPortsInProcessScene, OpensOnlyListedPortsOfTheirDirection)
{
    // The returned port is a temporary and closes at the end of the statement, so nothing stays
    // open between these checks.
    EXPECT_NE(MidiPorts::openOutput("out-rytm"), nullptr);
    EXPECT_NE(MidiPorts::openInput("in-rytm", {}), nullptr);
    // An id is looked up in one direction only: a listed input cannot be opened as an output, nor
    // the other way round.
    EXPECT_EQ(MidiPorts::openOutput("in-rytm"), nullptr);
    EXPECT_EQ(MidiPorts::openInput("out-rytm", {}), nullptr);
    EXPECT_EQ(MidiPorts::openOutput("missing"), nullptr);
    EXPECT_EQ(MidiPorts::openOutput(""), nullptr);
    EXPECT_EQ(MidiPorts::openOutput("virtual:Lane 2"), nullptr);
    EXPECT_EQ(MidiPorts::createVirtualOutput(""), nullptr);
}

TEST_F(MidiPortsInProcessScene, RecordsEverySendWithTimeAndInstance)
{
    // Taken from the clock that the recorded times are compared with, in milliseconds.
    const double before = juce::Time::getMillisecondCounterHiRes();
    {
        // The block closes the first port, so the open count falls to 0 and the later open counts
        // as a new instance.
        auto first = MidiPorts::openOutput("out-rytm");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->info(), (MidiPortInfo{"out-rytm", "Analog Rytm"}));
        EXPECT_EQ(midi->openCount("out-rytm"), 1);
        first->sendNow(juce::MidiMessage::programChange(10, 5));
        // These are the inner bytes only; createSysExMessage adds the 0xf0 and 0xf7, so four bytes
        // are recorded.
        const uint8_t sysex[] = {0x01, 0x02};
        first->sendNow(juce::MidiMessage::createSysExMessage(sysex, 2));
    }
    EXPECT_EQ(midi->openCount("out-rytm"), 0);
    auto second = MidiPorts::openOutput("out-rytm");
    second->sendNow(juce::MidiMessage::midiStop());
    const double after = juce::Time::getMillisecondCounterHiRes();

    const auto sent = midi->sent("out-rytm");
    ASSERT_EQ(sent.size(), 3u);
    // JUCE counts channels from 1 and the wire from 0, so a program change on channel 10 has the
    // status byte 0xc0 + 9 = 0xc9.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0xc9, 0x05}));
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0xf0, 0x01, 0x02, 0xf7}));
    EXPECT_EQ(sent[2].bytes, (std::vector<uint8_t>{0xfc}));
    // The instance tells which opening of the port sent a message: the first two came from the
    // port in the block, the last from its successor.
    EXPECT_EQ(sent[0].instance, 1);
    EXPECT_EQ(sent[1].instance, 1);
    EXPECT_EQ(sent[2].instance, 2);
    EXPECT_TRUE(sent[2].message().isMidiStop());
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        // The first send is held against the start time and each later one against its
        // predecessor. Equal times are allowed because two sends may fall on the same clock
        // reading.
        EXPECT_GE(sent[i].timeMs, i == 0 ? before : sent[i - 1].timeMs);
        EXPECT_LE(sent[i].timeMs, after);
    }
    EXPECT_TRUE(midi->sent("out-keys").empty());

    midi->clearSent("out-rytm");
    EXPECT_TRUE(midi->sent("out-rytm").empty());
}

TEST_F(MidiPortsInProcessScene, VirtualOutputsAreRecordedUnderTheirNameForTheirLifetime)
{
    // Creation takes the plain name, but openCount and sent take the id made from it.
    const auto id = InProcessMidi::virtualOutputId("Quillmarch ab12cd34 Lane 2");
    EXPECT_EQ(id, "virtual:Quillmarch ab12cd34 Lane 2");
    {
        auto port = MidiPorts::createVirtualOutput("Quillmarch ab12cd34 Lane 2");
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->info().name, "Quillmarch ab12cd34 Lane 2");
        EXPECT_EQ(midi->openCount(id), 1);
        port->sendNow(juce::MidiMessage::noteOn(10, 32, static_cast<juce::uint8>(100)));
    }
    EXPECT_EQ(midi->openCount(id), 0);
    // Creating the same name again continues the old record: the earlier note stays and the new
    // one is marked as instance 2.
    auto again = MidiPorts::createVirtualOutput("Quillmarch ab12cd34 Lane 2");
    again->sendNow(juce::MidiMessage::noteOn(10, 33, static_cast<juce::uint8>(100)));

    const auto sent = midi->sent(id);
    ASSERT_EQ(sent.size(), 2u);
    // Note-on for channel 10 is 0x90 + 9 = 0x99, followed by note 32 and velocity 100.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x99, 32, 100}));
    EXPECT_EQ(sent[0].instance, 1);
    EXPECT_EQ(sent[1].instance, 2);
}

TEST_F(MidiPortsInProcessScene, TellsWhichInputAndOutputShareADevice)
{
    struct Case
    {
        const char* input;
        const char* output;
        bool same;
    };
    // Covers a matching device, equal names on different devices, ports without a device, and ids
    // that are unknown, empty or of the wrong direction. In doubt the answer is false.
    const Case cases[] = {
        {"in-rytm", "out-rytm", true},    {"in-keys", "out-keys", true},
        {"in-rytm", "out-keys", false},   // same name, other device
        {"in-loose", "out-loose", false}, // no device identity
        {"out-rytm", "out-rytm", false},  // an output id given as input
        {"in-rytm", "in-rytm", false},    {"missing", "out-rytm", false},
        {"in-rytm", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MidiPorts::sameDevice(c.input, c.output), c.same) << c.input << " / " << c.output;
}

TEST(MidiPortsSelection, ScopedSelectionRestoresAndEmptiesTheInProcessBackend)
{
    auto& system = MidiPorts::systemBackend();
    // Stops at once if the system backend is not the one selected at the start, since the checks
    // on restoring it would then mean nothing.
    ASSERT_EQ(&MidiPorts::backend(), &system);
    {
        ScopedInProcessMidi midi;
        EXPECT_EQ(&MidiPorts::backend(), &midi.midi());
        midi->addOutput("out-a", "A");
        EXPECT_EQ(MidiPorts::outputs().size(), 1u);
    }
    EXPECT_EQ(&MidiPorts::backend(), &system);

    auto& inProcess = useInProcessBackend();
    EXPECT_EQ(&MidiPorts::backend(), &inProcess);
    EXPECT_TRUE(MidiPorts::outputs().empty()) << "the scope empties the backend it leaves";
    // A selection made through useInProcessBackend has no scope to undo it, so it is put back by
    // hand; otherwise later tests would start on the wrong backend.
    MidiPorts::useSystemBackend();
    EXPECT_EQ(&MidiPorts::backend(), &system);
}

TEST(MidiPortsSelection, PortsKeepTheirBackendAfterTheSelectionChanges)
{
    // Declared outside the block so that the port outlives the scene that opened it.
    std::unique_ptr<MidiOutputPort> port;
    {
        ScopedInProcessMidi midi;
        midi->addOutput("out-a", "A");
        port = MidiPorts::openOutput("out-a");
        ASSERT_NE(port, nullptr);
    }
    // The scene is gone: the port sends into nothing, without failing.
    port->sendNow(juce::MidiMessage::midiStart());
    ScopedInProcessMidi fresh;
    fresh->addOutput("out-a", "A");
    // A new port with the same id exists now, yet the old port must not attach itself to it.
    port->sendNow(juce::MidiMessage::midiStart());
    EXPECT_TRUE(fresh->sent("out-a").empty());
}

// The system backend reports what JUCE reports and claims nothing it cannot do.
TEST(MidiPortsSystem, ReportsHonestlyWhatThePlatformOffers)
{
    // Calls the system backend directly, so the result does not depend on which backend is
    // selected.
    auto& system = MidiPorts::systemBackend();
    const auto outputs = system.outputs();
    const auto inputs = system.inputs();
    // The devices differ from machine to machine, so the expected list is asked of JUCE instead of
    // being written down.
    EXPECT_EQ(outputs, juceList(juce::MidiOutput::getAvailableDevices()));
    EXPECT_EQ(inputs, juceList(juce::MidiInput::getAvailableDevices()));

    const juce::String unlisted = "no-such-port-7f3a";
    EXPECT_EQ(system.openOutput(unlisted), nullptr);
    EXPECT_EQ(system.openInput(unlisted, {}), nullptr);
    EXPECT_EQ(system.openOutput(""), nullptr);
    EXPECT_EQ(system.createVirtualOutput(""), nullptr);
    // Two equal ids are not enough: the id has to belong to listed ports before it can share a
    // device.
    EXPECT_FALSE(system.sameDevice(unlisted, unlisted));

    const auto status = system.status();
#if JUCE_LINUX
    // Without the sequencer node nothing can be listed or created and the status has a different
    // wording, so this branch returns before the general checks on counts.
    if (!juce::File("/dev/snd/seq").exists())
    {
        EXPECT_TRUE(outputs.empty());
        EXPECT_TRUE(inputs.empty());
        EXPECT_EQ(system.createVirtualOutput("Quillmarch probe"), nullptr);
        EXPECT_EQ(status, "System MIDI (ALSA): this machine has no ALSA sequencer, so no MIDI port can be listed, "
                          "opened or created");
        return;
    }
#endif
    // Leaving off the plural ending lets the text match both "1 input" and "3 inputs".
    EXPECT_TRUE(status.contains(juce::String(static_cast<int>(inputs.size())) + " input")) << status;
    EXPECT_TRUE(status.contains(juce::String(static_cast<int>(outputs.size())) + " output")) << status;
    // A null port is accepted here because not every platform can create virtual outputs; the name
    // is checked where one is made.
    if (auto port = system.createVirtualOutput("Quillmarch probe"))
    {
        EXPECT_EQ(port->info().name, "Quillmarch probe");
    }
}

TEST_F(MidiPortsSceneThreads, DeliversInjectedInputOnlyWhileStarted)
{
    Collected received;
    auto input = MidiPorts::openInput("in-rytm", received.handler());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->info(), (MidiPortInfo{"in-rytm", "Analog Rytm"}));

    // The result tells whether a started port took the message. Waiting afterwards gives a wrongly
    // queued message time to arrive before the count is read.
    EXPECT_FALSE(midi->inject("in-rytm", juce::MidiMessage::midiStart())) << "not started yet";
    midi->waitUntilDelivered();
    EXPECT_EQ(received.size(), 0u);

    input->start();
    EXPECT_TRUE(midi->inject("in-rytm", juce::MidiMessage::midiStop()));
    // Must come before stop, because a message still queued when its port stops is dropped.
    midi->waitUntilDelivered();
    input->stop();
    EXPECT_FALSE(midi->inject("in-rytm", juce::MidiMessage::midiStart()));
    midi->waitUntilDelivered();
    EXPECT_FALSE(midi->inject("missing", juce::MidiMessage::midiStart()));
    EXPECT_FALSE(midi->inject("in-rytm", std::span<const uint8_t>{}));

    ASSERT_EQ(received.size(), 1u);
    // 0xfc is the stop message, the one injected while the port was started; the refused ones were
    // start messages. Reading without the lock is possible because delivery has ended.
    EXPECT_EQ(received.messages[0], (std::vector<uint8_t>{0xfc}));
}

TEST_F(MidiPortsSceneThreads, InjectionReachesOnlyThePortsOfThatInput)
{
    // Both inputs carry the same name, so a delivery to the wrong one would show that ports are
    // found by name rather than by id.
    Collected rytm, keys;
    auto rytmInput = MidiPorts::openInput("in-rytm", rytm.handler());
    auto keysInput = MidiPorts::openInput("in-keys", keys.handler());
    rytmInput->start();
    keysInput->start();
    midi->inject("in-keys", juce::MidiMessage::programChange(1, 3));
    midi->waitUntilDelivered();
    EXPECT_EQ(rytm.size(), 0u);
    EXPECT_EQ(keys.size(), 1u);
}

TEST(MidiPortsInProcessThreads, DeliversInOrderOnTheBackendsMidiThread)
{
    ScopedInProcessMidi midi;
    midi->addInput("in-a", "A");
    Collected received;
    auto input = MidiPorts::openInput("in-a", received.handler());
    input->start();

    // Message timestamps are in seconds, so the millisecond clock is scaled to match.
    const double before = juce::Time::getMillisecondCounterHiRes() * 0.001;
    std::vector<std::vector<uint8_t>> expected;
    for (int i = 0; i < 200; ++i)
    {
        // A data byte has seven bits, so the counter wraps at 128 and message 130 carries 2. The
        // array lives for one turn of the loop while delivery happens later, so inject has to keep
        // its own copy of the bytes.
        const uint8_t dump[] = {0xf0, 0x00, 0x20, 0x3c, static_cast<uint8_t>(i & 0x7f), 0xf7};
        expected.emplace_back(std::begin(dump), std::end(dump));
        midi->inject("in-a", std::span<const uint8_t>(dump));
    }
    midi->waitUntilDelivered();
    const double after = juce::Time::getMillisecondCounterHiRes() * 0.001;

    // Holds the lock for all the checks below, which is why they use the lists directly and not
    // size().
    const std::lock_guard<std::mutex> hold(received.mutex);
    EXPECT_EQ(received.messages, expected);
    for (std::size_t i = 0; i < received.threads.size(); ++i)
    {
        EXPECT_NE(received.threads[i], std::this_thread::get_id());
        EXPECT_EQ(received.threads[i], received.threads[0]);
        EXPECT_GE(received.timestamps[i], before);
        EXPECT_LE(received.timestamps[i], after);
    }
}

TEST(MidiPortsInProcessThreads, ClosingAnInputWaitsForARunningCallback)
{
    ScopedInProcessMidi midi;
    midi->addInput("in-a", "A");
    // The flags are declared before the port because the callback refers to them and may run until
    // the port is closed.
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    auto input = MidiPorts::openInput("in-a",
                                      [&](const juce::MidiMessage&)
                                      {
                                          ++calls;
                                          entered = true;
                                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                          finished = true;
                                      });
    input->start();
    midi->inject("in-a", juce::MidiMessage::midiClock());
    // This second message waits behind the sleeping callback, so it is still undelivered when the
    // port closes and must be dropped.
    midi->inject("in-a", juce::MidiMessage::midiClock());
    // Closing before the callback has begun would prove nothing, so the test waits until it is
    // inside.
    while (!entered)
        std::this_thread::yield();
    // Has to block until the callback returns; otherwise finished would still be false on the next
    // line.
    input.reset();
    EXPECT_TRUE(finished) << "the callback still ran after its port was closed";
    midi->waitUntilDelivered();
    EXPECT_EQ(calls, 1) << "a message was delivered to a closed port";
}

TEST(MidiPortsInProcessThreads, AnInputMayBeClosedFromItsOwnCallback)
{
    ScopedInProcessMidi midi;
    midi->addInput("in-a", "A");
    // The callback refers to this variable, so it exists before the port is opened and is filled
    // before start lets any message through.
    std::unique_ptr<MidiInputPort> input;
    std::atomic<int> calls{0};
    input = MidiPorts::openInput("in-a",
                                 [&](const juce::MidiMessage&)
                                 {
                                     ++calls;
                                     // Runs on the MIDI thread inside the callback, so stop cannot
                                     // wait here for running callbacks to end: it would wait for
                                     // itself. The second clock must then be dropped.
                                     input->stop();
                                 });
    input->start();
    midi->inject("in-a", juce::MidiMessage::midiClock());
    midi->inject("in-a", juce::MidiMessage::midiClock());
    midi->waitUntilDelivered();
    EXPECT_EQ(calls, 1);
}

// A simulator attached to an output hears each send on the sending thread and answers on the
// device's input, which the port's owner receives on the MIDI thread.
TEST(MidiPortsInProcessThreads, AttachedSimulatorAnswersOnTheInput)
{
    ScopedInProcessMidi midi;
    midi->addOutput("out-dev", "Device", "dev");
    midi->addInput("in-dev", "Device", "dev");

    // Needs no lock: the sender thread fills it, and the test thread reads it after joining that
    // thread.
    std::vector<std::thread::id> listenerThreads;
    auto attachment = midi->attach(
        "out-dev",
        [&](const juce::MidiMessage& request)
        {
            listenerThreads.push_back(std::this_thread::get_id());
            // The clock message is heard but gets no answer, which is why six calls lead to five
            // replies.
            if (request.isProgramChange())
                midi->inject("in-dev", juce::MidiMessage::controllerEvent(1, 7, request.getProgramChangeNumber()));
        });
    Collected replies;
    auto input = MidiPorts::openInput("in-dev", replies.handler());
    input->start();
    auto output = MidiPorts::openOutput("out-dev");

    std::thread sender(
        [&]
        {
            for (int program = 0; program < 5; ++program)
                output->sendNow(juce::MidiMessage::programChange(1, program));
            output->sendNow(juce::MidiMessage::midiClock());
        });
    // Read before join, because a joined thread no longer has an id.
    const auto senderId = sender.get_id();
    // The order matters: after the join every send has been made and every answer injected, so the
    // wait that follows covers them all.
    sender.join();
    midi->waitUntilDelivered();

    ASSERT_EQ(listenerThreads.size(), 6u);
    for (const auto id : listenerThreads)
        EXPECT_EQ(id, senderId);
    ASSERT_EQ(replies.size(), 5u);
    for (int program = 0; program < 5; ++program)
        EXPECT_EQ(replies.messages[static_cast<std::size_t>(program)],
                  (std::vector<uint8_t>{0xb0, 7, static_cast<uint8_t>(program)}));

    // Later sends are still recorded but no longer heard: the record grows to 5 + 1 + 1 = 7 while
    // the listener stays at 6.
    attachment.detach();
    output->sendNow(juce::MidiMessage::programChange(1, 9));
    EXPECT_EQ(listenerThreads.size(), 6u);
    EXPECT_EQ(midi->sent("out-dev").size(), 7u);
}

TEST(MidiPortsInProcessThreads, DetachingWaitsForARunningListener)
{
    ScopedInProcessMidi midi;
    midi->addOutput("out-dev", "Device");
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto attachment = midi->attach("out-dev",
                                   [&](const juce::MidiMessage&)
                                   {
                                       entered = true;
                                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                       finished = true;
                                   });
    auto output = MidiPorts::openOutput("out-dev");
    std::thread sender([&] { output->sendNow(juce::MidiMessage::midiStart()); });
    // Makes sure that detach is called while the listener is running.
    while (!entered)
        std::this_thread::yield();
    attachment.detach();
    // Checked before the join, so it is detach itself that is shown to have waited and not the end
    // of the thread.
    EXPECT_TRUE(finished);
    sender.join();
}

TEST(MidiPortsInProcessThreads, ConcurrentSendersLoseNothingAndWaitersWake)
{
    ScopedInProcessMidi midi;
    midi->addOutput("out-dev", "Device");
    constexpr int perThread = 500;
    std::atomic<int> heard{0};
    auto attachment = midi->attach("out-dev", [&](const juce::MidiMessage&) { ++heard; });

    std::vector<std::thread> senders;
    // The thread number is captured by value, since the loop variable changes while the threads
    // run.
    for (int t = 0; t < 4; ++t)
        senders.emplace_back(
            [&, t]
            {
                // Each thread opens its own port, so several instances of one output send at the
                // same time.
                auto output = MidiPorts::openOutput("out-dev");
                for (int i = 0; i < perThread; ++i)
                    output->sendNow(juce::MidiMessage::noteOn(t + 1, i & 0x7f, static_cast<juce::uint8>(1)));
            });
    EXPECT_TRUE(midi->waitForSent("out-dev", 4 * perThread, 20000));
    // Also ensures that every listener call has returned before the count of heard messages is
    // read.
    for (auto& sender : senders)
        sender.join();

    const auto sent = midi->sent("out-dev");
    EXPECT_EQ(sent.size(), 4u * perThread);
    EXPECT_EQ(heard, 4 * perThread);
    // Each sender's messages keep their order.
    std::array<int, 4> next{};
    // The four senders may interleave freely, so each channel has its own counter. A sender's
    // message 128 carries note 0 again, hence the mask on the expected value.
    for (const auto& record : sent)
    {
        const auto channel = (record.bytes[0] & 0x0f);
        ASSERT_LT(channel, 4);
        EXPECT_EQ(record.bytes[1], next[static_cast<std::size_t>(channel)]++ & 0x7f);
    }
    // One message more than was sent can never arrive, so the wait has to give up and return
    // false.
    EXPECT_FALSE(midi->waitForSent("out-dev", 4 * perThread + 1, 20));
}

} // namespace midi_ports_test
