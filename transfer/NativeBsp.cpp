/*
 * Runs BSP reads, writes and copies as jobs on one background worker. A public call checks its
 * arguments, claims the worker, fills a Job and hands it over; the claim needs ports opened by
 * selectOutput and a stopped transport. The job sends one paced message at a time and waits for
 * its reply. Replies arrive on the MIDI input thread and reach the job through a ring with one
 * writer and one reader, so two atomic counters take the place of a lock.
 */
#include "transfer/NativeBsp.h"

#include "platform/UserFolders.h"
#include "transfer/bsp/BspJsonMembers.h"
#include "transfer/bsp/BspTransferErrors.h"
#include "transfer/copy/TransferDestinations.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

namespace kestrova::tamberlin
{
namespace
{

// Keep this a power of two: the counters run on without being reduced, and their remainder stays
// in step across an unsigned wrap only then.
constexpr std::uint32_t ringSize = 128;
constexpr int packetBytes = static_cast<int>(std::tuple_size_v<decltype(NativeBsp::Packet::data)>);

double workerNowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::File bspBackupFolder()
{
    return userDataFolder().getChildFile("Backups").getChildFile("BSP");
}

bool hasBspPrefix(const std::uint8_t* data, int size) noexcept
{
    // The size is tested first because the comparison reads as many bytes as the prefix has,
    // whatever the message holds.
    return size >= 8 && std::equal(bsp::messagePrefix.begin(), bsp::messagePrefix.end(), data);
}

bsp::ByteView viewOf(const NativeBsp::Packet& packet)
{
    return {packet.data.data(), static_cast<std::size_t>(packet.length)};
}

} // namespace

NativeBsp::NativeBsp(const juce::File& backupFolderToUse)
    : worker({"Quillmarch BSP transfer", "Connect BSP to read patterns directly",
              "Cannot start the BSP transfer; try again",
              TransferWorker<Job, Result, Timing>::BusyClears::beforeDelivery, backupFolderToUse, bspBackupFolder})
{
    // The default writer can be replaced; copy() refuses to start while none is set.
    drumPatternWriter =
        [](const TransferPattern& pattern, const BspProjectDraft& base, int slot, const std::vector<int>& mapping)
    { return transferToBsp(pattern, base, slot, mapping).draft; };
    worker.runJob = [this](const Job& task) { return runJob(task); };
    worker.onResult = [this](Result finished)
    {
        if (onResult)
            onResult(std::move(finished));
    };
}

NativeBsp::~NativeBsp()
{
    shutdown();
    output.reset();
}

void NativeBsp::shutdown()
{
    // The worker stops before the ports go, since a running job sends through the output and waits
    // for what the input delivers. The output stays open until the destructor.
    worker.stop();
    if (input != nullptr)
        input->stop();
    input.reset();
    onResult = nullptr;
}

void NativeBsp::cancel()
{
    worker.cancel();
}

void NativeBsp::closePorts()
{
    if (input != nullptr)
        input->stop();
    input.reset();
    output.reset();
    outputId.clear();
    inputId.clear();
    // A Start heard from the device that was connected says nothing about the next one.
    devicePlaying.store(false);
}

bool NativeBsp::selectOutput(const juce::String& newOutputId)
{
    // A running job uses both ports, so they can't be exchanged under it.
    if (worker.busy())
        return false;
    if (portsOpen() && newOutputId == outputId)
        return true;

    // From here on a refusal leaves no port open, even if another output was connected before.
    closePorts();

    const auto outputs = MidiPorts::outputs();
    const auto chosen =
        std::find_if(outputs.begin(), outputs.end(), [&](const MidiPortInfo& port) { return port.id == newOutputId; });
    if (newOutputId.isEmpty() || chosen == outputs.end() || !chosen->name.containsIgnoreCase("BeatStepPro") ||
        chosen->name.containsIgnoreCase("Editor"))
    {
        setStatus("Select the BSP main USB MIDI output in lane Setup");
        return false;
    }

    std::optional<juce::String> paired;
    for (const auto& candidate : MidiPorts::inputs())
    {
        // The input must have the output's name and sit on the same device. A second match is
        // refused instead of picking one, since replies might then be awaited from the wrong port.
        if (candidate.name != chosen->name || !MidiPorts::sameDevice(candidate.id, chosen->id))
            continue;
        if (paired.has_value())
        {
            setStatus("BSP input pairing is ambiguous");
            return false;
        }
        paired = candidate.id;
    }
    if (!paired.has_value())
    {
        setStatus("Cannot pair BSP main input/output on the same physical device");
        return false;
    }

    input =
        MidiPorts::openInput(*paired, [this](const juce::MidiMessage& message) { handleIncomingMidiMessage(message); });
    output = MidiPorts::openOutput(chosen->id);
    if (!portsOpen())
    {
        closePorts();
        setStatus("Cannot open BSP USB MIDI ports");
        return false;
    }

    outputId = chosen->id;
    inputId = *paired;
    // The ring must exist before the input starts, because the callback writes into it and may not
    // allocate. It is kept when ports change.
    if (replies == nullptr)
        replies = std::make_unique<std::array<Packet, ringSize>>();
    clearQueue();
    devicePlaying.store(false);
    input->start();
    setStatus("BSP connected");
    return true;
}

void NativeBsp::clearQueue()
{
    // Empties the ring by moving the reader up to the writer: with 130 written and 127 read, the
    // three waiting packets are skipped. This moves the reader's counter, so it belongs to the
    // job's thread, or to a time when no job runs.
    replyRead.store(replyWrite.load(std::memory_order_acquire), std::memory_order_release);
    replyOverflow.store(false);
}

bool NativeBsp::transportIsRunning() const
{
    return transportRunning && transportRunning();
}

bool NativeBsp::claim(const char* refusal)
{
    if (!worker.claim())
        return false;
    if (portsOpen() && !transportIsRunning())
        return true;
    // The worker is already claimed at this point, so the refusal goes through it and carries the
    // sentence for the user.
    worker.refuse(refusal);
    return false;
}

bool NativeBsp::read(int pattern, int part)
{
    // Pattern -1 is allowed and leaves readPattern false, so the job runs without a single pattern
    // to read; 0 to 15 name one.
    if (pattern < -1 || pattern > 15 || part < 0 || part > 2)
        return false;
    if (!claim("Stop playback and select BSP USB MIDI output"))
        return false;
    Job next;
    next.pattern = pattern;
    next.part = part;
    next.readPattern = pattern >= 0;
    return worker.accept(std::move(next), "Reading BSP patterns...");
}

bool NativeBsp::write(int pattern, const BspProjectDraft& draft, int part)
{
    if (pattern < 0 || pattern > 15 || part < 0 || part > 2 || !draft.hasPattern(part, pattern))
        return false;
    if (!claim("Stop playback and connect BSP before sending"))
        return false;
    Job next;
    next.pattern = pattern;
    next.part = part;
    try
    {
        // The job gets its own copy of the source text and the finished messages, so it doesn't
        // depend on the caller's draft afterwards.
        next.source = juce::String::fromUTF8(draft.source().data(), static_cast<int>(draft.source().size()));
        next.writes = bsp::patternWrites(draft, draft, pattern, true, part);
    }
    catch (const std::exception& error)
    {
        // No job was handed over, so the claim is given back here; otherwise it would outlive this
        // call and block the next one.
        worker.release();
        throw std::runtime_error(bspUserSentence(error).toStdString());
    }
    return worker.accept(std::move(next), "Backing up BSP before sending pattern " + juce::String(pattern + 1) + "...");
}

bool NativeBsp::readMap()
{
    Job next;
    next.map = true;
    return enqueue(std::move(next));
}

bool NativeBsp::copy(int slot, TransferPattern pattern, std::vector<int> mapping, juce::var drumMap)
{
    if (slot < 0 || slot > 15 || !drumPatternWriter)
        return false;
    // This also comes before the claim, so a throw leaves no claim to give back.
    pattern.validate(); // its refusal reaches the caller before anything changes
    Job next;
    next.pattern = slot;
    next.transfer = std::move(pattern);
    next.mapping = std::move(mapping);
    next.drumMap = std::move(drumMap);
    return enqueue(std::move(next));
}

bool NativeBsp::enqueue(Job next)
{
    if (!claim("Stop playback and connect BSP before copying"))
        return false;
    // Map reads and copies both work on part 2, whatever the caller filled in.
    next.part = 2;
    return worker.accept(std::move(next), "Preparing BSP transfer...");
}

// MIDI input thread: no lock, no allocation.
void NativeBsp::handleIncomingMidiMessage(const juce::MidiMessage& message)
{
    // Noted before the busy test, so a Start heard between jobs still stops the next job at its
    // first check().
    if (message.isMidiStart() || message.isMidiContinue())
        devicePlaying.store(true);
    else if (message.isMidiStop())
        devicePlaying.store(false);

    if (!worker.busy() || !message.isSysEx())
        return;
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (!hasBspPrefix(data, size))
        return;

    // This thread alone advances replyWrite, so a relaxed load will do. The acquire on replyRead
    // makes sure the reader has finished copying a slot before it is filled again.
    const auto written = replyWrite.load(std::memory_order_relaxed);
    const auto taken = replyRead.load(std::memory_order_acquire);
    // With 130 written and 2 taken, 128 packets wait and the ring is full. The message is dropped
    // and flagged, and check() then fails the job, so a lost reply isn't passed over.
    if (size > packetBytes || written - taken >= ringSize)
    {
        replyOverflow.store(true);
        return;
    }
    auto& packet = (*replies)[written % ringSize];
    std::memcpy(packet.data.data(), data, static_cast<std::size_t>(size));
    packet.length = size;
    // Published after the copy, so pop() can't see a half-filled packet.
    replyWrite.store(written + 1, std::memory_order_release);
    worker.wake();
}

bool NativeBsp::pop(Packet& packet)
{
    const auto taken = replyRead.load(std::memory_order_relaxed);
    if (taken == replyWrite.load(std::memory_order_acquire))
        return false;
    // Copied out before the counter moves, since the writer may reuse the slot right after that.
    packet = (*replies)[taken % ringSize];
    replyRead.store(taken + 1, std::memory_order_release);
    return true;
}

void NativeBsp::check()
{
    // Called before each send and on each turn of the waits, so a cancel or a Start on either side
    // ends the job within about one poll time.
    if (worker.shouldStop() || worker.cancelRequested() || devicePlaying.load() || transportIsRunning())
        failBsp("BSP transfer cancelled; playback must remain stopped");
    if (replyOverflow.load())
        failBsp("BSP reply queue overflow; transfer stopped");
}

// One wait of at most the poll time, ended early by a device message or a wake-up.
void NativeBsp::waitForDevice(double untilMs)
{
    const auto left = untilMs - workerNowMs();
    if (left <= 0.0)
        return;
    // Rounded up, so 0.3 ms left waits 1 ms instead of spinning on zero. The poll time is the
    // upper bound, which brings the caller back to check() even when nothing arrives.
    worker.waitForWake(std::clamp(static_cast<int>(std::ceil(left)), 1, std::max(1, worker.timing().pollMs)));
}

// The pacing wait: whole milliseconds on the thread's event (a wake-up ends them early), then
// the last fraction of a millisecond as a plain sleep, so that the 10 ms spacing is kept without
// the event's rounding adding up over thousands of messages.
void NativeBsp::waitUntilDue(double untilMs)
{
    const auto left = untilMs - workerNowMs();
    // Rounded down here: 7.6 ms left waits 7 ms on the event, and the next turn sleeps the
    // remaining 0.6 ms. The added microsecond covers what the cast cuts off.
    if (left >= 1.0)
        worker.waitForWake(std::clamp(static_cast<int>(left), 1, std::max(1, worker.timing().pollMs)));
    else if (left > 0.0)
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(left * 1000.0) + 1));
}

