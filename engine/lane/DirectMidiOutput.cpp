#include "engine/lane/DirectMidiOutput.h"

#include "platform/MidiPorts.h"
#include "platform/ThreadTiming.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace kestrova::tamberlin
{

namespace
{
const juce::String virtualPrefix = "virtual:";

// A timed sleep here ends some 50 to 100 µs after its deadline even with a fine timer slack. The
// output thread wakes this long before a due time and spins until it comes, so that messages
// leave within microseconds of it; the cost is at most this much CPU time per due time.
constexpr double finalApproachMs = 0.1;

bool validAudition(const PatternAudition& request)
{
    return request.channel >= 1 && request.channel <= 16 && request.program >= 0 && request.program <= 127 &&
           request.bars >= 1 && request.bars <= 8 && std::isfinite(request.tempo) && request.tempo >= 20.0 &&
           request.tempo <= 400.0 && std::isfinite(request.barLength) && request.barLength > 0.0 &&
           request.barLength <= 64.0 && std::isfinite(request.lead) && request.lead >= 0.0 && request.lead <= 8.0;
}
} // namespace

DirectMidiOutput::DirectMidiOutput(Opener openerIn, const MillisecondClock& clockToUse)
    : juce::Thread("Quillmarch MIDI output"), clock(clockToUse), opener(std::move(openerIn))
{
}

DirectMidiOutput::~DirectMidiOutput()
{
    cancelPendingUpdate();
    signalThreadToEnd();
    stopThread(-1);

    const juce::ScopedLock hold(lock);
    // Requests the thread had no time to serve still belong to the open port.
    serveStopNoteRequest();
    serveStopRequest();
    if (sender && transportRunning)
        send(juce::MidiMessage::midiStop());
    transportRunning = false;
    if (sender && stopNoteChannel > 0)
        sendStopNotePulse(stopNoteChannel, stopNote);
    stopNoteChannel = 0;
    sender = nullptr;
    opener = nullptr;
}

void DirectMidiOutput::signalThreadToEnd() noexcept
{
    // The thread sleeps on the wake signal, not on juce::Thread's own event.
    signalThreadShouldExit();
    wakeSignal.notify();
}

void DirectMidiOutput::joinThread()
{
    // The message thread starts and ends the thread; waiting elsewhere could end one it has just
    // started.
    if (threadShouldExit() && juce::MessageManager::existsAndIsCurrentThread())
        stopThread(-1);
}

void DirectMidiOutput::holdThread() noexcept
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        threadHeld = true;
}

