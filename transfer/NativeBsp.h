#pragma once

// Moves data between the plug-in and the stored Project 1 of a BeatStep Pro over the device's
// main USB MIDI output and its paired input, one job at a time: read the whole project, read one
// pattern of one part, write one pattern from a project draft, read the DRUM part's MIDI note
// map, and copy a drum pattern into a DRUM slot. Writes and copies are guarded: the destination
// is read and checked, backed up to files that are read back, written block by block with an
// acknowledgement for each, stored, recalled and read back again.
//
// Threads: construction, destruction, shutdown, selectOutput, the entry points, cancel, status
// and the result delivery (onResult) run on the message thread; the jobs run on the worker
// thread "Quillmarch BSP transfer"; device messages arrive on the MIDI input thread and reach the
// worker through a lock-free ring. busy() is cleared before onResult is called, so onResult may
// queue the next job at once. Every job holds the cross-process lock of the output from before
// its first message until just before its result is published. The worker thread runs only while
// there is a job: an accepted job starts it, and it ends when it finds no next one.

#include "platform/MidiPorts.h"
#include "transfer/TransferWorker.h"
#include "transfer/bsp/BspProjectDraft.h"
#include "transfer/bsp/BspProtocol.h"
#include "transfer/copy/TransferPattern.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{

class BspJsonMembers;

class NativeBsp
{
public:
    // One whole System Exclusive message from the device, F0 to F7.
    struct Packet
    {
        std::array<std::uint8_t, 256> data{};
        std::int32_t length = 0;
    };

    struct Job
    {
        std::int32_t pattern = -1;               // 0..15; -1 for a project read or a map read
        std::int32_t part = 2;                   // 0 SEQ 1, 1 SEQ 2, 2 DRUM
        bool map = false;                        // read the DRUM note map
        bool readPattern = false;                // read one pattern
        std::optional<TransferPattern> transfer; // present for a copy
        std::vector<int> mapping;                // copy: source track to DRUM track
        juce::var drumMap;                       // copy: the note map the copy was reviewed against
        juce::String source;                     // write: the project text the draft was imported from
        std::vector<bsp::ProjectWrite> writes;   // write: the block writes prepared on acceptance
    };

    struct Result
    {
        bool ok = false;
        bool sent = false;    // a successful write or copy sent at least one block
        bool partial = false; // a block write or the Store went out before the job ended
        bool map = false;
        bool copy = false;
        std::int32_t pattern = -1;
        std::int32_t part = 2;
        std::int32_t readBlocks = 0;
        std::int32_t writeBlocks = 0;
        double elapsedMs = 0.0;
        juce::String message; // one user sentence; also the status text
        juce::String json;    // project text, pattern snapshot or note map
        juce::File backupDir; // the backup folder of a write or copy
    };

    // The worker's pacing in milliseconds. The defaults are the device's; tests may shorten them.
    struct Timing
    {
        double messageSpacingMs = 10.0; // between any two messages
        double replyTimeoutMs = 2000.0; // for a block reply, an acknowledgement or a settings group
        double settleMs = 500.0;        // after Recall, Store and a failure, and before a job's first message
        int pollMs = 2;                 // the longest single wait for the device
    };

    // Rewrites the destination DRUM pattern of a copy of the draft from a copied pattern: the
    // pattern copy's converter (transferToBsp) unless another is set before copies are queued.
    // Called on the worker thread; it throws a std::runtime_error with a user sentence to refuse
    // the copy.
    using DrumPatternWriter = std::function<BspProjectDraft(const TransferPattern& pattern, const BspProjectDraft& base,
                                                            int slot, const std::vector<int>& mapping)>;

    // An empty folder selects the user's "Backups/BSP" folder in the plug-in's user data folder.
    explicit NativeBsp(const juce::File& backupFolder = {});
    ~NativeBsp();

    // True while the host transport plays: refuses new jobs and cancels a running one. Called on
    // the message thread and on the worker thread.
    std::function<bool()> transportRunning;
    // Called on the message thread with each finished job's result, after busy() was cleared.
    std::function<void(Result)> onResult;
    DrumPatternWriter drumPatternWriter;

    // Takes effect from the next job.
    void setTiming(const Timing& timing) { worker.setTiming(timing); }

