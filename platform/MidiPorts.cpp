#include "platform/MidiPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

#if JUCE_MAC
#include <CoreMIDI/CoreMIDI.h>
#endif

namespace kestrova::tamberlin
{

namespace
{
std::vector<MidiPortInfo> toPortInfos(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    std::vector<MidiPortInfo> result;
    result.reserve(static_cast<std::size_t>(devices.size()));
    for (const auto& device : devices)
        result.push_back({device.identifier, device.name});
    return result;
}

bool listed(const std::vector<MidiPortInfo>& ports, const juce::String& id)
{
    for (const auto& port : ports)
        if (port.id == id)
            return true;
    return false;
}

class SystemOutputPort final : public MidiOutputPort
{
public:
    explicit SystemOutputPort(std::unique_ptr<juce::MidiOutput> outputIn) : output(std::move(outputIn)) {}

    void sendNow(const juce::MidiMessage& message) override { output->sendMessageNow(message); }
    MidiPortInfo info() const override { return {output->getIdentifier(), output->getName()}; }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class SystemInputPort final : public MidiInputPort, private juce::MidiInputCallback
{
public:
    explicit SystemInputPort(MidiInputHandler callbackIn) : callback(std::move(callbackIn)) {}

    ~SystemInputPort() override
    {
        if (input != nullptr)
            input->stop();
        input.reset();
    }

    bool open(const juce::String& id)
    {
        input = juce::MidiInput::openDevice(id, this);
        return input != nullptr;
    }

    void start() override { input->start(); }
    void stop() override { input->stop(); }
    MidiPortInfo info() const override { return {input->getIdentifier(), input->getName()}; }

private:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        if (callback)
            callback(message);
    }

    MidiInputHandler callback;
    std::unique_ptr<juce::MidiInput> input;
};

#if JUCE_MAC
// The CoreMIDI endpoint whose unique id is the text of the identifier after its last blank;
// the last match in index order wins, 0 when none matches.
MIDIEndpointRef findEndpoint(const juce::String& identifier, bool source)
{
    const auto key = identifier.containsChar(' ') ? identifier.fromLastOccurrenceOf(" ", false, false) : identifier;
    const auto count = source ? MIDIGetNumberOfSources() : MIDIGetNumberOfDestinations();
    MIDIEndpointRef found = 0;
    for (ItemCount index = 0; index < count; ++index)
    {
        const auto endpoint = source ? MIDIGetSource(index) : MIDIGetDestination(index);
        SInt32 uniqueId = 0;
        if (endpoint != 0 && MIDIObjectGetIntegerProperty(endpoint, kMIDIPropertyUniqueID, &uniqueId) == noErr &&
            juce::String(uniqueId) == key)
            found = endpoint;
    }
    return found;
}

MIDIDeviceRef deviceOf(MIDIEndpointRef endpoint)
{
    MIDIEntityRef entity = 0;
    if (endpoint == 0 || MIDIEndpointGetEntity(endpoint, &entity) != noErr || entity == 0)
        return 0;
    MIDIDeviceRef device = 0;
    if (MIDIEntityGetDevice(entity, &device) != noErr)
        return 0;
    return device;
}
#endif

// The system's MIDI through JUCE: CoreMIDI on macOS, the ALSA sequencer on Linux.
class SystemMidiBackend final : public MidiBackend
{
public:
    std::vector<MidiPortInfo> outputs() override { return toPortInfos(juce::MidiOutput::getAvailableDevices()); }
    std::vector<MidiPortInfo> inputs() override { return toPortInfos(juce::MidiInput::getAvailableDevices()); }

    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& id) override
    {
        if (id.isEmpty())
            return nullptr;
        auto output = juce::MidiOutput::openDevice(id);
        if (output == nullptr)
            return nullptr;
        return std::make_unique<SystemOutputPort>(std::move(output));
    }

    std::unique_ptr<MidiInputPort> openInput(const juce::String& id, MidiInputHandler callback) override
    {
        if (id.isEmpty())
            return nullptr;
        auto port = std::make_unique<SystemInputPort>(std::move(callback));
        if (!port->open(id))
            return nullptr;
        return port;
    }

    std::unique_ptr<MidiOutputPort> createVirtualOutput(const juce::String& name) override
    {
        if (name.isEmpty() || !canCreatePorts())
            return nullptr;
        auto output = juce::MidiOutput::createNewDevice(name);
        if (output == nullptr)
            return nullptr;
        return std::make_unique<SystemOutputPort>(std::move(output));
    }

    bool sameDevice(const juce::String& inputId, const juce::String& outputId) override
    {
        if (!listed(inputs(), inputId) || !listed(outputs(), outputId))
            return false;
#if JUCE_MAC
        const auto inputDevice = deviceOf(findEndpoint(inputId, true));
        return inputDevice != 0 && inputDevice == deviceOf(findEndpoint(outputId, false));
#elif JUCE_LINUX || JUCE_BSD
        // ALSA sequencer identifiers are "client-port"; one client is one device.
        const auto client = [](const juce::String& id) { return id.upToFirstOccurrenceOf("-", false, false); };
        return inputId.containsChar('-') && outputId.containsChar('-') && client(inputId) == client(outputId);
#else
        // No platform call here tells which device a port belongs to.
        return false;
#endif
    }

    // JUCE's ALSA client gives a port it could not create the index -1 and loses it, so nothing
    // is created where the machine has no sequencer.
    static bool canCreatePorts()
    {
#if JUCE_LINUX || JUCE_BSD
        return juce::File("/dev/snd/seq").exists();
#else
        return true;
#endif
    }

    juce::String status() override
    {
#if JUCE_MAC
        const juce::String system = "System MIDI (CoreMIDI)";
#elif JUCE_LINUX || JUCE_BSD
        const juce::String system = "System MIDI (ALSA)";
        if (!canCreatePorts())
            return system + ": this machine has no ALSA sequencer, so no MIDI port can be listed, opened or created";
#else
        const juce::String system = "System MIDI";
#endif
        const auto inputCount = static_cast<int>(inputs().size());
        const auto outputCount = static_cast<int>(outputs().size());
        return system + ": " + juce::String(inputCount) + (inputCount == 1 ? " input, " : " inputs, ") +
               juce::String(outputCount) + (outputCount == 1 ? " output" : " outputs");
    }
};

std::atomic<MidiBackend*>& selected()
{
    static std::atomic<MidiBackend*> backend{&MidiPorts::systemBackend()};
    return backend;
}
} // namespace

// Both backends live until the process ends (or the plug-in's library is unloaded), so a port
// may outlive any selection. The system's holds no state and ports keep none of it, so it is a
// static object that goes with the library rather than memory no one frees.
MidiBackend& MidiPorts::systemBackend()
{
    static SystemMidiBackend backend;
    return backend;
}

MidiBackend& MidiPorts::backend()
{
    return *selected().load(std::memory_order_acquire);
}

void MidiPorts::useSystemBackend()
{
    selected().store(&systemBackend(), std::memory_order_release);
}

void MidiPorts::useBackend(MidiBackend& backend)
{
    selected().store(&backend, std::memory_order_release);
}

} // namespace kestrova::tamberlin
