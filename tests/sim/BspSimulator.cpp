/*
 * Plays the device at the far end of in-process MIDI ports, answering from two maps of values, the
 * working and the stored project. A message sent to the output is classified, logged and queued on
 * the sender's thread; the simulator's own thread takes it from the queue, works out the answers
 * under the mutex and injects them into the input with the mutex released. Tests read the maps and
 * the log under that same mutex and bend the answers through the faults. One condition variable
 * announces changes of the queue, of holding and of quitting.
 */
#include "tests/sim/BspSimulator.h"

#include "tests/support/BspProjectFixture.h"
#include "transfer/bsp/BspProjectText.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kestrova::tamberlin::test
{
namespace
{

using Message = std::vector<std::uint8_t>;

bool hasPrefix(bsp::ByteView bytes)
{
    // The size is checked first, since std::equal reads as many bytes as the prefix has.
    return bytes.size() >= bsp::messagePrefix.size() &&
           std::equal(bsp::messagePrefix.begin(), bsp::messagePrefix.end(), bytes.begin());
}

bool equals(bsp::ByteView bytes, const Message& other)
{
    return std::equal(bytes.begin(), bytes.end(), other.begin(), other.end());
}

// Takes exactly eleven bytes: the prefix, 01 01, a number, the selector and the closing F7.
// Returns the number at index 8, which must be below 0x80 as a MIDI data byte; anything else gives
// nullopt.
std::optional<int> request(bsp::ByteView bytes, std::uint8_t selector)
{
    if (bytes.size() != 11 || !hasPrefix(bytes) || bytes[6] != 0x01 || bytes[7] != 0x01 || bytes[9] != selector ||
        bytes[10] != 0xF7 || bytes[8] >= 0x80)
        return std::nullopt;
    return bytes[8];
}

Message withPrefix(std::initializer_list<std::uint8_t> body)
{
    Message message;
    message.reserve(bsp::messagePrefix.size() + body.size());
    for (const auto byte : bsp::messagePrefix)
        message.push_back(byte);
    for (const auto byte : body)
        message.push_back(byte);
    return message;
}

// The fixture's whole project of a seed as values, made once per seed in a process: it has
// some 70,000 keys, and every simulator of that seed starts from the same project.
const BspSimulator::Values& projectOf(std::uint32_t seed)
{
    static std::mutex mutex;
    static std::map<std::uint32_t, BspSimulator::Values> made;
    // Held while the project is made, so a second simulator of the same seed waits and doesn't see
    // a half-filled map. The returned reference stays valid after the lock ends, because inserting
    // other seeds doesn't move the entries of a std::map.
    const std::lock_guard<std::mutex> hold(mutex);
    auto [found, fresh] = made.try_emplace(seed);
    // Members whose value is no integer are left out, so the simulator later treats their keys as
    // unknown.
    if (fresh)
        for (const auto& [key, value] : fullBspMembers(seed))
            if (const auto number = jsonInteger(value))
                found->second[key] = *number;
    return found->second;
}

} // namespace

void BspPorts::declare(InProcessMidi& midi) const
{
    // The simulator listens and answers on this first pair; the editor's pair is a second one
    // under the same device.
    midi.addOutput(output, name, device);
    midi.addInput(input, name, device);
    midi.addOutput(editorOutput, name + " Editor", device);
    midi.addInput(editorInput, name + " Editor", device);
}

BspSimulator::BspSimulator(InProcessMidi& midiIn, BspPorts portsIn, std::uint32_t seed)
    : midi(midiIn), ports(std::move(portsIn))
{
    // Both maps are filled before the thread starts, and attaching comes last, so the first
    // message heard finds everything in place.
    storedProject = projectOf(seed);
    workingProject = storedProject;
    thread = std::thread([this] { loop(); });
    attachment = midi.attach(ports.output, [this](const juce::MidiMessage& message) { hear(message); });
}

BspSimulator::~BspSimulator()
{
    attachment.detach(); // once this returns, hear() is not running and never runs again
    {
        // Set under the mutex so that loop() can't check the flag, miss the change and then wait
        // for a notification already sent.
        const std::lock_guard<std::mutex> hold(mutex);
        quitting = true;
    }
    changed.notify_all();
    thread.join();
}

// Uses nothing but the bytes, so hear() can call it without the mutex. answer() parses the same
// bytes again and dereferences the results unchecked, relying on the kind chosen here.
BspSimulator::Kind BspSimulator::kindOf(bsp::ByteView bytes)
{
    if (bsp::parseBlockRead(bytes))
        return Kind::blockRead;
    if (bsp::parseBlockWrite(bytes))
        return Kind::blockWrite;
    if (request(bytes, 0x00))
        return Kind::settingsRequest;
    if (request(bytes, 0x5A))
        return Kind::extraSettingRequest;
    if (equals(bytes, bsp::recallStoredProject()))
        return Kind::recall;
    if (equals(bytes, bsp::storeProject()))
        return Kind::store;
    return Kind::other;
}

void BspSimulator::setFaults(const Faults& newFaults)
{
    const std::lock_guard<std::mutex> hold(mutex);
    faults = newFaults;
}

BspSimulator::Values BspSimulator::working() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return workingProject;
}

