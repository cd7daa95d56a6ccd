/*
 * Plays the device end of a SysEx conversation for tests: it keeps pattern images in slots and a
 * work buffer, answers dump requests from them and stores the dumps it receives. Incoming messages
 * are queued on the sender's thread, and one worker thread takes them from the inbox, decides on
 * answers and puts these in an outbox ordered by due time. The worker also sends from the outbox,
 * so requests, writes and sends follow one another on it. One mutex guards the state both sides
 * share, and the worker gives it up while it decodes a dump or sends. Tests script the answers
 * through plans, silence, holding and write failures, then read the transcript.
 */
#include "tests/sim/RytmSimulator.h"

#include "tests/transfer/RytmFixtures.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace kestrova::tamberlin::test
{

namespace
{
// A SysEx start byte and the bytes that must follow it before a message counts as meant for this
// simulator; the device id comes next, at index 5.
constexpr std::array<std::uint8_t, 5> rytmPrefix{0xF0, 0x00, 0x20, 0x3C, 0x07};

// The size test comes first, so the fixed indexes read here and by the callers (up to 9) exist.
// The device id at index 5 is not compared here; callers do that themselves.
bool addressedToRytm(const std::vector<std::uint8_t>& bytes)
{
    return bytes.size() >= 10 && std::equal(rytmPrefix.begin(), rytmPrefix.end(), bytes.begin()) &&
           bytes.back() == 0xF7 && bytes[7] == 0x01 && bytes[8] == 0x01;
}

// A request is exactly 15 bytes long and carries its slot at index 9. Since the slot is
// range-checked here, takeRequest and answerRequest can index the slots with it directly.
bool isRequestFor(const std::vector<std::uint8_t>& bytes, int device)
{
    return addressedToRytm(bytes) && bytes[5] == device && bytes[6] == NativePattern::storedPatternRequest &&
           bytes.size() == 15 && bytes[9] < RytmSimulator::slotCount;
}

// Slots and work buffer keep bare images, so the message id, device and slot are stamped on
// whenever one is read or sent.
NativePattern withHeader(std::vector<std::uint8_t> image, std::uint8_t messageId, int device, int slot)
{
    return patternWith(std::move(image), messageId, static_cast<std::uint8_t>(device), static_cast<std::uint8_t>(slot));
}

// Runs before the caller takes the lock or stores anything, so a refused plan leaves the earlier
// one in force.
void checkPlan(const RytmSimulator::Plan& plan)
{
    for (const auto& answer : plan)
    {
        const bool slotOk = !answer.slot || (*answer.slot >= 0 && *answer.slot < RytmSimulator::slotCount);
        const bool deviceOk = !answer.device || (*answer.device >= 0 && *answer.device <= 15);
        // MIDI allows only real-time bytes, 0xF8 and up, in the middle of a SysEx message; a lower
        // status byte would end it.
        const bool realTimeOk =
            std::all_of(answer.realTime.begin(), answer.realTime.end(), [](std::uint8_t byte) { return byte >= 0xF8; });
        if (!slotOk || !deviceOk || !realTimeOk || answer.delayMs < 0)
            throw std::runtime_error("A simulated answer names a slot 0 to 127, a device id 0 to 15, "
                                     "real-time bytes 0xF8 to 0xFF and a delay of 0 ms or more.");
    }
}

// Spreads the real-time bytes evenly over the dump from the payload (offset 10) up to just
// before the closing 0xF7, so the header the plug-in filters on stays where it is.
void interleave(std::vector<std::uint8_t>& dump, const std::vector<std::uint8_t>& realTime)
{
    if (realTime.empty() || dump.size() < 11)
        return;
    const std::size_t first = 10, last = dump.size() - 1; // insert before index in [first, last]
    std::vector<std::uint8_t> out;
    out.reserve(dump.size() + realTime.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < dump.size(); ++i)
    {
        // With n bytes to spread, byte k (from 1) goes before index first + (last - first) * k /
        // (n + 1). For a 15-byte dump and two bytes that is 10 + 4 * 1 / 3 = 11 and 10 + 4 * 2 / 3
        // = 12. The fraction stays below 1, so none lands behind the closing byte, and the loop
        // places several at one index when there are more bytes than gaps.
        while (next < realTime.size() && i >= first && i >= first + (last - first) * (next + 1) / (realTime.size() + 1))
            out.push_back(realTime[next++]);
        out.push_back(dump[i]);
    }
    dump = std::move(out);
}
} // namespace

RytmSimulator::RytmSimulator(InProcessMidi& midiIn, juce::String fromPluginIn, juce::String toPluginIn, int deviceIdIn,
                             std::uint32_t seed)
    : midi(midiIn), fromPlugin(std::move(fromPluginIn)), toPlugin(std::move(toPluginIn)), device(deviceIdIn)
{
    if (device < 0 || device > 15)
        throw std::runtime_error("A Rytm SysEx device id is 0 to 15.");
    // Every slot starts filled, with a seed of its own: seed 1 gives 1009 for slot 0 and 1010 for
    // slot 1, while the work buffer gets 1986, clear of the slots' range.
    for (int index = 0; index < slotCount; ++index)
        slots[static_cast<std::size_t>(index)] = randomImage(seed * 1009u + static_cast<std::uint32_t>(index));
    work = randomImage(seed * 1009u + 977u);
    thread = std::thread([this] { loop(); });
    // Attached last, so the images are in place and the worker is running before the first message
    // can arrive.
    attachment = midi.attach(fromPlugin, [this](const juce::MidiMessage& message) { hear(message); });
}

RytmSimulator::~RytmSimulator()
{
    // Detaching has to come before the join. The worker tests the quitting flag before each step,
    // so messages and answers still queued are dropped.
    attachment.detach(); // once this returns, hear() is not running and never runs again
    {
        const std::lock_guard<std::mutex> hold(mutex);
        quitting = true;
    }
    changed.notify_all();
    thread.join();
}

void RytmSimulator::setSlot(int slot, const NativePattern& pattern)
{
    if (slot < 0 || slot >= slotCount || !pattern.hasValidImage())
        throw std::runtime_error("A simulated slot is 0 to 127 and holds a full pattern image.");
    const std::lock_guard<std::mutex> hold(mutex);
    slots[static_cast<std::size_t>(slot)] = pattern.raw;
}

// A request for a cleared slot gets no answer. A slot out of range makes at() throw
// std::out_of_range, a negative one too, as the cast turns it into a huge index.
void RytmSimulator::clearSlot(int slot)
{
    const std::lock_guard<std::mutex> hold(mutex);
    slots.at(static_cast<std::size_t>(slot)).reset();
}

std::optional<NativePattern> RytmSimulator::slot(int slot) const
{
    const std::lock_guard<std::mutex> hold(mutex);
    const auto& image = slots.at(static_cast<std::size_t>(slot));
    if (!image)
        return std::nullopt;
    return withHeader(*image, NativePattern::storedPatternDump, device, slot);
}

std::vector<std::uint8_t> RytmSimulator::dump(int slot) const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return dumpLocked(slot);
}