void NativeBsp::send(bsp::ByteView bytes)
{
    check();
    while (workerNowMs() < nextSendMs)
    {
        check();
        waitUntilDue(nextSendMs);
    }
    // Replies left from an earlier request are dropped just before sending, so the next
    // awaitReply() can't take one of them for its own answer.
    clearQueue();
    output->sendNow(juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size())));
    // Counted from the actual send and not from the due time, so a late message doesn't shorten
    // the gap after it.
    nextSendMs = workerNowMs() + worker.timing().messageSpacingMs;
}

// Hands each packet to match until it returns a filled optional, and drops those it turns down. On
// a timeout the result is an empty optional. The deadline is fixed at the start, so unrelated
// replies don't extend it.
template <typename Match> auto NativeBsp::awaitReply(Match&& match)
{
    const auto deadline = workerNowMs() + worker.timing().replyTimeoutMs;
    Packet packet;
    while (workerNowMs() < deadline)
    {
        check();
        bool any = false;
        while (pop(packet))
        {
            any = true;
            if (auto value = match(viewOf(packet)))
                return value;
        }
        // After a packet was taken the loop runs again without waiting, as more may have come
        // meanwhile.
        if (!any)
            waitForDevice(deadline);
    }
    // The call inside decltype is not evaluated; it just names the optional's type.
    return decltype(match(viewOf(packet))){};
}