BspSimulator::Values BspSimulator::stored() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return storedProject;
}

std::optional<int> BspSimulator::workingValue(const std::string& key) const
{
    const std::lock_guard<std::mutex> hold(mutex);
    const auto found = workingProject.find(key);
    return found == workingProject.end() ? std::nullopt : std::optional<int>(found->second);
}

std::optional<int> BspSimulator::storedValue(const std::string& key) const
{
    const std::lock_guard<std::mutex> hold(mutex);
    const auto found = storedProject.find(key);
    return found == storedProject.end() ? std::nullopt : std::optional<int>(found->second);
}

void BspSimulator::setValue(const std::string& key, int value)
{
    const std::lock_guard<std::mutex> hold(mutex);
    // Both projects get the value, so a later Recall doesn't undo it; setStoredValue changes only
    // what the next Recall will bring.
    workingProject[key] = value;
    storedProject[key] = value;
}

void BspSimulator::setStoredValue(const std::string& key, int value)
{
    const std::lock_guard<std::mutex> hold(mutex);
    storedProject[key] = value;
}

void BspSimulator::pressStart()
{
    midi.inject(ports.input, juce::MidiMessage::midiStart());
}

void BspSimulator::pressStop()
{
    midi.inject(ports.input, juce::MidiMessage::midiStop());
}

std::vector<BspSimulator::Entry> BspSimulator::transcript() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return log;
}

int BspSimulator::count(Kind kind) const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [kind](const Entry& entry) { return entry.kind == kind; }));
}

void BspSimulator::clearTranscript()
{
    const std::lock_guard<std::mutex> hold(mutex);
    log.clear();
}

bool BspSimulator::waitUntilIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> hold(mutex);
    // An empty queue alone isn't idle: handling stays true until the last answer has been
    // injected. Returns false on timeout, which is also the outcome while answers are held and a
    // message is waiting.
    return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return inbox.empty() && !handling; });
}

// The sender's thread, under the output's lock: only note what was heard (after a Recall with
// a flood, wait until the flood is delivered).
void BspSimulator::hear(const juce::MidiMessage& message)
{
    Entry entry;
    entry.timeMs = juce::Time::getMillisecondCounterHiRes();
    const auto* data = message.getRawData();
    entry.bytes.assign(data, data + message.getRawDataSize());
    entry.kind = kindOf(entry.bytes);
    bool flood = false;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        // Read under the same lock that queues the message, before the simulator's thread can act
        // on it.
        flood = entry.kind == Kind::recall && faults.floodOnRecall > 0;
        // The log takes its copy first, because the next line moves the entry away.
        log.push_back(entry);
        inbox.push_back(std::move(entry));
    }
    changed.notify_all();
    if (!flood)
        return;
    // The flood reaches the input before the Recall's send returns: all of it arrives while
    // the sender reads nothing, however slowly the threads run.
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return quitting || (inbox.empty() && !handling); });
    }
    midi.waitUntilDelivered();
}