// Needs the lock held by the caller; dump() takes it, as the mutex cannot be locked twice by one
// thread. An empty slot gives an empty vector.
std::vector<std::uint8_t> RytmSimulator::dumpLocked(int slot) const
{
    const auto& image = slots.at(static_cast<std::size_t>(slot));
    if (!image)
        return {};
    return withHeader(*image, NativePattern::storedPatternDump, device, slot).encode(-1);
}

void RytmSimulator::setWorkBuffer(const NativePattern& pattern)
{
    if (!pattern.hasValidImage())
        throw std::runtime_error("The simulated work buffer holds a full pattern image.");
    const std::lock_guard<std::mutex> hold(mutex);
    work = pattern.raw;
}

NativePattern RytmSimulator::workBuffer() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return withHeader(work, NativePattern::workBufferDump, device, 0);
}

void RytmSimulator::sendWorkBuffer()
{
    // workBuffer() has released the lock by the time schedule() takes it. The false marks this as
    // no answer to a request, so it does not trigger a pending slot change.
    schedule({juce::Time::getMillisecondCounterHiRes(), workBuffer().encode(-1), false});
}

void RytmSimulator::setPlan(Plan planIn)
{
    checkPlan(planIn);
    const std::lock_guard<std::mutex> hold(mutex);
    plan = std::move(planIn);
}

