/*
 * Routes MIDI through two tables of shared endpoints, one for outputs and one for inputs. Port
 * objects co-own their endpoint, so they outlive its table entry. A send locks the output's
 * endpoint, logs the message and runs the attached listeners on the sending thread. Input takes
 * another path: inject() appends to a queue, and one thread pops the entries and calls the started
 * callbacks with the queue unlocked. Registry, endpoints, input cores and queue have separate
 * mutexes; the methods release one before taking the next, so nesting arises just from listeners
 * and callbacks.
 */
#include "tests/support/InProcessMidi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <utility>

// Lock order: registryMutex is never held while an endpoint's or a port's mutex is taken, so
// listeners (which run under their output's mutex) may inject input freely.

namespace kestrova::tamberlin
{

// State of one output, shared by the table and the open ports. It can exist before the output is
// declared, because attach() and waitForSent() create it on first use, and after reset() for as
// long as a port holds it.
struct InProcessMidi::OutputEndpoint
{
    // The id is fixed before the endpoint is shared. Name and device are accessed under the mutex
    // as well, since addOutput() may fill them in on an endpoint that others already use.
    juce::String id, name, device;
    bool isVirtual = false;

    std::mutex mutex; // everything below
    std::condition_variable changed;
    std::vector<RecordedMidi> log;
    std::vector<std::pair<int, OutputListener>> listeners;
    int instances = 0; // openings so far
    int open = 0;      // openings alive
    bool detached = false;
};

// State of one opened input, shared by its port, the endpoint's list and the delivery thread's
// snapshot, so it stays alive when a callback destroys its own port. The mutex is recursive so
// that a callback can stop that port without deadlock.
struct InProcessMidi::InputCore
{
    std::recursive_mutex mutex; // held around each callback; stop() takes it to wait one out
    MidiInputHandler callback;
    // Atomic because inject() reads it without taking the core's mutex.
    std::atomic<bool> started{false};
    bool closed = false;
};

// Id, name and device are set before the endpoint enters the table and stay unchanged afterwards,
// so they are read without a lock.
struct InProcessMidi::InputEndpoint
{
    juce::String id, name, device;

    std::mutex mutex; // ports and detached
    std::vector<std::shared_ptr<InputCore>> ports;
    bool detached = false;
};

juce::MidiMessage RecordedMidi::message() const
{
    if (bytes.empty())
        return {};
    // The log keeps milliseconds and JUCE time stamps here are seconds: 2500 ms becomes 2.5.
    return juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()), timeMs * 0.001);
}

namespace
{
class InProcessOutputPort final : public MidiOutputPort
{
public:
    InProcessOutputPort(std::shared_ptr<InProcessMidi::OutputEndpoint> endpointIn, int instanceIn)
        : endpoint(std::move(endpointIn)), instance(instanceIn)
    {
    }

    ~InProcessOutputPort() override
    {
        const std::lock_guard<std::mutex> hold(endpoint->mutex);
        // Only the count of live openings drops. The instance counter keeps rising, so after open,
        // close and open again there is one live port, and it has instance 2.
        --endpoint->open;
        endpoint->changed.notify_all();
    }

    void sendNow(const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> hold(endpoint->mutex);
        if (endpoint->detached)
            return;
        const auto* data = message.getRawData();
        RecordedMidi record;
        record.bytes.assign(data, data + message.getRawDataSize());
        record.instance = instance;
        record.timeMs = juce::Time::getMillisecondCounterHiRes();
        endpoint->log.push_back(std::move(record));
        // Woken waiters still need this mutex, which is held until the listeners below return.
        // When waitForSent() reports a message, its listeners have therefore run, and replies they
        // injected directly are already queued.
        endpoint->changed.notify_all();
        for (auto& [key, listener] : endpoint->listeners)
            listener(message);
    }

    MidiPortInfo info() const override
    {
        const std::lock_guard<std::mutex> hold(endpoint->mutex);
        return {endpoint->id, endpoint->name};
    }

private:
    std::shared_ptr<InProcessMidi::OutputEndpoint> endpoint;
    const int instance;
};

class InProcessInputPort final : public MidiInputPort
{
public:
    InProcessInputPort(std::shared_ptr<InProcessMidi::InputEndpoint> endpointIn,
                       std::shared_ptr<InProcessMidi::InputCore> coreIn)
        : endpoint(std::move(endpointIn)), core(std::move(coreIn))
    {
    }