std::vector<int> NativeBsp::exchange(const bsp::ProjectAddress& address)
{
    send(address.read());
    if (auto values = awaitReply([&address](bsp::ByteView bytes) { return address.replyValues(bytes); }))
        return std::move(*values);
    // failBsp must not return, as no value follows it here.
    failBsp("BSP did not reply to " + juce::String(address.keys().front()) +
            ". Close MCC, check USB, then Read BSP again.");
}

void NativeBsp::sendWrite(bsp::ByteView bytes)
{
    send(bytes);
    // Any other message is ignored until the timeout. By then the device may have taken the write,
    // hence the wording of the failure.
    if (!awaitReply([](bsp::ByteView reply)
                    { return bsp::isAcknowledgement(reply) ? std::optional(true) : std::nullopt; }))
        failBsp("BSP did not acknowledge the write; hardware may be partially changed");
}

void NativeBsp::readSettings(BspJsonMembers& object, bool drumOnly)
{
    // With drumOnly the loop runs once, for the drum map's group, and the extra settings below are
    // left out.
    const int first = drumOnly ? bsp::drumMapGroup : 1;
    const int last = drumOnly ? bsp::drumMapGroup : bsp::settingsGroupCount;
    for (int group = first; group <= last; ++group)
    {
        send(bsp::settingsGroupRequest(group));
        std::set<int> seen;
        // A group's replies end with an acknowledgement once every setting of it came.
        const auto ended = awaitReply(
            [&](bsp::ByteView bytes) -> std::optional<bool>
            {
                if (bsp::isAcknowledgement(bytes))
                {
                    // The set counts distinct settings, so an acknowledgement that comes before
                    // the full number means a reply was lost. A setting sent twice fails below
                    // instead of overwriting the first value.
                    if (seen.size() != static_cast<std::size_t>(bsp::settingsPerGroup))
                        failBsp("Incomplete BSP settings read; no hardware write performed");
                    return true;
                }
                if (const auto pairs = bsp::settingsReplyPairs(bytes, group))
                    for (const auto& [param, value] : *pairs)
                    {
                        if (!seen.insert(param).second)
                            failBsp("Invalid BSP settings reply");
                        object.set(bsp::settingKey(param, group), value);
                    }
                // An empty result keeps awaitReply() going through the group's further replies, so
                // one reply timeout covers the whole group.
                return std::nullopt;
            });
        if (!ended)
            failBsp("Incomplete BSP settings read; no hardware write performed");
    }

    if (drumOnly)
        return;

    for (const auto param : bsp::extraSettingParams)
    {
        send(bsp::extraSettingRequest(param));
        // The param is matched as well, so an answer for another setting isn't stored under this
        // key.
        const auto value = awaitReply([param](bsp::ByteView bytes) { return bsp::extraSettingValue(bytes, param); });
        if (!value)
            failBsp("Incomplete BSP project settings read");
        object.set(bsp::extraSettingKey(param), *value);
    }
}