void BspSimulator::holdAnswers(bool on)
{
    {
        const std::lock_guard<std::mutex> hold(mutex);
        // While this is set, messages are still logged and queued; once it is cleared they are
        // answered in the order they came.
        holding = on;
    }
    changed.notify_all();
}

void BspSimulator::loop()
{
    std::unique_lock<std::mutex> hold(mutex);
    while (!quitting)
    {
        if (inbox.empty() || holding)
        {
            // Woken by every change, wanted or not, so the loop starts over and checks all
            // conditions again.
            changed.wait(hold);
            continue;
        }
        auto entry = std::move(inbox.front());
        inbox.pop_front();
        handling = true;
        auto answers = answer(entry);
        // Answers are injected without the mutex, so that a receiver that asks the simulator for a
        // value or sends the next message isn't blocked by it.
        hold.unlock();
        for (const auto& bytes : answers)
            midi.inject(ports.input, std::span<const std::uint8_t>(bytes));
        hold.lock();
        handling = false;
        changed.notify_all();
    }
}

// One-shot faults: true once, when the count of messages still to be handled well runs out.
bool BspSimulator::due(int& counter)
{
    // A counter of 2 gives false, false, true and then false for good, as -1 switches the fault
    // off.
    if (counter < 0)
        return false;
    if (counter == 0)
    {
        counter = -1;
        return true;
    }
    --counter;
    return false;
}

std::vector<Message> BspSimulator::answer(const Entry& entry)
{
    std::vector<Message> out;
    ++heardCount;
    // With a value of 3 the fourth message heard brings a MIDI Start (FA) ahead of its own answer.
    // The count runs from construction and doesn't restart when new faults are set.
    if (faults.startAfterMessages >= 0 && heardCount > faults.startAfterMessages)
    {
        faults.startAfterMessages = -1;
        out.push_back({0xFA});
    }

    const bsp::ByteView bytes(entry.bytes);
    switch (entry.kind)
    {
    case Kind::blockRead:
    {
        auto answers = answerRead(*bsp::parseBlockRead(bytes));
        out.insert(out.end(), answers.begin(), answers.end());
        break;
    }
    case Kind::blockWrite:
    {
        const auto [address, values] = *bsp::parseBlockWrite(bytes);
        auto answers = answerWrite(address, values);
        out.insert(out.end(), answers.begin(), answers.end());
        break;
    }
    case Kind::settingsRequest:
    {
        auto answers = answerSettings(*request(bytes, 0x00));
        out.insert(out.end(), answers.begin(), answers.end());
        break;
    }
    case Kind::extraSettingRequest:
    {
        const auto param = *request(bytes, 0x5A);
        const auto found = workingProject.find(bsp::extraSettingKey(param));
        // A parameter the project doesn't have gets no answer at all, just as when the fault is
        // on.
        if (!faults.silentExtraSettings && found != workingProject.end())
            out.push_back(bsp::extraSettingReply(param, found->second));
        break;
    }
    case Kind::recall:
        // A Recall changes the working project without an acknowledgement. The flood's running
        // number is cut to seven bits, so message 128 carries 0 again.
        workingProject = storedProject;
        for (int i = 0; i < faults.floodOnRecall; ++i)
            out.push_back(withPrefix({0x7E, static_cast<std::uint8_t>(i & 0x7F), 0xF7}));
        break;
    case Kind::store:
        storedProject = workingProject;
        break;
    case Kind::other:
        break;
    }
    return out;
}

