#pragma once

// A MIDI backend that lives inside the process: hardware ports and device identities are
// declared by whoever sets up the scene, every message sent on every output is recorded with
// its high-resolution time, and bytes pushed into an input are delivered to its open ports on
// a MIDI thread of the backend's own, as a platform's MIDI thread would. Device simulators
// attach to an output to receive what is sent and answer on an input. Test support: it is
// selected through MidiPorts::useBackend and never part of the plug-in.

#include "platform/MidiPorts.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <thread>

namespace kestrova::tamberlin
{

struct RecordedMidi
{
    double timeMs = 0.0; // juce::Time::getMillisecondCounterHiRes() when it was sent
    std::vector<uint8_t> bytes;
    int instance = 0; // which opening of the port sent it, counted from 1

    juce::MidiMessage message() const;
};

class InProcessMidi final : public MidiBackend
{
public:
    using OutputListener = std::function<void(const juce::MidiMessage&)>;

    InProcessMidi();
    ~InProcessMidi() override;

    // Hardware ports. Ports with the same non-empty device text belong to one device. An id may
    // be used once among inputs and once among outputs; a repeated or empty id throws
    // std::runtime_error.
    void addOutput(const juce::String& id, const juce::String& name, const juce::String& device = {});
    void addInput(const juce::String& id, const juce::String& name, const juce::String& device = {});

    // The id under which a virtual output of this name is recorded and attached to.
    static juce::String virtualOutputId(const juce::String& name) { return "virtual:" + name; }

    // What was sent on an output (hardware id, or virtualOutputId(name)), oldest first.
    std::vector<RecordedMidi> sent(const juce::String& outputId) const;
    void clearSent(const juce::String& outputId);
    // Waits until at least count messages are recorded for the output; false on timeout.
    bool waitForSent(const juce::String& outputId, std::size_t count, int timeoutMs);
    // How many opened instances of the output are alive now.
    int openCount(const juce::String& outputId) const;

    // Calls the listener with every message later sent on the output, on the sending thread,
    // right after it is recorded; the port need not exist yet. The listener may inject input
    // but must not send on the same output. Destroying the attachment detaches: once its
    // destructor returns, the listener is not running and is never called again.
    class Attachment
    {
    public:
        Attachment() = default;
        Attachment(Attachment&& other) noexcept;
        Attachment& operator=(Attachment&& other) noexcept;
        ~Attachment();
        void detach();

    private:
        friend class InProcessMidi;
        Attachment(InProcessMidi* owner, juce::String outputId, int key);
        InProcessMidi* owner = nullptr;
        juce::String outputId;
        int key = 0;
    };
    [[nodiscard]] Attachment attach(const juce::String& outputId, OutputListener listener);

    // Queues one message for the input's open, started ports; the backend's MIDI thread
    // delivers queued messages in order. Returns whether a started port of that input existed
    // when it was queued (a device sending into a closed port is not heard).
    bool inject(const juce::String& inputId, const juce::MidiMessage& message);
    bool inject(const juce::String& inputId, std::span<const uint8_t> bytes);
    // Returns once everything injected before the call has been delivered.
    void waitUntilDelivered();

    // Forgets every port, recording and attachment. Ports still open stay valid objects; they
    // send into nothing and receive nothing.
    void reset();

    std::vector<MidiPortInfo> outputs() override;
    std::vector<MidiPortInfo> inputs() override;
    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& id) override;
    std::unique_ptr<MidiInputPort> openInput(const juce::String& id, MidiInputHandler callback) override;
    std::unique_ptr<MidiOutputPort> createVirtualOutput(const juce::String& name) override;
    bool sameDevice(const juce::String& inputId, const juce::String& outputId) override;
    juce::String status() override;

    InProcessMidi(const InProcessMidi&) = delete;
    InProcessMidi& operator=(const InProcessMidi&) = delete;

    struct OutputEndpoint;
    struct InputEndpoint;
    struct InputCore;

private:
    struct Delivery
    {
        std::shared_ptr<InputEndpoint> endpoint;
        juce::MidiMessage message;
    };

    std::shared_ptr<OutputEndpoint> outputEndpoint(const juce::String& id);
    std::shared_ptr<OutputEndpoint> findOutput(const juce::String& id) const;
    std::shared_ptr<InputEndpoint> findInput(const juce::String& id) const;
    void detach(const juce::String& outputId, int key);
    void deliverLoop();

    mutable std::mutex registryMutex; // the tables below
    std::vector<MidiPortInfo> hardwareOutputs, hardwareInputs;
    std::map<juce::String, std::shared_ptr<OutputEndpoint>> outputTable; // hardware and virtual
    std::map<juce::String, std::shared_ptr<InputEndpoint>> inputTable;
    int nextAttachmentKey = 1;

    std::mutex deliveryMutex; // the delivery queue and counters
    std::condition_variable deliveryChanged;
    std::deque<Delivery> pending;
    uint64_t queuedCount = 0, deliveredCount = 0;
    bool quitting = false;
    std::thread deliveryThread;
};

// The process's in-process backend, selected for the whole process; it lives until the process
// ends, so a port may outlive any selection.
InProcessMidi& useInProcessBackend();

// Selects the in-process backend, emptied, for its lifetime; afterwards the previous backend
// is selected again and the in-process one emptied.
class ScopedInProcessMidi
{
public:
    ScopedInProcessMidi();
    ~ScopedInProcessMidi();

    InProcessMidi& midi() const { return inProcess; }
    InProcessMidi* operator->() const { return &inProcess; }

    ScopedInProcessMidi(const ScopedInProcessMidi&) = delete;
    ScopedInProcessMidi& operator=(const ScopedInProcessMidi&) = delete;

private:
    MidiBackend& previous;
    InProcessMidi& inProcess;
};

} // namespace kestrova::tamberlin
