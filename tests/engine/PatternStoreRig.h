#pragma once

// Test helpers for a lane's pattern store: Rytm patterns and results, the lane editor's discovery
// step, a small Rytm that answers pattern requests and takes writes on the in-process MIDI
// backend, and a listener that counts the host notifications of a master.

#include "engine/PluginProcessor.h"
#include "platform/InProcessMidi.h"
#include "tests/transfer/RytmFixtures.h"
#include "transfer/NativePattern.h"
#include "transfer/NativeRytm.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrova::tamberlin::test
{

// A stored pattern of a slot with random untouched bytes: one empty bar, or with trigs on drum
// track 1 (step 1), an accent on drum track 12 (step 5) and drum track 1 of 32 steps.
inline NativePattern rytmPattern(int slot, std::uint32_t seed, bool withTrigs, int device = 0)
{
    auto pattern = patternWith(randomImage(seed), NativePattern::storedPatternDump, static_cast<std::uint8_t>(device),
                               static_cast<std::uint8_t>(slot))
                       .oneBarRest();
    if (withTrigs)
    {
        pattern.setFlags(0, 0, NativePattern::trigOn);
        pattern.setFlags(11, 4, NativePattern::trigOn | NativePattern::accent);
        trackByte(pattern, 0, NativePattern::Offset::length) = 32;
    }
    return pattern;
}

inline std::vector<std::uint8_t> dumpOf(const NativePattern& pattern)
{
    return pattern.encode(-1);
}

inline NativeRytm::Result rytmResult(bool ok, bool sent, int slot, std::vector<std::uint8_t> syx = {},
                                     juce::String message = {})
{
    NativeRytm::Result result;
    result.ok = ok;
    result.sent = sent;
    result.slot = slot;
    result.message = std::move(message);
    result.syx = std::move(syx);
    return result;
}

// The part of the editor's discovery step before the read is queued: takes the first queued slot
// and marks its reply awaited.
inline int takeDiscoverySlot(Processor& lane)
{
    const int slot = lane.discoveryQueue.front();
    lane.discoveryQueue.pop_front();
    if (slot != lane.discoverySlot)
        lane.discoveryRetries = 0;
    lane.discoveryAwaitingReply = true;
    lane.discoverySlot = slot;
    lane.discoveryLaneRevision = lane.laneRevision.load();
    return slot;
}

// The lane editor's 12 Hz discovery step for its lane, as the editor's timer runs it.
inline void stepDiscovery(Processor& lane)
{
    if (lane.hardwarePort.auditionActive.load())
        return;
    if (lane.hostPosition.load() >= 0.0 && lane.discoveryActive)
    {
        lane.cancelDiscovery();
        return;
    }
    if (!lane.discoveryActive || lane.rytmTransfer.busy() || lane.discoveryAwaitingReply || lane.discoveryQueue.empty())
        return;
    const int slot = takeDiscoverySlot(lane);
    if (lane.rytmTransfer.read(slot, lane.discoveryDevice, true))
    {
        lane.discoveryStatus = "Reading pattern library " + juce::String(lane.discoveryDone + 1) + "/" +
                               juce::String(lane.discoveryTotal) + " - " + NativeRytm::slotLabel(slot) + " (read only)";
    }
    else
    {
        lane.discoveryAwaitingReply = false;
        lane.discoveryQueue.clear();
        lane.discoveryActive = false;
        lane.discoveryStatus = lane.rytmTransfer.status();
    }
}

// Runs the message loop until done() holds; false when it did not within the time.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}

// The lane editor's timer stepping a discovery until the run is over.
inline bool runDiscovery(Processor& lane, int timeoutMs = 10000)
{
    return pumpUntil(
        [&lane]
        {
            stepDiscovery(lane);
            return !lane.discoveryActive && !lane.discoveryAwaitingReply;
        },
        timeoutMs);
}

// Short waits for the worker, so tests run in milliseconds.
inline NativeRytm::Timing quickTiming(double replyTimeoutMs = 300.0)
{
    NativeRytm::Timing timing;
    timing.requestSpacingMs = 1.0;
    timing.replyTimeoutMs = replyTimeoutMs;
    timing.verifyDelayMs = 5;
    timing.pollMs = 1;
    return timing;
}

// A Rytm on the in-process backend: it listens on its input port (the plug-in's output) and
// answers a stored-pattern request with the dump of that slot on its output port, and keeps a
// pattern dump sent to it in its memory. Requests can be held back and answered later, or
// dropped. A slot it holds no pattern for gets no answer.
class RytmResponder
{
public:
    RytmResponder(InProcessMidi& backend, juce::String pluginInput, juce::String pluginOutput, int deviceId = 0)
        : midi(backend), replyPort(std::move(pluginInput)), device(deviceId)
    {
        attachment = midi.attach(pluginOutput, [this](const juce::MidiMessage& message) { heard(message); });
    }

    ~RytmResponder() { attachment.detach(); }

    void store(int slot, const NativePattern& pattern)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        memory[slot] = pattern;
    }

    std::optional<NativePattern> stored(int slot) const
    {
        const std::lock_guard<std::mutex> guard(mutex);
        if (const auto found = memory.find(slot); found != memory.end())
            return found->second;
        return std::nullopt;
    }

    void holdRequests(bool on)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        holding = on;
    }

    // Answers the requests held so far.
    void release()
    {
        std::vector<int> slots;
        {
            const std::lock_guard<std::mutex> guard(mutex);
            slots.swap(held);
        }
        for (const int slot : slots)
            answer(slot);
    }

    // Leaves the next count requests for the slot unanswered.
    void dropRequests(int slot, int count)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        drops[slot] = count;
    }

    int requestCount() const { return requests.load(); }
    int heldCount() const
    {
        const std::lock_guard<std::mutex> guard(mutex);
        return static_cast<int>(held.size());
    }

