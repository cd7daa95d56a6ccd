#pragma once

// Moves Analog Rytm patterns between the device and the plug-in over one MIDI input and output
// pair, one job at a time: read a slot; write a slot with a checked replace (the slot must still
// hold what was read, it is backed up to a file first, and the written pattern is read back and
// compared); or turn a slot into the one-bar empty REST pattern the same way.
//
// Threads: the accepting calls, selectPorts, status and the result delivery run on the message
// thread; the jobs run on the worker thread "Quillmarch native pattern transfer"; replies arrive
// on the MIDI input thread. Results are delivered on the message thread through onResult, and
// busy() stays set until onResult has returned. The worker thread runs only while there is a job:
// an accepted job starts it, and it ends when it finds no next one.

#include "platform/MidiPorts.h"
#include "transfer/TransferWorker.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::tamberlin
{

struct NativePattern;

class NativeRytm
{
public:
    struct Job
    {
        // A REST creation is a write with rest set.
        enum class Kind
        {
            read,
            write
        };
        Kind kind = Kind::read;
        int slot = 0;
        int device = 0;
        std::vector<uint8_t> expected;
        std::vector<uint8_t> replacement;
        std::string draft;
        bool rest = false;
        bool timingOnly = false;
    };

    struct Result
    {
        bool ok = false;
        bool sent = false;
        int slot = 0;
        juce::String message;
        std::vector<uint8_t> syx;
    };

    // The worker's waits in milliseconds. The defaults are the device's pacing; tests may
    // shorten them.
    struct Timing
    {
        double requestSpacingMs = 200.0; // from the end of one exchange to the next request
        double replyTimeoutMs = 8000.0;
        int verifyDelayMs = 500; // between sending a write and reading it back
        int pollMs = 5;
    };

    // An empty folder selects KESTROVA_BACKUPS_DIR when set, else the user's backup folder.
    explicit NativeRytm(const juce::File& backupFolder = {});
    ~NativeRytm();

    std::function<void(Result)> onResult;
    std::function<bool()> transportRunning;

    // Takes effect from the next job.
    void setTiming(const Timing& timing) { worker.setTiming(timing); }

    juce::String status() const { return worker.status(); }
    void setStatus(const juce::String& text) { worker.setStatus(text); }
    bool busy() const noexcept { return worker.busy(); }
    // The folder the write backups go to, found the first time a job or this call needs it.
    const juce::File& backupDirectory() { return worker.backupDirectory(); }

    bool selectPorts(const juce::String& inputId, const juce::String& outputId, bool force);
    bool read(int slot, int device, bool timingOnly);
    bool createRest(int slot, int device);
    bool write(int slot, int device, std::vector<uint8_t> expected, std::vector<uint8_t> replacement,
               std::string draft);

    // Stops a pattern-library timing read before its request is sent, and wakes the worker.
    void requestCancel() { worker.cancel(); }

    // The two steps of stopping the worker, for an owner that stops many threads together: the
    // first tells the thread to end (a running job ends as canceled) and returns at once, the
    // second waits until it has ended. A later job starts the thread again.
    void signalThreadToEnd() { worker.signalThreadToEnd(); }
    void joinThread() { worker.joinThread(); }
    // Whether the worker thread runs now. Any thread.
    bool workerRunning() const noexcept { return worker.workerRunning(); }

    NativeRytm(const NativeRytm&) = delete;
    NativeRytm& operator=(const NativeRytm&) = delete;

private:
    // MIDI input thread.
    void handleIncomingMidiMessage(const juce::MidiMessage& message);

    // Worker thread.
    Result runJob(const Job& job);
    NativePattern requestPattern(int slot, int device, bool timing);
    bool transportIsRunning() const;
    bool hasPorts() const;
    // Takes busy for a job on a valid slot and device; refuses (status set) without both ports or,
    // for a job that changes the device, while the transport runs.
    bool claim(int slot, int device, bool changesDevice, const juce::String& refusal);

    // Declared first so that it ends last: the ports' callbacks ask it whether a job runs.
    TransferWorker<Job, Result, Timing> worker;
    mutable juce::CriticalSection lock; // replies, expectedSlot and expectedDevice
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    std::deque<std::vector<uint8_t>> replies;
    int expectedSlot = -1;
    int expectedDevice = -1;
    double nextRequestMs = 0.0; // worker thread only
    juce::String inputId;
    juce::String outputId;
};

} // namespace kestrova::tamberlin