std::vector<Message> BspSimulator::answerRead(const bsp::ProjectAddress& address)
{
    // Unlike the one-shot faults this one lasts: from 2 it counts down over two reads, then stays
    // at 0 and leaves each further read unanswered.
    if (faults.silentAfterReads == 0)
        return {};
    if (faults.silentAfterReads > 0)
        --faults.silentAfterReads;

    std::vector<int> values;
    for (const auto& key : address.keys())
    {
        const auto found = workingProject.find(key);
        if (found == workingProject.end())
            return {}; // the device has no such block
        values.push_back(found->second);
    }

    std::vector<Message> out;
    // Reached only by reads of a block that exists, so unknown addresses don't use up this
    // counter. The 257-byte message goes out before the regular reply and doesn't replace it.
    if (due(faults.oversizeAfterReads))
    {
        Message oversize(257, 0x00);
        std::copy(bsp::messagePrefix.begin(), bsp::messagePrefix.end(), oversize.begin());
        oversize.back() = 0xF7;
        out.push_back(std::move(oversize));
    }
    auto reply = address.message(values);
    // Overwrites the byte before the closing F7 with 0x80, which is no valid data byte inside a
    // system exclusive message.
    if (due(faults.highByteAfterReads))
        reply[reply.size() - 2] = 0x80;
    out.push_back(std::move(reply));
    return out;
}

std::vector<Message> BspSimulator::answerWrite(const bsp::ProjectAddress& address, const std::vector<int>& values)
{
    // All three counters are taken before any return, so every write counts for each fault, even
    // when another one decides the answer.
    const bool unacknowledged = due(faults.unacknowledgedAfterWrites);
    const bool shortAck = due(faults.shortAckAfterWrites);
    const bool longAck = due(faults.longAckAfterWrites);

    if (!faults.writesDoNotStick)
    {
        // Only keys the project already has are changed; a write never adds one. The values are
        // kept even when the acknowledgement is then withheld or malformed.
        const auto keys = address.keys();
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (auto found = workingProject.find(keys[i]); found != workingProject.end())
                found->second = values[i];
    }

    if (unacknowledged)
        return {};
    if (shortAck)
        return {withPrefix({0x1C, 0xF7})};
    if (longAck)
        return {withPrefix({0x1C, 0x00, 0x00, 0xF7})};
    return {bsp::acknowledgement()};
}

std::vector<Message> BspSimulator::answerSettings(int group)
{
    if (faults.silentSettings)
        return {};
    std::vector<std::pair<int, int>> pairs;
    // Parameters are tried in ascending order, so the first and last pair are those with the
    // lowest and highest number.
    for (int param = 0; param < 128; ++param)
        if (const auto found = workingProject.find(bsp::settingKey(param, group)); found != workingProject.end())
            pairs.emplace_back(param, found->second);
    if (pairs.empty())
        return {}; // no such group

    const bool faulty = group == faults.settingsGroup;
    if (faulty && faults.settings == SettingsFault::missingParameter)
        pairs.pop_back();
    // The last pair takes the first one's number but keeps its own value: parameters 1, 2, 3 go
    // out as 1, 2, 1.
    if (faulty && faults.settings == SettingsFault::repeatedParameter)
        pairs.back().first = pairs.front().first;

    // The group goes out in two replies followed by an acknowledgement. Five pairs are split into
    // two and three; a single pair leaves the first reply without any.
    const auto half = pairs.size() / 2;
    std::vector<Message> out{
        bsp::settingsReply(group, std::span<const std::pair<int, int>>(pairs.data(), half)),
        bsp::settingsReply(group, std::span<const std::pair<int, int>>(pairs.data() + half, pairs.size() - half))};
    if (faulty && faults.settings == SettingsFault::highDataByte)
        out.back()[out.back().size() - 2] = 0x80;
    out.push_back(bsp::acknowledgement());
    return out;
}

} // namespace kestrova::tamberlin::test
