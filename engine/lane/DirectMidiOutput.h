#pragma once

#include "engine/timing/BlockContext.h"
#include "engine/timing/TimingTypes.h"
#include "platform/WakeSignal.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestrova::tamberlin
{
namespace test
{
struct EngineHooks;
}

// A request to play a pattern on its own clock while the host is stopped.
struct PatternAudition
{
    int channel = 1;        // 1..16
    int program = 0;        // 0..127, the Program Change value
    int bars = 1;           // 1..8
    double tempo = 120.0;   // 20..400 beats per minute
    double barLength = 4.0; // quarter notes, above 0 and at most 64
    double lead = 1.0;      // quarter notes of clock before the Start, 0..8
};

// One MIDI output port with a thread of its own that sends queued messages at their due times
// on the engine's millisecond clock (the one the audio callbacks read their moment from). The audio thread queues
// through a lock-free single-producer, single-consumer ring and never waits; the message thread selects the port. The
// thread sleeps until the earliest moment it must act (the head of the ring or the next audition tick falls due) or
// until a request wakes it; with nothing to do it does not wake. It also plays pattern auditions, and keeps track of
// the Start and Stop it sent and of the run note of a Roland instrument on a virtual port, so that closing the port
// never leaves an instrument running.
//
// The thread runs only while a port is open: opening a port starts it (on the message thread;
// the audio thread never waits for it), closing the port tells it to end once the port has been
// left stopped (a hold, below, keeps it through a close and the opening that follows). Stopping takes two steps, so
// that an owner of many ports ends their threads together: signalThreadToEnd on each, then joinThread on each.
class DirectMidiOutput : private juce::Thread, private juce::AsyncUpdater
{
public:
    using Sender = std::function<void(const juce::MidiMessage&)>;
    using Opener = std::function<Sender(const juce::String& portId)>;

    enum PortStatus : int
    {
        unselected = 0,
        connecting = 1,
        ready = 2,
        unavailable = 3
    };

    enum EnqueueResult : int
    {
        queued = 0,
        notReady = 1,
        queueFull = 2
    };

    struct QueuedMessage
    {
        std::array<uint8_t, 4> bytes{}; // the fourth byte stays 0
        int length = 0;                 // 1..3
        double dueMs = 0.0;
        int epoch = 0;
        int generation = 0;
    };

    static constexpr uint32_t queueSize = 512; // one slot stays free: 511 messages can wait

    // The clock must outlive the port; the due times of queued messages and the audition's
    // ticks are read on it.
    explicit DirectMidiOutput(Opener opener, const MillisecondClock& clock = MillisecondClock::counter());
    ~DirectMidiOutput() override;

    // Any thread; on the message thread the port is opened before this returns. Selecting no port
    // (or one that does not open) tells the thread to end; it is joined by the next opening, by
    // joinThread or by the destructor.
    void selectPort(const juce::String& portId);

    // The two steps of stopping the thread for good, before the port is destroyed: the first tells
    // it to end and returns at once, the second waits until it has ended (at once when no thread
    // was told to end). The destructor still sends what the open port owes its instrument. Message
    // thread; joinThread returns at once on any other.
    void signalThreadToEnd() noexcept;
    void joinThread();
    // While a hold lasts, a port that closes leaves its thread running, asleep with nothing to
    // do, and a port opened within the hold takes that thread up again instead of ending it and
    // starting another: an owner that closes a port only to open it again at once keeps its
    // thread. What a closing port owes its instrument still goes out as it closes. Ending the hold
    // tells the thread to end when no port is open then; joinThread waits for it. Message thread;
    // on any other both do nothing.
    void holdThread() noexcept;
    void releaseThread() noexcept;
    // Whether the output thread runs now. Any thread.
    bool outputThreadRunning() const noexcept { return isThreadRunning(); }
    // PortStatus; any thread, lock-free.
    int status() const noexcept;
    // "unselected", "connecting", "ready" or "unavailable".
    static juce::String statusName(int status);

    // Audio thread (one producer at a time). EnqueueResult. Wakes the output thread without a
    // lock or an allocation.
    int enqueue(const Cue& cue, double dueMs) noexcept;
    int enqueueMessage(const juce::MidiMessage& message, double dueMs) noexcept;

    // Audio thread or any thread; lock-free. Each wakes the output thread where it has
    // something to do, without a lock or an allocation.
    void cancel() noexcept;
    void stopTransport() noexcept;
    void requestStopNote(int channel, int note) noexcept;
    void setHostPlaying(bool hostIsPlaying, bool stopWhenHandedOver) noexcept;
    void stopAudition() noexcept;

    // Message thread. Whether the audition started.
    bool audition(const PatternAudition& request);

    // The default opener: "virtual:" + name creates a virtual output of that name, any other
    // id opens that hardware output; an empty function when the port cannot be opened.
    static Sender openPort(const juce::String& portId);

    std::atomic<bool> auditionActive{false};
    std::atomic<bool> auditionLate{false};
    std::atomic<int> dispatchedCount{0}; // Program Changes handed to the port
    std::atomic<int> canceledCount{0};   // queued messages dropped unsent
    std::atomic<int> lastProgram{-1};    // channel << 7 | program of the last Program Change sent

    // How many times the output thread has come back from a sleep: what an idle port costs.
    // Any thread.
    uint64_t outputThreadWakeups() const noexcept { return wakeups.load(std::memory_order_relaxed); }

private:
    friend struct test::EngineHooks;

    void run() override;
    void handleAsyncUpdate() override;
    // Starts the thread unless it runs; one told to end is joined first. Message thread, outside
    // the lock (the thread may be waiting for it). False when no thread could be started.
    bool startOutputThread();

    int push(const uint8_t* bytes, int length, double dueMs) noexcept;
    bool portReady() const noexcept;

    // The rest hold the lock.
    void send(const juce::MidiMessage& message);
    void sendStopNotePulse(int channel, int note);
    void serveStopNoteRequest();
    void serveStopRequest();
    void endAudition();
    void handOverIfHostPlays();
    // The due time of the next tick while the audition runs.
    std::optional<double> serviceAudition();
    void dispatch(const QueuedMessage& record);

    const MillisecondClock& clock;
    juce::CriticalSection lock;
    juce::String portId;
    Opener opener;
    Sender sender;
    bool transportRunning = false;
    std::optional<PatternAudition> currentAudition;
    int auditionTick = -1;
    double auditionStartMs = 0.0;
    int stopNoteChannel = 0; // 0: no stop note owed
    int stopNote = 0;

    std::atomic<bool> hostPlaying{false};
    std::atomic<int> auditionCommand{0}; // 0 none, 1 stop requested, 2 host took over
    std::atomic<bool> stopOnHandoff{false};
    std::atomic<int> stopNoteRequest{0}; // note | channel << 8; 0 none
    std::atomic<bool> stopRequest{false};
    std::atomic<int> portGeneration{0};
    std::atomic<int> readyGeneration{0};
    std::atomic<int> failedGeneration{0};
    std::atomic<bool> hasPort{false};
    std::atomic<int> epoch{0};
    bool threadHeld = false; // message thread only

    WakeSignal wakeSignal; // the producers' and the message thread's way to wake the thread
    std::atomic<uint64_t> wakeups{0};

    std::atomic<uint32_t> readIndex{0};
    std::atomic<uint32_t> writeIndex{0};
    // Made when a port first opens, before the port is ready (an output that never opens a port
    // does not carry it); kept until the output goes.
    std::unique_ptr<std::array<QueuedMessage, queueSize>> queue;
};

} // namespace kestrova::tamberlin
