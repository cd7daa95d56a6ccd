#pragma once

// An Analog Rytm on the in-process MIDI backend. It listens to the output the plug-in sends to
// the device and answers on the input the plug-in reads from, as the device does: it answers a
// stored-pattern request (message 0x64) addressed to its SysEx device id with a 0x54 dump of
// that slot, stores a 0x54 dump addressed to it in the named slot when it decodes, and keeps a
// 0x5A dump addressed to it as its work buffer. Everything else is heard and not answered.
//
// Answers are sent from a thread of the simulator's own, never from the sender's thread, so
// they may be delayed; the destructor stops listening first and then joins that thread, and
// answers still waiting are dropped.
//
// Faults are switched on by the test: a plan of answers per request (none is silence; several
// send decoys before the real answer), each answer optionally for another slot or device id, a
// work-buffer dump instead, a bad checksum, MIDI real-time bytes interleaved in the dump, or a
// delay; silence for the next requests for one slot; requests held back until the test releases
// them; a slot that changes after the next answered request; a write that does not stick or is
// stored with one byte altered.

#include "tests/support/InProcessMidi.h"
#include "transfer/rytm/NativePattern.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrova::tamberlin::test
{

class RytmSimulator
{
public:
    static constexpr int slotCount = 128;

    // How one answer to a request differs from the device's correct one.
    struct Answer
    {
        std::optional<int> slot;   // slot byte 0..127 (and that slot's contents when it holds any)
        std::optional<int> device; // device id byte 0..15
        bool workBuffer = false;   // a 0x5A dump of the work buffer instead of the stored slot
        bool badChecksum = false;  // the checksum field does not match the payload
        // Sent inside the dump, spread evenly from the payload to just before the final 0xF7.
        std::vector<std::uint8_t> realTime;
        int delayMs = 0; // from the moment the request was heard

        // Copies with one fault more, for building plans: Answer{}.forSlot(4).after(100).
        Answer forSlot(int value) const
        {
            return with([&](Answer& a) { a.slot = value; });
        }
        Answer forDevice(int value) const
        {
            return with([&](Answer& a) { a.device = value; });
        }
        Answer asWorkBuffer() const
        {
            return with([](Answer& a) { a.workBuffer = true; });
        }
        Answer withBadChecksum() const
        {
            return with([](Answer& a) { a.badChecksum = true; });
        }
        Answer withRealTime(std::vector<std::uint8_t> bytes) const
        {
            return with([&](Answer& a) { a.realTime = std::move(bytes); });
        }
        Answer after(int ms) const
        {
            return with([&](Answer& a) { a.delayMs = ms; });
        }

    private:
        template <typename Change> Answer with(Change change) const
        {
            auto copy = *this;
            change(copy);
            return copy;
        }
    };

    // The answers to every request: the default is one correct answer, an empty plan is silence.
    using Plan = std::vector<Answer>;

    enum class WriteFailure
    {
        none,
        ignored, // the dump is heard and not stored
        altered, // stored with the byte at alteredOffset of the image inverted
    };

    enum class Direction
    {
        received, // the plug-in sent it to the device
        sent,     // the device sent it to the plug-in
    };

    struct Entry
    {
        Direction direction = Direction::received;
        double timeMs = 0.0; // juce::Time::getMillisecondCounterHiRes()
        std::vector<std::uint8_t> bytes;
    };

    // Listens on `fromPlugin` (an output of the backend) and answers on `toPlugin` (an input).
    // Every slot holds a distinct pattern of pseudo-random bytes made from `seed`, and so does the
    // work buffer. Throws std::runtime_error for a device id outside 0..15.
    RytmSimulator(InProcessMidi& midi, juce::String fromPlugin, juce::String toPlugin, int deviceId,
                  std::uint32_t seed = 1);
    ~RytmSimulator();

    int deviceId() const noexcept { return device; }

    // Slot contents; the pattern's header is ignored. An empty slot is never answered.
    void setSlot(int slot, const NativePattern& pattern);
    void clearSlot(int slot);
    // The slot as the device would send it (its own header: 0x54, its device id, the slot).
    std::optional<NativePattern> slot(int slot) const;
    // The dump of a slot as the device would send it; empty for an empty slot.
    std::vector<std::uint8_t> dump(int slot) const;

    void setWorkBuffer(const NativePattern& pattern);
    NativePattern workBuffer() const; // header 0x5A, its device id, slot 0
    // Sends the work buffer as a 0x5A dump now, as the device does when a pattern is edited or
    // sent from its own menu.
    void sendWorkBuffer();

    void setPlan(Plan plan);         // for every request from now on
    void planNextRequest(Plan plan); // for the next request only (queued; later ones as set)
    // The next `count` requests for `slot` get no answer and take no plan.
    void silenceRequests(int slot, int count);
    // While on, a request that is not silenced is kept, unanswered and with no plan taken, until
    // release(); switching it off answers nothing that is kept.
    void holdRequests(bool on);
    // Answers the kept requests in the order heard, each by the plan in force now and with its
    // delay counted from now.
    void release();
    int heldCount() const;
    // After the next request that gets an answer, `slot` holds `pattern`.
    void changeSlotAfterNextAnswer(int slot, const NativePattern& pattern);
    void setWriteFailure(WriteFailure failure, int alteredOffset = 100);

    // Everything heard and sent so far, oldest first.
    std::vector<Entry> transcript() const;
    std::vector<Entry> transcript(Direction direction) const;
    // The well-formed stored-pattern requests heard for its device id, answered or not.
    int requestCount() const;
    // Returns once everything heard so far has been handled and every answer planned so far has
    // been sent; false when that did not happen within `timeoutMs`.
    bool waitUntilIdle(int timeoutMs = 5000);

    RytmSimulator(const RytmSimulator&) = delete;
    RytmSimulator& operator=(const RytmSimulator&) = delete;

private:
    struct Outgoing
    {
        double dueMs = 0.0;
        std::vector<std::uint8_t> bytes;
        bool completesAnswer = false; // the last message of a request's answers
    };

    void hear(const juce::MidiMessage& message);
    void loop();
    void handle(const std::vector<std::uint8_t>& bytes, double heardMs, std::unique_lock<std::mutex>& hold);
    void takeRequest(int slot, double heardMs);
    void answerRequest(int slot, double heardMs);
    void store(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> answerBytes(int requested, const Answer& answer) const;
    void schedule(Outgoing outgoing);
    void afterAnswer();
    std::vector<std::uint8_t> dumpLocked(int slot) const;
    void record(Direction direction, double timeMs, std::vector<std::uint8_t> bytes);

    InProcessMidi& midi;
    const juce::String fromPlugin, toPlugin;
    const int device;

    mutable std::mutex mutex; // everything below
    std::condition_variable changed;
    std::array<std::optional<std::vector<std::uint8_t>>, slotCount> slots;
    std::vector<std::uint8_t> work;
    Plan plan{Answer{}};
    std::deque<Plan> nextPlans;
    std::array<int, slotCount> silenced{}; // requests left to go unanswered, per slot
    bool holding = false;
    std::vector<int> held; // slots of the kept requests, oldest first
    std::optional<std::pair<int, std::vector<std::uint8_t>>> pendingChange;
    WriteFailure writeFailure = WriteFailure::none;
    int alteredOffset = 100;
    std::vector<Entry> log;
    std::deque<std::pair<double, std::vector<std::uint8_t>>> inbox; // heard, not yet handled
    std::vector<Outgoing> outbox;                                   // ordered by due time
    bool handling = false;                                          // the thread is busy with inbox
    bool quitting = false;

    std::thread thread;
    InProcessMidi::Attachment attachment; // declared last: it is detached first
};

} // namespace kestrova::tamberlin::test