void RytmSimulator::planNextRequest(Plan planIn)
{
    checkPlan(planIn);
    const std::lock_guard<std::mutex> hold(mutex);
    nextPlans.push_back(std::move(planIn));
}

// The count replaces what was left from an earlier call, so 0 ends the silence for that slot.
void RytmSimulator::silenceRequests(int slot, int count)
{
    if (slot < 0 || slot >= slotCount || count < 0)
        throw std::runtime_error("Simulated silence names a slot 0 to 127 and a count of 0 or more.");
    const std::lock_guard<std::mutex> hold(mutex);
    silenced[static_cast<std::size_t>(slot)] = count;
}

// Turning holding off does not answer the requests already held; they wait for release().
void RytmSimulator::holdRequests(bool on)
{
    const std::lock_guard<std::mutex> hold(mutex);
    holding = on;
}

// The answers are only planned here; the simulator's thread sends them.
void RytmSimulator::release()
{
    {
        const std::lock_guard<std::mutex> hold(mutex);
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // The list is emptied before the answers are planned. Delays count from now rather than
        // from when the request was heard: one held for 300 ms with a delay of 20 is answered 20
        // ms after the release.
        for (const int slot : std::exchange(held, {}))
            answerRequest(slot, now);
    }
    changed.notify_all();
}

int RytmSimulator::heldCount() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return static_cast<int>(held.size());
}

// The change waits until the last message of an answer, for whichever slot, has been sent. A
// second call before then replaces the first.
void RytmSimulator::changeSlotAfterNextAnswer(int slot, const NativePattern& pattern)
{
    if (slot < 0 || slot >= slotCount || !pattern.hasValidImage())
        throw std::runtime_error("A simulated slot is 0 to 127 and holds a full pattern image.");
    const std::lock_guard<std::mutex> hold(mutex);
    pendingChange.emplace(slot, pattern.raw);
}

void RytmSimulator::setWriteFailure(WriteFailure failure, int offset)
{
    const std::lock_guard<std::mutex> hold(mutex);
    writeFailure = failure;
    // An offset out of range is moved to the nearest allowed one, so the first four bytes of an
    // image are never the altered ones.
    alteredOffset = std::clamp(offset, 4, static_cast<int>(NativePattern::rawSize) - 1);
}

std::vector<RytmSimulator::Entry> RytmSimulator::transcript() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return log;
}

std::vector<RytmSimulator::Entry> RytmSimulator::transcript(Direction direction) const
{
    auto entries = transcript();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [direction](const Entry& entry) { return entry.direction != direction; }),
                  entries.end());
    return entries;
}

// Counted from the transcript, so silenced and held requests count as well, and so do those for an
// empty slot.
int RytmSimulator::requestCount() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return static_cast<int>(std::count_if(log.begin(), log.end(),
                                          [this](const Entry& entry) {
                                              return entry.direction == Direction::received &&
                                                     isRequestFor(entry.bytes, device);
                                          }));
}

// Idle means nothing queued, nothing waiting to be sent and nothing in the worker's hands. An
// answer with a long delay keeps it busy, but held requests do not. Returns false when the time
// runs out first.
bool RytmSimulator::waitUntilIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [this] { return inbox.empty() && outbox.empty() && !handling; });
}