    // Stops the running job, ends the thread, closes the input and drops every undelivered
    // result; nothing is delivered afterwards.
    void shutdown();
    // Stops the running job, or an accepted one as soon as it starts, with the cancellation
    // message; its result is still delivered.
    void cancel();
    // The two steps of stopping the worker, for an owner that stops many threads together: the
    // first tells the thread to end (a running job ends as canceled) and returns at once, the
    // second waits until it has ended. shutdown takes both.
    void signalThreadToEnd() { worker.signalThreadToEnd(); }
    void joinThread() { worker.joinThread(); }
    // Whether the worker thread runs now. Any thread.
    bool workerRunning() const noexcept { return worker.workerRunning(); }

    juce::String status() const { return worker.status(); }
    void setStatus(const juce::String& text) { worker.setStatus(text); }
    bool busy() const noexcept { return worker.busy(); }
    // The folder the write backups go to, found the first time a job or this call needs it.
    const juce::File& backupDirectory() { return worker.backupDirectory(); }
    juce::String connectedOutput() const { return outputId; }
    juce::String connectedInput() const { return inputId; }

    // Chooses the BeatStep Pro's main USB output and pairs the input of the same name on the same
    // device. Refused while busy.
    bool selectOutput(const juce::String& outputId);
    // Drops every queued device message.
    void clearQueue();

    bool read(int pattern, int part);
    // Throws the write builder's sentence when the draft's values cannot be written.
    bool write(int pattern, const BspProjectDraft& draft, int part);
    bool readMap();
    // Refused without a drum pattern writer.
    bool copy(int slot, TransferPattern pattern, std::vector<int> mapping, juce::var drumMap);

    NativeBsp(const NativeBsp&) = delete;
    NativeBsp& operator=(const NativeBsp&) = delete;

private:
    struct JobState;

    // MIDI input thread.
    void handleIncomingMidiMessage(const juce::MidiMessage& message);

    // Marks the worker busy for a new job, or gives the status its refusal while the ports are
    // closed or the host plays; false when it is busy already.
    bool claim(const char* refusal);
    bool enqueue(Job job);
    bool portsOpen() const noexcept { return input != nullptr && output != nullptr; }
    bool transportIsRunning() const;
    void closePorts();

    // Worker thread: the paced exchanges.
    bool pop(Packet& packet);
    void check();
    void waitForDevice(double untilMs);
    void waitUntilDue(double untilMs);
    void send(bsp::ByteView bytes);
    // Waits up to the reply time-out for the first device message, taken in order, that match
    // turns into a value (it returns an empty optional for any other, and may throw to end the
    // job); empty when none came in time.
    template <typename Match> auto awaitReply(Match&& match);
    std::vector<int> exchange(const bsp::ProjectAddress& address);
    void sendWrite(bsp::ByteView bytes);
    void readSettings(BspJsonMembers& object, bool drumOnly);
    void recallStoredProject();
    void storeProject();
    juce::String readProject(const juce::String& label);
    BspJsonMembers readBlocks(const std::vector<bsp::ProjectAddress>& addresses, const juce::String& label);
    // Reads the blocks in order into values, telling the progress every statusEvery blocks.
    void readBlocksInto(BspJsonMembers& values, const std::vector<bsp::ProjectAddress>& addresses,
                        const juce::String& label, std::size_t statusEvery);

    // Worker thread: the jobs.
    Result runJob(const Job& job);
    void runPatternJob(const Job& job, Result& result, JobState& state);
    void writePattern(const Job& job, Result& result, JobState& state, const BspJsonMembers& snapshot);

    // Declared first so that it ends last: the ports' callbacks ask it whether a job runs.
    TransferWorker<Job, Result, Timing> worker;
    juce::String outputId, inputId;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    // The ring the input thread fills, made when the ports first open (an instance that never
    // talks to the device does not carry it).
    std::unique_ptr<std::array<Packet, 128>> replies;
    std::atomic<std::uint32_t> replyRead{0}, replyWrite{0};
    std::atomic<bool> replyOverflow{false};
    std::atomic<bool> devicePlaying{false};
    double nextSendMs = 0.0; // worker thread only
};

} // namespace kestrova::tamberlin
