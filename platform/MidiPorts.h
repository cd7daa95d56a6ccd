#pragma once

// The MIDI port layer: every class of the system that lists, opens or creates a MIDI port does
// it through here. One backend is selected for the whole process: the system's MIDI (through
// JUCE) by default, or another backend handed to useBackend (the tests' in-process one).

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kestrova::tamberlin
{

struct MidiPortInfo
{
    juce::String id;   // the identifier a port is opened by
    juce::String name; // what the user sees

    bool operator==(const MidiPortInfo&) const = default;
};

// An open output. Sends each message at once; safe to call from any thread.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void sendNow(const juce::MidiMessage& message) = 0;
    virtual MidiPortInfo info() const = 0;
};

// Called on the backend's MIDI thread with each complete message that arrives (a whole SysEx
// message is one call). The message's timestamp is the arrival time in seconds on the
// high-resolution millisecond counter (juce::Time::getMillisecondCounterHiRes() / 1000).
using MidiInputHandler = std::function<void(const juce::MidiMessage&)>;

// An open input. Nothing is delivered before start() or after stop(); once stop() or the
// destructor returns, no callback is running any more (unless it was called from that callback).
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual MidiPortInfo info() const = 0;
};

class MidiBackend
{
public:
    virtual ~MidiBackend() = default;

    virtual std::vector<MidiPortInfo> outputs() = 0;
    virtual std::vector<MidiPortInfo> inputs() = 0;

    // Null when the id names no output (or input) or the port cannot be opened.
    virtual std::unique_ptr<MidiOutputPort> openOutput(const juce::String& id) = 0;
    virtual std::unique_ptr<MidiInputPort> openInput(const juce::String& id, MidiInputHandler callback) = 0;

    // A new MIDI source of this name that other programs can read; it lives as long as the
    // returned port. Null when the platform cannot create one or the name is empty.
    virtual std::unique_ptr<MidiOutputPort> createVirtualOutput(const juce::String& name) = 0;

    // Whether the listed input and the listed output are two ports of one physical device.
    virtual bool sameDevice(const juce::String& inputId, const juce::String& outputId) = 0;

    // One line on what this backend can do here, for logs and the support report.
    virtual juce::String status() = 0;
};

// The process-wide selection and the calls every port user makes. Thread-safe.
struct MidiPorts
{
    static MidiBackend& backend();

    static std::vector<MidiPortInfo> outputs() { return backend().outputs(); }
    static std::vector<MidiPortInfo> inputs() { return backend().inputs(); }
    static std::unique_ptr<MidiOutputPort> openOutput(const juce::String& id) { return backend().openOutput(id); }
    static std::unique_ptr<MidiInputPort> openInput(const juce::String& id, MidiInputHandler callback)
    {
        return backend().openInput(id, std::move(callback));
    }
    static std::unique_ptr<MidiOutputPort> createVirtualOutput(const juce::String& name)
    {
        return backend().createVirtualOutput(name);
    }
    static bool sameDevice(const juce::String& inputId, const juce::String& outputId)
    {
        return backend().sameDevice(inputId, outputId);
    }
    static juce::String status() { return backend().status(); }

    // The system's MIDI through JUCE; the default.
    static MidiBackend& systemBackend();
    static void useSystemBackend();

    // Selects another backend for the whole process. It must live until the process ends: ports
    // opened before a selection keep talking to the backend that opened them.
    static void useBackend(MidiBackend& backend);
};

} // namespace kestrova::tamberlin