    ~InProcessInputPort() override
    {
        // Cleared before waiting, so that no delivery begins while a running one is waited out.
        core->started = false;
        {
            const std::lock_guard<std::recursive_mutex> hold(core->mutex);
            core->closed = true;
        }
        // Taken after the core's mutex is released. If reset() has already emptied the list, the
        // erase finds nothing.
        const std::lock_guard<std::mutex> hold(endpoint->mutex);
        auto& ports = endpoint->ports;
        ports.erase(std::remove(ports.begin(), ports.end(), core), ports.end());
    }

    void start() override
    {
        const std::lock_guard<std::recursive_mutex> hold(core->mutex);
        if (!core->closed)
            core->started = true;
    }

    void stop() override
    {
        // The flag falls before the lock is taken: the delivery loop tests it under the same
        // mutex, so ports still waiting for their turn are skipped, and taking the lock then waits
        // for a callback in progress. Called from that callback itself, the lock succeeds at once.
        core->started = false;
        const std::lock_guard<std::recursive_mutex> hold(core->mutex);
    }

    MidiPortInfo info() const override { return {endpoint->id, endpoint->name}; }

private:
    std::shared_ptr<InProcessMidi::InputEndpoint> endpoint;
    std::shared_ptr<InProcessMidi::InputCore> core;
};
} // namespace

InProcessMidi::InProcessMidi() = default;

InProcessMidi::~InProcessMidi()
{
    {
        const std::lock_guard<std::mutex> hold(deliveryMutex);
        // Set under the mutex so that the delivery thread cannot miss it between testing its
        // condition and going to sleep. Messages still queued at this point are dropped, and
        // without any injected input there is no thread to join.
        quitting = true;
    }
    deliveryChanged.notify_all();
    if (deliveryThread.joinable())
        deliveryThread.join();
}

void InProcessMidi::addOutput(const juce::String& id, const juce::String& name, const juce::String& device)
{
    if (id.isEmpty() || id.startsWith("virtual:"))
        throw std::runtime_error("A MIDI output needs an id that does not begin with \"virtual:\".");
    std::shared_ptr<OutputEndpoint> endpoint;
    {
        const std::lock_guard<std::mutex> hold(registryMutex);
        const auto listed = std::any_of(hardwareOutputs.begin(), hardwareOutputs.end(),
                                        [&](const MidiPortInfo& port) { return port.id == id; });
        if (listed)
            throw std::runtime_error("The MIDI output id \"" + id.toStdString() + "\" is already in use.");
        hardwareOutputs.push_back({id, name});
        // An entry may already be here from an earlier attach() or waitForSent(). It is kept
        // rather than replaced, so those listeners and waiters see what the declared port sends.
        auto& slot = outputTable[id];
        if (slot == nullptr)
        {
            slot = std::make_shared<OutputEndpoint>();
            slot->id = id;
        }
        endpoint = slot;
    }
    const std::lock_guard<std::mutex> hold(endpoint->mutex);
    endpoint->name = name;
    endpoint->device = device;
}

void InProcessMidi::addInput(const juce::String& id, const juce::String& name, const juce::String& device)
{
    if (id.isEmpty())
        throw std::runtime_error("A MIDI input needs an id.");
    const std::lock_guard<std::mutex> hold(registryMutex);
    // Checked before anything is stored, so a refused id leaves both the table and the port list
    // as they were.
    if (inputTable.count(id) != 0)
        throw std::runtime_error("The MIDI input id \"" + id.toStdString() + "\" is already in use.");
    auto endpoint = std::make_shared<InputEndpoint>();
    endpoint->id = id;
    endpoint->name = name;
    endpoint->device = device;
    inputTable[id] = endpoint;
    hardwareInputs.push_back({id, name});
}

// Finds the output's endpoint or creates it, which lets callers attach or wait before the port
// exists. A created entry is not added to the hardware list, so openOutput() still refuses it. The
// prefix has eight characters, so "virtual:Clock" gets the name "Clock".
std::shared_ptr<InProcessMidi::OutputEndpoint> InProcessMidi::outputEndpoint(const juce::String& id)
{
    const std::lock_guard<std::mutex> hold(registryMutex);
    auto& slot = outputTable[id];
    if (slot == nullptr)
    {
        slot = std::make_shared<OutputEndpoint>();
        slot->id = id;
        slot->isVirtual = id.startsWith("virtual:");
        if (slot->isVirtual)
            slot->name = id.substring(8);
    }
    return slot;
}