void DirectMidiOutput::releaseThread() noexcept
{
    if (!threadHeld || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    threadHeld = false;
    // Only the message thread opens and closes the port, so nothing opens one after this look.
    bool open = false;
    {
        const juce::ScopedLock hold(lock);
        open = sender != nullptr;
    }
    if (!open)
        signalThreadToEnd();
}

bool DirectMidiOutput::startOutputThread()
{
    if (isThreadRunning() && !threadShouldExit())
        return true;
    stopThread(-1);
    return startThread(juce::Thread::Priority::high);
}

void DirectMidiOutput::selectPort(const juce::String& id)
{
    {
        const juce::ScopedLock hold(lock);
        portId = id;
        hasPort.store(id.isNotEmpty(), std::memory_order_release);
        portGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

int DirectMidiOutput::status() const noexcept
{
    if (!hasPort.load(std::memory_order_acquire))
        return unselected;
    const int generation = portGeneration.load(std::memory_order_acquire);
    if (generation == readyGeneration.load(std::memory_order_acquire))
        return ready;
    if (generation == failedGeneration.load(std::memory_order_acquire))
        return unavailable;
    return connecting;
}

juce::String DirectMidiOutput::statusName(int value)
{
    switch (value)
    {
    case unselected:
        return "unselected";
    case connecting:
        return "connecting";
    case ready:
        return "ready";
    case unavailable:
        return "unavailable";
    default:
        return {};
    }
}

bool DirectMidiOutput::portReady() const noexcept
{
    return hasPort.load(std::memory_order_acquire) &&
           portGeneration.load(std::memory_order_acquire) == readyGeneration.load(std::memory_order_acquire);
}

int DirectMidiOutput::push(const uint8_t* bytes, int length, double dueMs) noexcept
{
    if (length < 1 || length > 3 || !std::isfinite(dueMs) || !hasPort.load(std::memory_order_acquire))
        return notReady;
    // One reading of the generation both admits the message and stamps it: a port re-selected
    // in between makes the record stale instead of sending it on the new port.
    const int generation = portGeneration.load(std::memory_order_acquire);
    if (generation != readyGeneration.load(std::memory_order_acquire))
        return notReady;

    const uint32_t write = writeIndex.load(std::memory_order_relaxed);
    const uint32_t next = (write + 1) % queueSize;
    if (next == readIndex.load(std::memory_order_acquire))
        return queueFull;

    auto& slot = (*queue)[write];
    slot.bytes = {};
    std::copy(bytes, bytes + length, slot.bytes.begin());
    slot.length = length;
    slot.dueMs = dueMs;
    slot.epoch = epoch.load(std::memory_order_acquire);
    slot.generation = generation;
    writeIndex.store(next, std::memory_order_release);
    // Also when the ring held messages before: the thread may have just emptied it and be about
    // to sleep without a deadline.
    wakeSignal.notify();
    return queued;
}

int DirectMidiOutput::enqueue(const Cue& cue, double dueMs) noexcept
{
    if (cue.channel < 1 || cue.channel > 16 || cue.program < 0 || cue.program > 127)
        return notReady;
    const uint8_t bytes[] = {static_cast<uint8_t>(0xc0 | (cue.channel - 1)), static_cast<uint8_t>(cue.program)};
    return push(bytes, 2, dueMs);
}

int DirectMidiOutput::enqueueMessage(const juce::MidiMessage& message, double dueMs) noexcept
{
    return push(message.getRawData(), message.getRawDataSize(), dueMs);
}

void DirectMidiOutput::cancel() noexcept
{
    epoch.fetch_add(1, std::memory_order_acq_rel);
    // The thread may sleep until a dropped message would have been due.
    wakeSignal.notify();
}

void DirectMidiOutput::stopTransport() noexcept
{
    if (auditionActive.load(std::memory_order_acquire))
        auditionCommand.store(1, std::memory_order_release);
    epoch.fetch_add(1, std::memory_order_acq_rel);
    stopRequest.store(true, std::memory_order_release);
    wakeSignal.notify();
}

void DirectMidiOutput::requestStopNote(int channel, int note) noexcept
{
    if (channel >= 1 && channel <= 16 && note >= 0 && note <= 127)
        stopNoteRequest.store(note | channel << 8, std::memory_order_release);
    epoch.fetch_add(1, std::memory_order_acq_rel);
    wakeSignal.notify();
}

void DirectMidiOutput::setHostPlaying(bool hostIsPlaying, bool stopWhenHandedOver) noexcept
{
    stopOnHandoff.store(stopWhenHandedOver, std::memory_order_release);
    hostPlaying.store(hostIsPlaying, std::memory_order_release);
    if (hostIsPlaying && auditionActive.load(std::memory_order_acquire))
    {
        auditionCommand.store(2, std::memory_order_release);
        wakeSignal.notify();
    }
}

void DirectMidiOutput::stopAudition() noexcept
{
    if (auditionActive.load(std::memory_order_acquire))
    {
        auditionCommand.store(1, std::memory_order_release);
        wakeSignal.notify();
    }
}

bool DirectMidiOutput::audition(const PatternAudition& request)
{
    if (!validAudition(request))
        return false;
    const juce::ScopedLock hold(lock);
    if (!portReady() || !sender || hostPlaying.load(std::memory_order_acquire) ||
        auditionActive.load(std::memory_order_acquire))
        return false;
    epoch.fetch_add(1, std::memory_order_acq_rel);
    currentAudition = request;
    auditionTick = -1;
    auditionCommand.store(0, std::memory_order_release);
    auditionLate.store(false, std::memory_order_release);
    auditionActive.store(true, std::memory_order_release);
    wakeSignal.notify();
    return true;
}

DirectMidiOutput::Sender DirectMidiOutput::openPort(const juce::String& id)
{
    std::unique_ptr<MidiOutputPort> port = id.startsWith(virtualPrefix)
                                               ? MidiPorts::createVirtualOutput(id.substring(virtualPrefix.length()))
                                               : MidiPorts::openOutput(id);
    if (port == nullptr)
        return {};
    std::shared_ptr<MidiOutputPort> shared = std::move(port);
    return [shared](const juce::MidiMessage& message) { shared->sendNow(message); };
}

void DirectMidiOutput::handleAsyncUpdate()
{
    int generation = 0;
    {
        const juce::ScopedLock hold(lock);
        generation = portGeneration.load(std::memory_order_acquire);

        // Leave the instrument on the old port stopped: requests not yet served, the Start that
        // went out, the Roland run note that is owed.
        serveStopNoteRequest();
        serveStopRequest();
        if (sender && transportRunning)
            send(juce::MidiMessage::midiStop());
        endAudition();
        if (sender && stopNoteChannel > 0)
            sendStopNotePulse(stopNoteChannel, stopNote);
        stopNoteChannel = 0;
        sender = nullptr;

        if (portId.isNotEmpty() && opener)
        {
            try
            {
                sender = opener(portId);
            }
            catch (...)
            {
                sender = nullptr;
            }
        }
    }

    // The ring exists before the port is ready: the audio thread queues only on a ready port.
    if (sender != nullptr && queue == nullptr)
        queue = std::make_unique<std::array<QueuedMessage, queueSize>>();
    // Without a port the thread has nothing to do; it ends after what the old port was owed went
    // out above, unless a hold keeps it for a port opened again soon.
    const bool running = sender != nullptr && startOutputThread();
    if (!running && !threadHeld)
        signalThreadToEnd();

    const juce::ScopedLock hold(lock);
    if (running)
    {
        readyGeneration.store(generation, std::memory_order_release);
        failedGeneration.store(0, std::memory_order_release);
    }
    else
    {
        sender = nullptr;
        readyGeneration.store(0, std::memory_order_release);
        failedGeneration.store(portId.isNotEmpty() ? generation : 0, std::memory_order_release);
    }
    wakeSignal.notify();
}

void DirectMidiOutput::run()
{
    keepTimedWaitsPrecise();
    while (!threadShouldExit())
    {
        std::optional<double> auditionDue;
        if (auditionActive.load(std::memory_order_acquire))
        {
            const juce::ScopedLock hold(lock);
            auditionDue = serviceAudition();
        }
        if (stopNoteRequest.load(std::memory_order_acquire) != 0)
        {
            const juce::ScopedLock hold(lock);
            serveStopNoteRequest();
        }
        if (stopRequest.load(std::memory_order_acquire))
        {
            const juce::ScopedLock hold(lock);
            serveStopRequest();
        }

        double deadline = auditionDue.value_or(std::numeric_limits<double>::infinity());
        const uint32_t read = readIndex.load(std::memory_order_relaxed);
        if (read != writeIndex.load(std::memory_order_acquire))
        {
            const QueuedMessage record = (*queue)[read];
            if (record.generation != portGeneration.load(std::memory_order_acquire) ||
                record.epoch != epoch.load(std::memory_order_acquire))
            {
                canceledCount.fetch_add(1, std::memory_order_relaxed);
                readIndex.store((read + 1) % queueSize, std::memory_order_release);
                continue;
            }
            if (clock.now() >= record.dueMs)
            {
                {
                    const juce::ScopedLock hold(lock);
                    dispatch(record);
                }
                readIndex.store((read + 1) % queueSize, std::memory_order_release);
                continue;
            }
            deadline = std::min(deadline, record.dueMs);
        }

        // Sleep until shortly before the head or the next audition tick is due, or until a
        // request, a port change or the destructor wakes the thread; with nothing due only a
        // wake-up ends the sleep. The last stretch before a due time is spun through on the CPU:
        // giving the CPU away there (a yield) can lose it for a scheduler slice on a busy machine.
        const double remaining = deadline - clock.now();
        if (remaining > finalApproachMs)
        {
            wakeSignal.wait(remaining - finalApproachMs);
            wakeups.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void DirectMidiOutput::dispatch(const QueuedMessage& record)
{
    const int generation = portGeneration.load(std::memory_order_acquire);
    const bool current = sender && record.generation == generation &&
                         record.generation == readyGeneration.load(std::memory_order_acquire) &&
                         record.epoch == epoch.load(std::memory_order_acquire);
    if (!current)
    {
        canceledCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }

    handOverIfHostPlays();
    const juce::MidiMessage message(record.bytes.data(), record.length);
    send(message);

    if (message.isNoteOn())
    {
        const int note = message.getNoteNumber();
        if (portId.startsWith(virtualPrefix) && (note == 32 || note == 73))
        {
            stopNoteChannel = message.getChannel();
            stopNote = note == 32 ? 33 : 75;
        }
        else if (note == 33 || note == 75)
        {
            stopNoteChannel = 0;
        }
    }
    else if (message.isMidiStart())
    {
        transportRunning = true;
    }
    else if (message.isMidiStop())
    {
        transportRunning = false;
    }
    else if (message.isProgramChange())
    {
        lastProgram.store(message.getChannel() << 7 | message.getProgramChangeNumber(), std::memory_order_relaxed);
        dispatchedCount.fetch_add(1, std::memory_order_relaxed);
    }
}

void DirectMidiOutput::send(const juce::MidiMessage& message)
{
    if (sender)
        sender(message);
}

void DirectMidiOutput::sendStopNotePulse(int channel, int note)
{
    send(juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(100)));
    send(juce::MidiMessage::noteOff(channel, note, static_cast<juce::uint8>(0)));
}

void DirectMidiOutput::serveStopNoteRequest()
{
    const int word = stopNoteRequest.exchange(0, std::memory_order_acq_rel);
    if (word == 0)
        return;
    if (sender)
        sendStopNotePulse(word >> 8, word & 127);
    stopNoteChannel = 0;
}

void DirectMidiOutput::serveStopRequest()
{
    if (!stopRequest.exchange(false, std::memory_order_acq_rel))
        return;
    if (sender && transportRunning)
        send(juce::MidiMessage::midiStop());
    transportRunning = false;
}

void DirectMidiOutput::endAudition()
{
    transportRunning = false;
    currentAudition.reset();
    auditionActive.store(false, std::memory_order_release);
    auditionCommand.store(0, std::memory_order_release);
}

void DirectMidiOutput::handOverIfHostPlays()
{
    if (!currentAudition.has_value() || !hostPlaying.load(std::memory_order_acquire))
        return;
    if (sender && transportRunning && stopOnHandoff.load(std::memory_order_acquire))
        send(juce::MidiMessage::midiStop());
    transportRunning = false;
    endAudition();
}

std::optional<double> DirectMidiOutput::serviceAudition()
{
    handOverIfHostPlays();
    if (!currentAudition.has_value())
    {
        auditionActive.store(false, std::memory_order_release);
        return std::nullopt;
    }

    const int command = auditionCommand.exchange(0, std::memory_order_acq_rel);
    const bool playing = hostPlaying.load(std::memory_order_acquire);
    if (command != 0 || playing)
    {
        if (command == 1 && !playing && sender && transportRunning)
            send(juce::MidiMessage::midiStop());
        transportRunning = false;
        endAudition();
        return std::nullopt;
    }
    if (!sender)
        return std::nullopt;

    const auto& request = *currentAudition;
    const double now = clock.now();
    if (auditionTick < 0)
    {
        send(juce::MidiMessage::midiStop());
        transportRunning = false;
        send(juce::MidiMessage::programChange(request.channel, request.program));
        auditionStartMs = now;
        auditionTick = 0;
    }

    const double interval = 60000.0 / (request.tempo * 24.0);
    const double due = auditionStartMs + auditionTick * interval;
    if (now < due)
        return due;
    if (now - due > std::max(4.0 * interval, 100.0))
    {
        if (transportRunning)
            send(juce::MidiMessage::midiStop());
        transportRunning = false;
        endAudition();
        auditionLate.store(true, std::memory_order_release);
        return std::nullopt;
    }

    // A lead that is a whole number of ticks must not gain one from rounding error.
    const int startTick = std::max(static_cast<int>(std::ceil(request.lead * 24.0 - 1.0e-9)), 8);
    const int lastTick = startTick + static_cast<int>(std::round(request.barLength * request.bars * 24.0));
    if (auditionTick < lastTick)
    {
        if (auditionTick == startTick)
        {
            send(juce::MidiMessage::midiStart());
            transportRunning = true;
        }
        send(juce::MidiMessage::midiClock());
        ++auditionTick;
        return auditionStartMs + auditionTick * interval;
    }
    send(juce::MidiMessage::midiStop());
    transportRunning = false;
    endAudition();
    return std::nullopt;
}

} // namespace kestrova::tamberlin