void NativeBsp::recallStoredProject()
{
    send(bsp::recallStoredProject());
    // No reply is awaited here. The longer settle time replaces the usual spacing, and the next
    // send() waits it out.
    nextSendMs = workerNowMs() + worker.timing().settleMs;
}

void NativeBsp::storeProject()
{
    send(bsp::storeProject());
    // As after a recall, the settle time holds back whatever is sent next.
    nextSendMs = workerNowMs() + worker.timing().settleMs;
}

BspJsonMembers NativeBsp::readBlocks(const std::vector<bsp::ProjectAddress>& addresses, const juce::String& label)
{
    BspJsonMembers values;
    readBlocksInto(values, addresses, label, 16);
    return values;
}

void NativeBsp::readBlocksInto(BspJsonMembers& values, const std::vector<bsp::ProjectAddress>& addresses,
                               const juce::String& label, std::size_t statusEvery)
{
    const auto n = addresses.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        // With 200 addresses and a status every 16, address 32 shows 32 * 100 / 200 = 16%. An
        // empty list never enters the loop, so there is no division by zero.
        if (i % statusEvery == 0)
            setStatus(label + " " + juce::String(static_cast<int>(i * 100 / n)) + "%");
        const auto& address = addresses[i];
        const auto read = exchange(address);
        const auto keys = address.keys();
        // Keys and values pair up by position, so a reply must bring at least as many values as
        // the address has keys.
        for (std::size_t k = 0; k < keys.size(); ++k)
            values.set(keys[k], read[k]);
    }
}

juce::String NativeBsp::readProject(const juce::String& label)
{
    BspJsonMembers project;
    project.set("device", juce::var("BeatStepPro"));
    project.set("kestrovaBspProject", 1);
    readSettings(project, false);

    readBlocksInto(project, bsp::projectAddresses(), label, 32);

    const auto text = project.text();
    // A project that the import refuses throws here, so its text doesn't reach the caller.
    BspProjectDraft::import(std::string_view(text), "BSP Project 1"); // validates; the draft is not kept
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

} // namespace kestrova::tamberlin