// Lookup for queries, which must not create entries as outputEndpoint() does. The returned pointer
// keeps the endpoint alive after the registry lock is gone, even across a reset().
std::shared_ptr<InProcessMidi::OutputEndpoint> InProcessMidi::findOutput(const juce::String& id) const
{
    const std::lock_guard<std::mutex> hold(registryMutex);
    const auto found = outputTable.find(id);
    return found == outputTable.end() ? nullptr : found->second;
}

std::shared_ptr<InProcessMidi::InputEndpoint> InProcessMidi::findInput(const juce::String& id) const
{
    const std::lock_guard<std::mutex> hold(registryMutex);
    const auto found = inputTable.find(id);
    return found == inputTable.end() ? nullptr : found->second;
}

std::vector<RecordedMidi> InProcessMidi::sent(const juce::String& outputId) const
{
    const auto endpoint = findOutput(outputId);
    if (endpoint == nullptr)
        return {};
    const std::lock_guard<std::mutex> hold(endpoint->mutex);
    return endpoint->log;
}

void InProcessMidi::clearSent(const juce::String& outputId)
{
    if (const auto endpoint = findOutput(outputId))
    {
        const std::lock_guard<std::mutex> hold(endpoint->mutex);
        endpoint->log.clear();
    }
}

bool InProcessMidi::waitForSent(const juce::String& outputId, std::size_t count, int timeoutMs)
{
    // Creates the endpoint if needed, so a wait may begin before the output is opened. The count
    // covers the whole log since the last clearSent(), not just messages that arrive during the
    // wait.
    const auto endpoint = outputEndpoint(outputId);
    std::unique_lock<std::mutex> hold(endpoint->mutex);
    return endpoint->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                      [&] { return endpoint->log.size() >= count; });
}

int InProcessMidi::openCount(const juce::String& outputId) const
{
    const auto endpoint = findOutput(outputId);
    if (endpoint == nullptr)
        return 0;
    const std::lock_guard<std::mutex> hold(endpoint->mutex);
    return endpoint->open;
}

InProcessMidi::Attachment::Attachment(InProcessMidi* ownerIn, juce::String outputIdIn, int keyIn)
    : owner(ownerIn), outputId(std::move(outputIdIn)), key(keyIn)
{
}

// Taking the owner leaves the source empty, so its destructor does not detach the listener that
// now belongs here.
InProcessMidi::Attachment::Attachment(Attachment&& other) noexcept
    : owner(std::exchange(other.owner, nullptr)), outputId(std::move(other.outputId)), key(other.key)
{
}

InProcessMidi::Attachment& InProcessMidi::Attachment::operator=(Attachment&& other) noexcept
{
    if (this != &other)
    {
        // The listener held so far must go first, while the owner, id and key that identify it are
        // still in place.
        detach();
        owner = std::exchange(other.owner, nullptr);
        outputId = std::move(other.outputId);
        key = other.key;
    }
    return *this;
}

InProcessMidi::Attachment::~Attachment()
{
    detach();
}

void InProcessMidi::Attachment::detach()
{
    // Clearing the owner first makes a second call, or the destructor after an explicit detach(),
    // do nothing.
    if (auto* from = std::exchange(owner, nullptr))
        from->detach(outputId, key);
}

InProcessMidi::Attachment InProcessMidi::attach(const juce::String& outputId, OutputListener listener)
{
    const auto endpoint = outputEndpoint(outputId);
    int key = 0;
    {
        const std::lock_guard<std::mutex> hold(registryMutex);
        // Keys keep counting across reset(). An attachment made before it can thus never remove a
        // listener added later under the same output id.
        key = nextAttachmentKey++;
    }
    const std::lock_guard<std::mutex> hold(endpoint->mutex);
    endpoint->listeners.emplace_back(key, std::move(listener));
    return Attachment(this, outputId, key);
}

void InProcessMidi::detach(const juce::String& outputId, int key)
{
    const auto endpoint = findOutput(outputId);
    if (endpoint == nullptr)
        return;
    // A send holds this mutex while it runs the listeners, so the call waits for one in progress.
    // For the same reason a listener must not detach from its own output: it would wait for
    // itself.
    const std::lock_guard<std::mutex> hold(endpoint->mutex);
    auto& listeners = endpoint->listeners;
    listeners.erase(
        std::remove_if(listeners.begin(), listeners.end(), [key](const auto& entry) { return entry.first == key; }),
        listeners.end());
}