private:
    void heard(const juce::MidiMessage& message)
    {
        if (!message.isSysEx())
            return;
        const auto* data = message.getRawData();
        const int size = message.getRawDataSize();
        if (size < 15 || data[1] != 0x00 || data[2] != 0x20 || data[3] != 0x3C || data[4] != 0x07 || data[5] != device)
            return;
        if (data[6] == NativePattern::storedPatternRequest)
        {
            ++requests;
            const int slot = data[9];
            {
                const std::lock_guard<std::mutex> guard(mutex);
                if (auto& left = drops[slot]; left > 0)
                {
                    --left;
                    return;
                }
                if (holding)
                {
                    held.push_back(slot);
                    return;
                }
            }
            answer(slot);
        }
        else if (data[6] == NativePattern::storedPatternDump)
        {
            const std::vector<std::uint8_t> bytes(data, data + size);
            auto pattern = NativePattern::decode(bytes);
            const std::lock_guard<std::mutex> guard(mutex);
            memory[pattern.header[9]] = std::move(pattern);
        }
    }

    void answer(int slot)
    {
        std::vector<std::uint8_t> dump;
        {
            const std::lock_guard<std::mutex> guard(mutex);
            const auto found = memory.find(slot);
            if (found == memory.end())
                return;
            auto pattern = found->second;
            pattern.header[5] = static_cast<std::uint8_t>(device);
            dump = pattern.encode(slot);
        }
        midi.inject(replyPort, dump);
    }

    InProcessMidi& midi;
    juce::String replyPort;
    int device;
    mutable std::mutex mutex;
    std::map<int, NativePattern> memory;
    bool holding = false;
    std::vector<int> held;
    std::map<int, int> drops;
    std::atomic<int> requests{0};
    InProcessMidi::Attachment attachment;
};

// Counts the host notifications that say only that the plug-in's non-parameter state changed.
struct StateChangeCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged && !details.latencyChanged && !details.parameterInfoChanged &&
            !details.programChanged)
            ++count;
    }
    int count = 0;
};

} // namespace kestrova::tamberlin::test