// The sender's thread, under the output's lock: only note what was heard.
void RytmSimulator::hear(const juce::MidiMessage& message)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto* data = message.getRawData();
    std::vector<std::uint8_t> bytes(data, data + message.getRawDataSize());
    {
        const std::lock_guard<std::mutex> hold(mutex);
        // Logged and queued under one lock, so the transcript and the worker see messages in the
        // same order.
        log.push_back({Direction::received, now, bytes});
        inbox.emplace_back(now, std::move(bytes));
    }
    changed.notify_all();
}

void RytmSimulator::record(Direction direction, double timeMs, std::vector<std::uint8_t> bytes)
{
    log.push_back({direction, timeMs, std::move(bytes)});
}

void RytmSimulator::schedule(Outgoing outgoing)
{
    {
        const std::lock_guard<std::mutex> hold(mutex);
        // upper_bound places a message behind others with the same due time, so equal ones leave
        // in the order they were scheduled.
        const auto at = std::upper_bound(outbox.begin(), outbox.end(), outgoing.dueMs,
                                         [](double due, const Outgoing& other) { return due < other.dueMs; });
        outbox.insert(at, std::move(outgoing));
    }
    changed.notify_all();
}

void RytmSimulator::loop()
{
    // The lock is held throughout except while waiting, decoding or sending. The inbox goes first,
    // so a due answer waits until the messages already heard are dealt with.
    std::unique_lock<std::mutex> hold(mutex);
    while (!quitting)
    {
        if (!inbox.empty())
        {
            // Moved out before pop_front, since handle() may release the lock and must not refer
            // to a queue that hear() can change meanwhile.
            auto [heardMs, bytes] = std::move(inbox.front());
            inbox.pop_front();
            // Tells waitUntilIdle() that work is under way, because both queues can be empty while
            // the lock is released.
            handling = true;
            handle(bytes, heardMs, hold);
            handling = false;
            changed.notify_all();
            continue;
        }
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (!outbox.empty() && outbox.front().dueMs <= now)
        {
            auto outgoing = std::move(outbox.front());
            outbox.erase(outbox.begin());
            handling = true;
            // The transcript holds what was sent before the plug-in can hear it, so a test that
            // reads the transcript once the plug-in answered never misses the last message.
            record(Direction::sent, juce::Time::getMillisecondCounterHiRes(), outgoing.bytes);
            // Released for the send, because whoever receives the message may reply at once, which
            // calls hear() and needs this lock.
            hold.unlock();
            midi.inject(toPlugin, std::span<const std::uint8_t>(outgoing.bytes));
            hold.lock();
            if (outgoing.completesAnswer)
                afterAnswer();
            handling = false;
            changed.notify_all();
            continue;
        }
        // The cast drops fractions of a microsecond, so one is added to avoid waking just before
        // the answer is due: 2.5 ms left gives 2501. A notification ends either wait early, and
        // the loop then looks at everything afresh.
        if (outbox.empty())
            changed.wait(hold);
        else
            changed.wait_for(
                hold, std::chrono::microseconds(static_cast<long long>((outbox.front().dueMs - now) * 1000.0) + 1));
    }
}

// Called with the lock held; may release it around the work of decoding a dump.
void RytmSimulator::handle(const std::vector<std::uint8_t>& bytes, double heardMs, std::unique_lock<std::mutex>& hold)
{
    if (isRequestFor(bytes, device))
    {
        takeRequest(bytes[9], heardMs);
        return;
    }
    if (!addressedToRytm(bytes) || bytes[5] != device)
        return;
    const auto messageId = bytes[6];
    if (messageId == NativePattern::storedPatternDump || messageId == NativePattern::workBufferDump)
    {
        hold.unlock();
        std::optional<NativePattern> pattern;
        try
        {
            pattern = NativePattern::decode(bytes);
        }
        catch (const std::runtime_error&)
        {
            // A dump that fails its checks is dropped, as the device drops it.
        }
        hold.lock();
        if (!pattern)
            return;
        if (messageId == NativePattern::workBufferDump)
        {
            work = pattern->raw;
            return;
        }
        // The write failures apply to stored patterns only; a work buffer dump has been taken
        // above. They are read after the lock is back, so the setting at this moment decides.
        const auto target = static_cast<std::size_t>(pattern->header[9]);
        if (target >= slots.size() || writeFailure == WriteFailure::ignored)
            return;
        // Flipping all eight bits guarantees a different byte, such as 0x3C becoming 0xC3.
        if (writeFailure == WriteFailure::altered)
            pattern->raw[static_cast<std::size_t>(alteredOffset)] ^= 0xFF;
        slots[target] = std::move(pattern->raw);
    }
}