bool InProcessMidi::inject(const juce::String& inputId, const juce::MidiMessage& message)
{
    const auto endpoint = findInput(inputId);
    if (endpoint == nullptr || message.getRawDataSize() <= 0)
        return false;
    bool heard = false;
    {
        const std::lock_guard<std::mutex> hold(endpoint->mutex);
        // A snapshot for the return value only. The message is queued either way, and the delivery
        // loop tests each port again, so one started in the meantime still receives it.
        for (const auto& core : endpoint->ports)
            heard = heard || core->started.load();
    }
    {
        const std::lock_guard<std::mutex> hold(deliveryMutex);
        // The MIDI thread starts with the first message, so a scene without input has none.
        if (!deliveryThread.joinable())
            deliveryThread = std::thread([this] { deliverLoop(); });
        pending.push_back({endpoint, message});
        ++queuedCount;
    }
    deliveryChanged.notify_all();
    return heard;
}

bool InProcessMidi::inject(const juce::String& inputId, std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return false;
    return inject(inputId, juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size())));
}

void InProcessMidi::waitUntilDelivered()
{
    std::unique_lock<std::mutex> hold(deliveryMutex);
    // The target is fixed at entry. With 5 queued and 3 delivered it waits for the count to reach
    // 5, however many are injected later. An input callback must not call this, because its own
    // message is counted only after it returns.
    const auto target = queuedCount;
    deliveryChanged.wait(hold, [&] { return deliveredCount >= target; });
}

void InProcessMidi::deliverLoop()
{
    std::unique_lock<std::mutex> hold(deliveryMutex);
    for (;;)
    {
        deliveryChanged.wait(hold, [this] { return quitting || !pending.empty(); });
        if (quitting)
            return;
        {
            // Destroyed, never assigned over: JUCE's MidiMessage move assignment loses the heap
            // data of the message it replaces.
            auto delivery = std::move(pending.front());
            pending.pop_front();
            // Callbacks run without the queue's mutex, so they can inject further messages, which
            // join the end of the queue.
            hold.unlock();

            std::vector<std::shared_ptr<InputCore>> ports;
            {
                // Copying the list frees the endpoint before any callback runs, so a callback can
                // open or destroy ports of the same input without deadlock and without disturbing
                // the loop below.
                const std::lock_guard<std::mutex> endpointHold(delivery.endpoint->mutex);
                if (!delivery.endpoint->detached)
                    ports = delivery.endpoint->ports;
            }
            // Delivery time replaces whatever time stamp was injected, and each port receiving
            // this message sees the same value.
            delivery.message.setTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001);
            for (const auto& core : ports)
            {
                const std::lock_guard<std::recursive_mutex> coreHold(core->mutex);
                if (core->started && core->callback)
                    core->callback(delivery.message);
            }
        }

        hold.lock();
        // Counted even if no port heard it, otherwise waitUntilDelivered() would hang on messages
        // for closed or detached inputs.
        ++deliveredCount;
        deliveryChanged.notify_all();
    }
}

void InProcessMidi::reset()
{
    std::map<juce::String, std::shared_ptr<OutputEndpoint>> outputsGone;
    std::map<juce::String, std::shared_ptr<InputEndpoint>> inputsGone;
    {
        const std::lock_guard<std::mutex> hold(registryMutex);
        // Swapping the tables out allows each endpoint to be locked afterwards without holding the
        // registry. Queued messages are not removed: they keep their old endpoint, find it
        // detached and are counted as delivered unheard.
        outputsGone.swap(outputTable);
        inputsGone.swap(inputTable);
        hardwareOutputs.clear();
        hardwareInputs.clear();
    }
    for (auto& [id, endpoint] : outputsGone)
    {
        const std::lock_guard<std::mutex> hold(endpoint->mutex);
        endpoint->detached = true;
        endpoint->listeners.clear();
        endpoint->log.clear();
        endpoint->changed.notify_all();
    }
    for (auto& [id, endpoint] : inputsGone)
    {
        const std::lock_guard<std::mutex> hold(endpoint->mutex);
        endpoint->detached = true;
        endpoint->ports.clear();
    }
}

