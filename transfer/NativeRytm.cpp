/*
 * Reads and writes single Rytm patterns as SysEx dumps, one job at a time on a worker thread. The
 * entry points check their arguments, claim the worker and hand it a job; runJob then fetches the
 * pattern and, for a write, backs it up, sends the new one and reads it back. requestPattern sends
 * a request and waits on a queue that the MIDI input callback fills. The lock covers that queue
 * and the expected slot and device, which decide what the callback lets in. Ports must be open
 * before a job is accepted and cannot be changed while one runs.
 */
#include "transfer/NativeRytm.h"

#include "platform/SlotLabel.h"
#include "platform/UserFolders.h"
#include "transfer/rytm/NativePattern.h"

#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{

// Further matching dumps are dropped once this many wait, which bounds the memory a chattering
// device can take.
constexpr int maxQueuedReplies = 8;
// Long enough that the header bytes up to index 9 can be read without another length check.
constexpr int minimumDumpBytes = 15;
constexpr int maximumDumpBytes = 20000;

// Ends the current job: runJob catches the exception and makes its text the result message.
[[noreturn]] void fail(const juce::String& text)
{
    throw std::runtime_error(text.toStdString());
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::File rytmBackupFolder()
{
    // A relative path in the variable is resolved against the current working directory; an
    // absolute one is used as it is.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable("KESTROVA_BACKUPS_DIR", {});
    if (fromEnvironment.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile(fromEnvironment);
    return userDataFolder().getChildFile("Backups");
}

// A Rytm pattern dump's fixed header bytes 1..4 (manufacturer and family).
bool hasRytmHeader(const uint8_t* data)
{
    // Reads up to index 4, so callers must check the length first. Byte 0 is not looked at.
    return data[1] == 0x00 && data[2] == 0x20 && data[3] == 0x3C && data[4] == 0x07;
}

NativeRytm::Job jobFor(NativeRytm::Job::Kind kind, int slot, int device)
{
    NativeRytm::Job job;
    job.kind = kind;
    job.slot = slot;
    job.device = device;
    return job;
}

juce::MidiMessage sysexMessage(const std::vector<uint8_t>& bytes)
{
    return juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace

NativeRytm::NativeRytm(const juce::File& backupFolderToUse)
    : worker({"Quillmarch native pattern transfer", "Select Rytm MIDI input and output",
              "Cannot start the Rytm transfer; try again",
              TransferWorker<Job, Result, Timing>::BusyClears::afterDelivery, backupFolderToUse, rytmBackupFolder})
{
    worker.runJob = [this](const Job& task) { return runJob(task); };
    // The public onResult is looked up at delivery, so the owner may set or replace it after
    // construction.
    worker.onResult = [this](Result finished)
    {
        if (onResult)
            onResult(std::move(finished));
    };
}

NativeRytm::~NativeRytm()
{
    // The worker stops first because a running job still uses the output. The input stops next, so
    // no callback arrives while the ports are destroyed.
    worker.stop();
    if (input != nullptr)
        input->stop();
    input.reset();
    output.reset();
}

bool NativeRytm::selectPorts(const juce::String& newInputId, const juce::String& newOutputId, bool force)
{
    // A running job uses the ports from the worker thread, so they must not be replaced under it.
    if (worker.busy())
        return false;
    if (!force && hasPorts() && newInputId == inputId && newOutputId == outputId)
        return true;

    // The old ports and their ids go before the new ones open. A device that allows one user at a
    // time can then be reopened, and a failed attempt leaves no stale id behind.
    inputId.clear();
    outputId.clear();
    if (input != nullptr)
        input->stop();
    input.reset();
    output.reset();

    input = MidiPorts::openInput(newInputId,
                                 [this](const juce::MidiMessage& message) { handleIncomingMidiMessage(message); });
    output = MidiPorts::openOutput(newOutputId);
    // Both ports or neither: one that opened alone is closed again below.
    if (input != nullptr && output != nullptr)
    {
        inputId = newInputId;
        outputId = newOutputId;
        input->start();
        setStatus("Rytm input and output open");
        return true;
    }
    input.reset();
    output.reset();
    setStatus("Cannot open Rytm input/output ports");
    return false;
}

bool NativeRytm::hasPorts() const
{
    return input != nullptr && output != nullptr;
}

bool NativeRytm::transportIsRunning() const
{
    return transportRunning && transportRunning();
}

// A bad range or a busy worker returns false and leaves the status alone; closed ports or a
// playing host put the refusal there. Slots run from 0 to 127 and device numbers from 0 to 15.
bool NativeRytm::claim(int slot, int device, bool changesDevice, const juce::String& refusal)
{
    if (slot < 0 || slot > 127 || device < 0 || device > 15)
        return false;
    if (!worker.claim())
        return false;
    // Reads are allowed while the host plays. After a successful claim the path leads either to
    // refuse here or to accept in the caller, so a claim is not left open.
    if (!hasPorts() || (changesDevice && transportIsRunning()))
    {
        worker.refuse(refusal);
        return false;
    }
    return true;
}

bool NativeRytm::read(int slot, int device, bool timingOnly)
{
    if (!claim(slot, device, false, "Select valid Rytm input and output ports"))
        return false;
    auto next = jobFor(Job::Kind::read, slot, device);
    next.timingOnly = timingOnly;
    return worker.accept(std::move(next), "Reading " + slotLabel(slot) + "...");
}

bool NativeRytm::createRest(int slot, int device)
{
    if (!claim(slot, device, true, "Stop Live and select Rytm ports before creating REST"))
        return false;
    auto next = jobFor(Job::Kind::write, slot, device);
    // A REST job carries no expected bytes, so it is not compared with an earlier read; the worker
    // builds it from what the slot holds at that moment.
    next.rest = true;
    return worker.accept(std::move(next), "Reading and backing up REST destination " + slotLabel(slot) + "...");
}

bool NativeRytm::write(int slot, int device, std::vector<uint8_t> expected, std::vector<uint8_t> replacement,
                       std::string draft)
{
    if (!claim(slot, device, true, "Stop Live and select valid Rytm ports before writing"))
        return false;
    // The dumps are decoded later on the worker, so a malformed one shows up as a failed result
    // and not as a false return here.
    auto next = jobFor(Job::Kind::write, slot, device);
    next.expected = std::move(expected);
    next.replacement = std::move(replacement);
    next.draft = std::move(draft);
    return worker.accept(std::move(next), "Checking destination " + slotLabel(slot) + "...");
}

NativeRytm::Result NativeRytm::runJob(const Job& task)
{
    Result outcome;
    outcome.slot = task.slot;
    const auto label = slotLabel(task.slot);
    try
    {
        // Writes start with a fresh read as well; it is the pattern compared with the expected one
        // and saved as the backup.
        auto current = requestPattern(task.slot, task.device, task.timingOnly);
        if (task.kind == Job::Kind::read)
        {
            outcome.message = "Read native " + label + "; ready to edit";
        }
        else
        {
            NativePattern target;
            if (task.rest)
            {
                target = current.oneBarRest();
            }
            else
            {
                const auto expected = NativePattern::decode(task.expected);
                // Refuses a dump taken from another slot, for example one read from slot 4 for a
                // write to slot 5, and a pattern changed on the device since the user's read.
                if (expected.header[9] != task.slot || expected.raw != current.raw)
                    fail("Rytm changed since Read. Read again before writing; your local draft is kept.");
                // An empty replacement means that the draft is applied to the pattern just read.
                target = task.replacement.empty() ? current : NativePattern::decode(task.replacement);
                target.applyDraft(task.draft);
            }

            // The check in claim was made before the exchange, and playback may have started
            // since.
            if (transportIsRunning())
                fail("Live started playing; pattern write canceled.");
            const auto& folder = worker.backupDirectory();
            if (!folder.createDirectory().wasOk() || !folder.isDirectory())
                fail("Cannot create pattern backup folder; write canceled");
            // The random part of the name keeps an earlier backup of the same slot from being
            // overwritten.
            const auto backup = folder.getChildFile(label + "-" + juce::Uuid().toString() + ".syx");
            const auto backupBytes = current.encode(-1);
            if (!backup.replaceWithData(backupBytes.data(), backupBytes.size()))
                fail("Cannot save destination backup; write canceled");
            // Last chance to cancel: saving the backup took time, and after the send the pattern
            // cannot be called back.
            if (transportIsRunning())
                fail("Live started playing; write canceled before sending");

            setStatus("Writing " + label + "...");
            // A replacement dump may carry another device number in its header, so the job's own
            // is put in.
            target.header[5] = static_cast<uint8_t>(task.device);
            output->sendNow(sysexMessage(target.encode(task.slot)));
            // The catch block leaves this set, so a failed verification still reports that data
            // went out.
            outcome.sent = true;

            // Only a wake-up during this wait ends it early; one left over from the exchange
            // just finished must not cut the device's time to store the pattern.
            worker.clearWake();
            // Tested after clearWake, because a stop signaled just before it would have lost its
            // wake-up and the thread would sleep through the whole delay.
            if (!worker.shouldStop())
                worker.waitForWake(worker.timing().verifyDelayMs);

            setStatus("Verifying " + label + "...");
            // Passing false keeps a cancel or a starting transport from ending the verification.
            current = requestPattern(task.slot, task.device, false);
            if (current.raw != target.raw)
                fail("Write sent but read-back differs. Backup saved; read the hardware before retrying.");
            outcome.message = "Wrote and verified " + label + "; destination backed up";
        }
        // After a write these are the bytes read back from the device, not the ones sent.
        outcome.syx = current.encode(-1);
        outcome.ok = true;
    }
    catch (const std::exception& error)
    {
        outcome.ok = false;
        outcome.syx.clear();
        outcome.message = juce::String::fromUTF8(error.what());
    }
    return outcome;
}

NativePattern NativeRytm::requestPattern(int slot, int device, bool timing)
{
    // Cancel and transport end only a timing read, and only until its request is sent. Other reads
    // and writes stop early only when the thread ends.
    const auto canceled = [this, timing] { return timing && (worker.cancelRequested() || transportIsRunning()); };

    while (!worker.shouldStop() && nowMs() < nextRequestMs && !canceled())
        worker.waitForWake(worker.timing().pollMs);
    if (worker.shouldStop() || canceled())
        fail("Pattern timing read canceled");

    {
        // The gate must be set before the request goes out, or a fast reply would arrive with no
        // expected slot and be dropped.
        const juce::ScopedLock scoped(lock);
        replies.clear();
        expectedSlot = slot;
        expectedDevice = device;
    }
    output->sendNow(sysexMessage(NativePattern::request(slot, device)));

    // Closes the gate after success and time-out alike. With expectedSlot at -1 the callback drops
    // late dumps, and the next request waits for the spacing counted from now.
    const auto finishExchange = [this]
    {
        {
            const juce::ScopedLock scoped(lock);
            expectedSlot = -1;
            expectedDevice = -1;
            replies.clear();
        }
        nextRequestMs = nowMs() + worker.timing().requestSpacingMs;
    };

    const double start = nowMs();
    int ignored = 0;
    // The time-out counts from the request, so unusable replies do not extend it.
    while (!worker.shouldStop() && nowMs() - start < worker.timing().replyTimeoutMs)
    {
        std::optional<std::vector<uint8_t>> reply;
        {
            // The lock is held only to move one reply out, so decoding does not hold up the MIDI
            // thread.
            const juce::ScopedLock scoped(lock);
            if (!replies.empty())
            {
                reply = std::move(replies.front());
                replies.pop_front();
            }
        }
        if (!reply.has_value())
        {
            worker.waitForWake(worker.timing().pollMs);
            continue;
        }

        const auto& bytes = *reply;
        if (bytes.size() >= 11 && hasRytmHeader(bytes.data()) && bytes[5] == device &&
            bytes[6] == NativePattern::storedPatternDump && bytes[9] == slot)
        {
            try
            {
                auto pattern = NativePattern::decode(bytes);
                finishExchange();
                return pattern;
            }
            catch (const std::exception&)
            {
            }
        }
        // Reached by a dump that does not match or does not decode; the wait goes on. Two such
        // replies before the time-out give "ignored 2" in the message.
        ++ignored;
    }

    finishExchange();
    if (worker.shouldStop())
        fail("Pattern timing read canceled");
    fail("No valid pattern reply for " + slotLabel(slot) + " (ignored " + juce::String(ignored) +
         "). Check Rytm input/output ports and SysEx device ID.");
}

// Runs on the MIDI input thread. The cheap tests come first, so unrelated traffic never takes the
// lock.
void NativeRytm::handleIncomingMidiMessage(const juce::MidiMessage& message)
{
    if (!worker.busy() || !message.isSysEx())
        return;
    const int size = message.getRawDataSize();
    const auto* data = message.getRawData();
    if (size < minimumDumpBytes || size > maximumDumpBytes || !hasRytmHeader(data) ||
        data[6] != NativePattern::storedPatternDump)
        return;

    bool matched = false;
    {
        const juce::ScopedLock scoped(lock);
        if (expectedSlot >= 0 && data[5] == expectedDevice && data[9] == expectedSlot)
        {
            // Set even when the queue is full, so the worker is still woken to empty it.
            matched = true;
            if (replies.size() < maxQueuedReplies)
                replies.emplace_back(data, data + size);
        }
    }
    // Done after the lock is released, so the woken worker does not block on it at once.
    if (matched)
        worker.wake();
}

} // namespace kestrova::tamberlin