void RytmSimulator::takeRequest(int requested, double heardMs)
{
    // Silence is tested before holding, so a silenced request is not held and uses up no queued
    // plan. A held one takes its plan when it is released.
    if (auto& left = silenced[static_cast<std::size_t>(requested)]; left > 0)
    {
        --left;
        return;
    }
    if (holding)
    {
        held.push_back(requested);
        return;
    }
    answerRequest(requested, heardMs);
}

// Needs the lock held. The bytes are built now, not when they are due, so a slot changed during
// the delay does not alter an answer already planned.
void RytmSimulator::answerRequest(int requested, double heardMs)
{
    Plan answers = plan;
    if (!nextPlans.empty())
    {
        // A queued plan is used up by this request even when the slot turns out to be empty.
        answers = std::move(nextPlans.front());
        nextPlans.pop_front();
    }
    if (!slots[static_cast<std::size_t>(requested)])
        return;
    std::vector<Outgoing> planned;
    for (const auto& answer : answers)
        planned.push_back({heardMs + answer.delayMs, answerBytes(requested, answer), false});
    if (planned.empty())
        return;
    // The last one to leave completes the answer.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const Outgoing& a, const Outgoing& b) { return a.dueMs < b.dueMs; });
    // Delays of 50 and 10 ms leave as 10, then 50, and the second completes the answer. Equal
    // delays keep the order of the plan.
    planned.back().completesAnswer = true;
    for (auto& outgoing : planned)
    {
        // Inserted here directly, since schedule() would try to take the lock already held.
        const auto at = std::upper_bound(outbox.begin(), outbox.end(), outgoing.dueMs,
                                         [](double due, const Outgoing& other) { return due < other.dueMs; });
        outbox.insert(at, std::move(outgoing));
    }
}

std::vector<std::uint8_t> RytmSimulator::answerBytes(int requested, const Answer& answer) const
{
    const int slotByte = answer.slot.value_or(requested);
    const int deviceByte = answer.device.value_or(device);
    std::vector<std::uint8_t> image;
    // An answer naming another slot carries that slot's image if it has one, otherwise the
    // requested slot's, still under the other number. The last branch relies on answerRequest()
    // having found the requested slot filled.
    if (answer.workBuffer)
        image = work;
    else if (slotByte >= 0 && slotByte < slotCount && slots[static_cast<std::size_t>(slotByte)])
        image = *slots[static_cast<std::size_t>(slotByte)];
    else
        image = *slots[static_cast<std::size_t>(requested)];
    const auto messageId = answer.workBuffer ? NativePattern::workBufferDump : NativePattern::storedPatternDump;
    auto bytes = withHeader(std::move(image), messageId, deviceByte, slotByte).encode(-1);
    if (answer.badChecksum)
        bytes[bytes.size() - 4] ^= 0x01; // the low seven bits of the checksum
    interleave(bytes, answer.realTime);
    return bytes;
}

// Runs on the worker with the lock held, before it takes up another message. A request sent in
// reaction to the answer therefore already finds the changed slot.
void RytmSimulator::afterAnswer()
{
    if (pendingChange)
    {
        slots[static_cast<std::size_t>(pendingChange->first)] = std::move(pendingChange->second);
        pendingChange.reset();
    }
}

} // namespace kestrova::tamberlin::test