std::vector<MidiPortInfo> InProcessMidi::outputs()
{
    const std::lock_guard<std::mutex> hold(registryMutex);
    return hardwareOutputs;
}

std::vector<MidiPortInfo> InProcessMidi::inputs()
{
    const std::lock_guard<std::mutex> hold(registryMutex);
    return hardwareInputs;
}

std::unique_ptr<MidiOutputPort> InProcessMidi::openOutput(const juce::String& id)
{
    std::shared_ptr<OutputEndpoint> endpoint;
    {
        const std::lock_guard<std::mutex> hold(registryMutex);
        const auto listed = std::any_of(hardwareOutputs.begin(), hardwareOutputs.end(),
                                        [&](const MidiPortInfo& port) { return port.id == id; });
        if (!listed)
            return nullptr;
        // Cannot throw: listed ids get their table entry under this same lock, and reset() empties
        // both together.
        endpoint = outputTable.at(id);
    }
    const std::lock_guard<std::mutex> hold(endpoint->mutex);
    ++endpoint->open;
    // Increments before use, so the first opening is instance 1.
    return std::make_unique<InProcessOutputPort>(endpoint, ++endpoint->instances);
}

std::unique_ptr<MidiOutputPort> InProcessMidi::createVirtualOutput(const juce::String& name)
{
    if (name.isEmpty())
        return nullptr;
    const auto endpoint = outputEndpoint(virtualOutputId(name));
    const std::lock_guard<std::mutex> hold(endpoint->mutex);
    ++endpoint->open;
    return std::make_unique<InProcessOutputPort>(endpoint, ++endpoint->instances);
}

std::unique_ptr<MidiInputPort> InProcessMidi::openInput(const juce::String& id, MidiInputHandler callback)
{
    const auto endpoint = findInput(id);
    if (endpoint == nullptr)
        return nullptr;
    auto core = std::make_shared<InputCore>();
    core->callback = std::move(callback);
    {
        const std::lock_guard<std::mutex> hold(endpoint->mutex);
        // A reset() may have come between the lookup and this lock; a port added now would never
        // receive anything.
        if (endpoint->detached)
            return nullptr;
        endpoint->ports.push_back(core);
    }
    return std::make_unique<InProcessInputPort>(endpoint, std::move(core));
}

bool InProcessMidi::sameDevice(const juce::String& inputId, const juce::String& outputId)
{
    const auto input = findInput(inputId);
    if (input == nullptr)
        return false;
    juce::String outputDevice;
    {
        const std::lock_guard<std::mutex> hold(registryMutex);
        const auto listed = std::any_of(hardwareOutputs.begin(), hardwareOutputs.end(),
                                        [&](const MidiPortInfo& port) { return port.id == outputId; });
        if (!listed)
            return false;
    }
    const auto output = findOutput(outputId);
    // The registry was unlocked since the check above, so a reset() may have removed the output.
    if (output == nullptr)
        return false;
    {
        const std::lock_guard<std::mutex> hold(output->mutex);
        outputDevice = output->device;
    }
    // Two ports without device text are not taken for one device, although their texts are equal.
    return input->device.isNotEmpty() && input->device == outputDevice;
}

juce::String InProcessMidi::status()
{
    const std::lock_guard<std::mutex> hold(registryMutex);
    return "In-process MIDI: " + juce::String(static_cast<int>(hardwareInputs.size())) + " inputs, " +
           juce::String(static_cast<int>(hardwareOutputs.size())) + " outputs";
}

InProcessMidi& useInProcessBackend()
{
    // Created on first use and never destroyed, so the plain owner pointer inside an Attachment to
    // it cannot dangle.
    static auto* inProcess = new InProcessMidi();
    MidiPorts::useBackend(*inProcess);
    return *inProcess;
}

// The previous backend must be read before the in-process one is selected, which holds because it
// is the first member declared. Nested scopes share one backend, so an inner scope empties the
// outer one's ports both when it begins and when it ends.
ScopedInProcessMidi::ScopedInProcessMidi() : previous(MidiPorts::backend()), inProcess(useInProcessBackend())
{
    inProcess.reset();
}

ScopedInProcessMidi::~ScopedInProcessMidi()
{
    MidiPorts::useBackend(previous);
    inProcess.reset();
}

} // namespace kestrova::tamberlin
