#include "transfer/NativeRytm.h"

#include "platform/UserFolders.h"
#include "transfer/NativePattern.h"

#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{

constexpr int maxQueuedReplies = 8;
constexpr int minimumDumpBytes = 15;
constexpr int maximumDumpBytes = 20000;

[[noreturn]] void fail(const juce::String& text)
{
    throw std::runtime_error(text.toStdString());
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::File resolveBackupFolder(const juce::File& given)
{
    if (given != juce::File())
        return given;
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable("KESTROVA_BACKUPS_DIR", {});
    if (fromEnvironment.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile(fromEnvironment);
    return userDataFolder().getChildFile("Backups");
}

// A Rytm pattern dump's fixed header bytes 1..4 (manufacturer and family).
bool hasRytmHeader(const uint8_t* data)
{
    return data[1] == 0x00 && data[2] == 0x20 && data[3] == 0x3C && data[4] == 0x07;
}

NativeRytm::Job jobFor(int kind, int slot, int device)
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
    : juce::Thread("Quillmarch native pattern transfer"), givenBackupFolder(backupFolderToUse),
      statusText("Select Rytm MIDI input and output")
{
}

NativeRytm::~NativeRytm()
{
    signalThreadToEnd();
    joinThread();
    if (input != nullptr)
        input->stop();
    input.reset();
    cancelPendingUpdate();
    output.reset();
}

void NativeRytm::signalThreadToEnd()
{
    signalThreadShouldExit();
    wake.signal();
}

void NativeRytm::joinThread()
{
    stopThread(-1);
}

void NativeRytm::setTiming(const Timing& timing)
{
    const juce::ScopedLock scoped(lock);
    pace = timing;
}

juce::String NativeRytm::status() const
{
    const juce::ScopedLock scoped(lock);
    return statusText;
}

void NativeRytm::setStatus(const juce::String& text)
{
    const juce::ScopedLock scoped(lock);
    statusText = text;
}

juce::String NativeRytm::slotLabel(int slot)
{
    return juce::String::charToString(static_cast<juce::juce_wchar>('A' + slot / 16)) +
           juce::String(slot % 16 + 1).paddedLeft('0', 2);
}

bool NativeRytm::selectPorts(const juce::String& newInputId, const juce::String& newOutputId, bool force)
{
    if (busyFlag.load())
        return false;
    if (!force && hasPorts() && newInputId == inputId && newOutputId == outputId)
        return true;

    inputId.clear();
    outputId.clear();
    if (input != nullptr)
        input->stop();
    input.reset();
    output.reset();

    input = MidiPorts::openInput(newInputId,
                                 [this](const juce::MidiMessage& message) { handleIncomingMidiMessage(message); });
    output = MidiPorts::openOutput(newOutputId);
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

const juce::File& NativeRytm::backupDirectory()
{
    if (!backupFolder.has_value())
        backupFolder = resolveBackupFolder(givenBackupFolder);
    return *backupFolder;
}

bool NativeRytm::accept(Job newJob, const juce::String& status)
{
    // Found here, before the worker that writes backups into it runs.
    backupDirectory();
    bool start = false;
    {
        const juce::ScopedLock scoped(lock);
        job = std::move(newJob);
        statusText = status;
        start = !workerTakesJobs || threadShouldExit();
    }
    if (start && !startWorker())
    {
        {
            const juce::ScopedLock scoped(lock);
            job.reset();
            statusText = "Cannot start the Rytm transfer; try again";
        }
        busyFlag.store(false);
        return false;
    }
    wake.signal();
    return true;
}

bool NativeRytm::startWorker()
{
    // The thread before has ended its run, or was told to and is about to: joining it is short.
    stopThread(-1);
    {
        const juce::ScopedLock scoped(lock);
        workerTakesJobs = true;
    }
    if (startThread())
        return true;
    const juce::ScopedLock scoped(lock);
    workerTakesJobs = false;
    return false;
}

bool NativeRytm::claim(int slot, int device, bool changesDevice, const juce::String& refusal)
{
    if (slot < 0 || slot > 127 || device < 0 || device > 15)
        return false;
    if (busyFlag.exchange(true))
        return false;
    if (!hasPorts() || (changesDevice && transportIsRunning()))
    {
        busyFlag.store(false);
        setStatus(refusal);
        return false;
    }
    return true;
}

bool NativeRytm::read(int slot, int device, bool timingOnly)
{
    if (!claim(slot, device, false, "Select valid Rytm input and output ports"))
        return false;
    cancelRequested.store(false);
    auto next = jobFor(0, slot, device);
    next.timingOnly = timingOnly;
    return accept(std::move(next), "Reading " + slotLabel(slot) + "...");
}

bool NativeRytm::createRest(int slot, int device)
{
    if (!claim(slot, device, true, "Stop Live and select Rytm ports before creating REST"))
        return false;
    auto next = jobFor(1, slot, device);
    next.rest = true;
    return accept(std::move(next), "Reading and backing up REST destination " + slotLabel(slot) + "...");
}

bool NativeRytm::write(int slot, int device, std::vector<uint8_t> expected, std::vector<uint8_t> replacement,
                       std::string draft)
{
    if (!claim(slot, device, true, "Stop Live and select valid Rytm ports before writing"))
        return false;
    auto next = jobFor(1, slot, device);
    next.expected = std::move(expected);
    next.replacement = std::move(replacement);
    next.draft = std::move(draft);
    return accept(std::move(next), "Checking destination " + slotLabel(slot) + "...");
}

void NativeRytm::requestCancel()
{
    cancelRequested.store(true);
    wake.signal();
}

void NativeRytm::run()
{
    while (!threadShouldExit())
    {
        std::optional<Job> taken;
        {
            const juce::ScopedLock scoped(lock);
            taken = std::move(job);
            job.reset();
            active = pace;
            // Without a job the thread ends; the next job starts another.
            if (!taken.has_value())
            {
                workerTakesJobs = false;
                return;
            }
        }

        auto finished = runJob(*taken);
        {
            const juce::ScopedLock scoped(lock);
            statusText = finished.message;
            result = std::move(finished);
        }
        triggerAsyncUpdate();
    }
    const juce::ScopedLock scoped(lock);
    workerTakesJobs = false;
}

NativeRytm::Result NativeRytm::runJob(const Job& task)
{
    Result outcome;
    outcome.slot = task.slot;
    const auto label = slotLabel(task.slot);
    try
    {
        auto current = requestPattern(task.slot, task.device, task.timingOnly);
        if (task.kind == 0)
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
                if (expected.header[9] != task.slot || expected.raw != current.raw)
                    fail("Rytm changed since Read. Read again before writing; your local draft is kept.");
                target = task.replacement.empty() ? current : NativePattern::decode(task.replacement);
                target.applyDraft(task.draft);
            }

            if (transportIsRunning())
                fail("Live started playing; pattern write canceled.");
            const auto& folder = *backupFolder;
            if (!folder.createDirectory().wasOk() || !folder.isDirectory())
                fail("Cannot create pattern backup folder; write canceled");
            const auto backup = folder.getChildFile(label + "-" + juce::Uuid().toString() + ".syx");
            const auto backupBytes = current.encode(-1);
            if (!backup.replaceWithData(backupBytes.data(), backupBytes.size()))
                fail("Cannot save destination backup; write canceled");
            if (transportIsRunning())
                fail("Live started playing; write canceled before sending");

            setStatus("Writing " + label + "...");
            target.header[5] = static_cast<uint8_t>(task.device);
            output->sendNow(sysexMessage(target.encode(task.slot)));
            outcome.sent = true;

            // Only a wake-up during this wait ends it early; one left over from the exchange
            // just finished must not cut the device's time to store the pattern.
            wake.reset();
            if (!threadShouldExit())
                wake.wait(active.verifyDelayMs);

            setStatus("Verifying " + label + "...");
            current = requestPattern(task.slot, task.device, false);
            if (current.raw != target.raw)
                fail("Write sent but read-back differs. Backup saved; read the hardware before retrying.");
            outcome.message = "Wrote and verified " + label + "; destination backed up";
        }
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
    const auto canceled = [this, timing] { return timing && (cancelRequested.load() || transportIsRunning()); };

    while (!threadShouldExit() && nowMs() < nextRequestMs && !canceled())
        wake.wait(active.pollMs);
    if (threadShouldExit() || canceled())
        fail("Pattern timing read canceled");

    {
        const juce::ScopedLock scoped(lock);
        replies.clear();
        expectedSlot = slot;
        expectedDevice = device;
    }
    output->sendNow(sysexMessage(NativePattern::request(slot, device)));

    const auto finishExchange = [this]
    {
        {
            const juce::ScopedLock scoped(lock);
            expectedSlot = -1;
            expectedDevice = -1;
            replies.clear();
        }
        nextRequestMs = nowMs() + active.requestSpacingMs;
    };

    const double start = nowMs();
    int ignored = 0;
    while (!threadShouldExit() && nowMs() - start < active.replyTimeoutMs)
    {
        std::optional<std::vector<uint8_t>> reply;
        {
            const juce::ScopedLock scoped(lock);
            if (!replies.empty())
            {
                reply = std::move(replies.front());
                replies.pop_front();
            }
        }
        if (!reply.has_value())
        {
            wake.wait(active.pollMs);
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
        ++ignored;
    }

    finishExchange();
    if (threadShouldExit())
        fail("Pattern timing read canceled");
    fail("No valid pattern reply for " + slotLabel(slot) + " (ignored " + juce::String(ignored) +
         "). Check Rytm input/output ports and SysEx device ID.");
}

void NativeRytm::handleIncomingMidiMessage(const juce::MidiMessage& message)
{
    if (!busyFlag.load() || !message.isSysEx())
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
            matched = true;
            if (replies.size() < maxQueuedReplies)
                replies.emplace_back(data, data + size);
        }
    }
    if (matched)
        wake.signal();
}

void NativeRytm::handleAsyncUpdate()
{
    std::optional<Result> delivered;
    {
        const juce::ScopedLock scoped(lock);
        delivered = std::move(result);
        result.reset();
    }
    struct ClearBusy
    {
        std::atomic<bool>& flag;
        ~ClearBusy() { flag.store(false); }
    } clearBusy{busyFlag};
    if (delivered.has_value() && onResult)
        onResult(std::move(*delivered));
}

} // namespace kestrova::tamberlin
