/*
 * Loads a VST3 bundle, opens numbered instances of its plug-in and drives the current one block by
 * block along a timeline. A command goes through executeOne to perform; a run prepares the
 * instance and hands processBlocks to the audio thread, while the calling thread waits and
 * dispatches messages. In free running, that same thread calls processFreeBlock again and again,
 * paced by the length of each block. idleLock keeps commands and free blocks apart and outputLock
 * keeps printed text whole; code that needs both takes idleLock first, and changing that order
 * could deadlock.
 */
#include "tools/HostSession.h"

#include "tools/MessagePump.h"
#include "tools/PluginReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <sstream>

namespace quillmarch::host
{
namespace
{
// Tests for existence rather than for a file, because a bundle may be a folder. When the bundle
// holds several plug-ins the first one found is used.
juce::PluginDescription findPlugin(juce::VST3PluginFormat& format, const juce::String& bundlePath)
{
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(bundlePath);
    if (!bundle.exists())
        throw BundleError("There is no VST3 bundle at " + bundle.getFullPathName().toStdString() + ".");
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle.getFullPathName());
    if (found.isEmpty())
        throw BundleError("No VST3 plug-in could be loaded from " + bundle.getFullPathName().toStdString() + ".");
    // Copied out, since the array deletes its descriptions when the function returns.
    return *found.getFirst();
}

// The unit's enum value indexes the names, so their order must follow command::Run::Unit. An
// amount other than exactly 1 takes the plural: 1 gives "bar", 0.5 gives "bars".
std::string runLengthText(const command::Run& request)
{
    static const char* const names[] = {"block", "sample", "second", "beat", "bar"};
    return formatNumber(request.amount) + " " + names[static_cast<int>(request.unit)] +
           (request.amount == 1.0 ? "" : "s");
}
} // namespace

// One opened plug-in with its working buffers. sampleRate, largestBlock and offline record what it
// was last prepared with and mean something only while prepared is true; prepare compares them
// with the wanted settings.
struct HostSession::Instance
{
    int number = 1;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    bool prepared = false;
    double sampleRate = 0.0;
    int largestBlock = 0;
    bool offline = false;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// Reports the timeline's position for the block being processed.
class HostSession::PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    // processBlocks writes this just before each block. All instances share the one play head, so
    // between blocks it still holds the position of the last block processed.
    PositionInfo info;
};

// The host's audio thread. The message thread hands it a job and keeps dispatching messages
// until the job is done, so a plug-in that needs the message thread while processing gets it.
// Between jobs it can run idle work over and over, each run returning how many milliseconds to
// wait before the next; the message thread holds idleLock to keep the idle work out.
class HostSession::AudioThread : public juce::Thread
{
public:
    // The thread starts in the constructor's body, when the members that run reads have been
    // built.
    AudioThread() : juce::Thread("quillmarch-host audio") { startThread(Priority::high); }

    // The exit flag is set before the signal, because the thread may be sleeping on wake without a
    // time limit and looks at the flag once it wakes. stopThread then waits up to ten seconds for
    // it to end, before the members it uses are destroyed.
    ~AudioThread() override
    {
        signalThreadShouldExit();
        wake.signal();
        stopThread(10000);
    }

    // Message thread. There is one slot for a job and one for its failure, so a second call must
    // not begin before the first returns. An exception thrown by the job comes out here, in the
    // caller's thread.
    void perform(std::function<void()> work)
    {
        job = std::move(work);
        failure = nullptr;
        // The release store comes after job and failure are set and pairs with the acquire in run,
        // so the audio thread sees both once it sees the flag.
        jobPending.store(true, std::memory_order_release);
        wake.signal();
        // Waits up to 2 ms at a time for the job and dispatches messages in between.
        while (!finished.wait(2))
            dispatchMessagesFor(1);
        // Drops whatever the job captured, such as references to the caller's local variables.
        job = nullptr;
        if (failure)
            std::rethrow_exception(failure);
    }

    // Message thread, holding idleLock.
    void setIdleWork(std::function<double()> work)
    {
        // The function is replaced before the flag changes, and the signal makes a sleeping thread
        // look at the flag again. An empty function turns the idle work off.
        idleWork = std::move(work);
        idle.store(idleWork != nullptr);
        wake.signal();
    }

    // Not recursive, and setIdleWork does not take it itself, so its callers lock it first.
    std::mutex idleLock;

private:
    void run() override
    {
        using Clock = std::chrono::steady_clock;
        // The time the next free block is due: each block is due one block's length after the
        // one before, as a sound card's buffers come, so the thread sleeps until then however
        // long the block took to process.
        auto due = Clock::now();
        for (;;)
        {
            // With no idle work the thread sleeps until signalled. A signal given before the wait
            // begins is kept by the event, so a job handed over at that moment is not missed.
            if (!idle.load())
                wake.wait(-1);
            else
            {
                // The wait is rounded up to whole milliseconds, so 0.3 ms becomes 1 and 2.2 ms
                // becomes 3; rounding down would spin through the last fraction. A signal can end
                // it early, which is why the time is tested again below.
                const auto left = std::chrono::duration<double, std::milli>(due - Clock::now()).count();
                if (left > 0.0)
                    wake.wait(std::max(1, static_cast<int>(std::ceil(left))));
            }
            if (threadShouldExit())
                return;
            // The exchange clears the flag, so each job runs once. This path does not touch
            // idleLock: during a run the message thread holds that lock while it waits for the
            // job.
            if (jobPending.exchange(false, std::memory_order_acquire))
            {
                try
                {
                    job();
                }
                catch (...)
                {
                    // An exception leaving run would end the program, so it is stored for perform
                    // to rethrow. It must be stored before finished is signalled.
                    failure = std::current_exception();
                }
                finished.signal();
                // The time spent on the job does not count as lateness; a free block is due at
                // once.
                due = Clock::now();
                continue;
            }
            // Reached after an early wake-up as well, in which case the loop goes back to waiting
            // for the rest of the time.
            if (!idle.load() || Clock::now() < due)
                continue;
            // Tries the lock instead of waiting for it. A command may hold it and be about to hand
            // over a job, and a thread blocked here could not take that job, so both would wait
            // for ever. When the lock is taken, the block is skipped and tried again about 1 ms
            // later.
            std::unique_lock<std::mutex> held(idleLock, std::try_to_lock);
            double blockMs = 1.0;
            // Checked again under the lock, as the work may have been removed since the flag was
            // read.
            if (held.owns_lock() && idleWork)
            {
                try
                {
                    blockMs = idleWork();
                }
                catch (const std::exception& problem)
                {
                    // The block failed; the audio stops, as a DAW's does when a plug-in throws.
                    const std::string message = std::string("error: the audio stopped: ") + problem.what() + "\n";
                    std::fputs(message.c_str(), stderr);
                    // The stored function stays, but it is not called until setIdleWork sets the
                    // flag again. Jobs are still carried out.
                    idle.store(false);
                }
            }
            const auto length =
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(blockMs));
            // With 10 ms blocks and one due at 100 ms, finishing at 104 makes the next due at 110,
            // so the pace holds. Finishing at 115 is more than a block late, and the next is due
            // at 125.
            const auto now = Clock::now();
            // A block held back by a command, or one that took longer than it lasts, starts the
            // count again rather than hurrying the blocks after it.
            due = now - due > length ? now + length : due + length;
        }
    }

    // job and failure are plain members; jobPending hands them to the audio thread and finished
    // hands them back.
    std::function<void()> job;
    std::atomic<bool> jobPending{false};
    std::exception_ptr failure;
    std::function<double()> idleWork;
    std::atomic<bool> idle{false};
    // One event serves jobs, idle work and shutdown, so run tests each condition after waking
    // rather than relying on the cause.
    juce::WaitableEvent wake;
    juce::WaitableEvent finished;
};

HostSession::HostSession(const juce::String& bundlePath, std::ostream& output, bool showControllers)
    : out(output), showMidiControllers(showControllers), sizer(plan), playHead(std::make_unique<PlayHead>()),
      audioThread(std::make_unique<AudioThread>())
{
    // Kept for the session's life, because later instances are made from the same description.
    // Instance 1 is opened here, so current has something to return from the start.
    description = findPlugin(format, bundlePath);
    openInstance(1);
}

HostSession::~HostSession()
{
    {
        // Taking the lock waits for a free block in progress, and clearing the work keeps another
        // from starting, so no block runs while the instances are released. The lock must be let
        // go before audioThread is destroyed, since the mutex is part of it.
        const std::lock_guard<std::mutex> paused(audioThread->idleLock);
        audioThread->setIdleWork(nullptr);
    }
    for (auto& instance : instances)
        if (instance->prepared)
            instance->plugin->releaseResources();
    instances.clear();
    audioThread.reset();
}

// Adds an instance and makes it the current one. The list and the current instance stay as they
// were when the plug-in cannot be made. The rate and block size given here are those of the
// moment; prepare sets the ones actually used.
void HostSession::openInstance(int number)
{
    juce::String error;
    auto plugin = format.createInstanceFromDescription(description, timeline.sampleRate(), plan.largest(), error);
    if (plugin == nullptr)
        throw BundleError("The plug-in in " + description.fileOrIdentifier.toStdString() +
                          " could not be made: " + (error.isEmpty() ? "no reason given" : error.toStdString()) + ".");
    // The plug-in gets a plain pointer, so the play head has to outlive it; the destructor clears
    // the instances first.
    plugin->setPlayHead(playHead.get());
    auto instance = std::make_unique<Instance>();
    instance->number = number;
    instance->plugin = std::move(plugin);
    instances.push_back(std::move(instance));
    currentIndex = instances.size() - 1;
}

HostSession::Instance& HostSession::current()
{
    // The list holds pointers, so the returned reference stays valid when another instance is
    // added.
    return *instances[currentIndex];
}

// Takes no lock, because executeOne already holds outputLock when a command leads here and locking
// it twice would hang.
void HostSession::describe()
{
    printDescription(out, description);
    printBuses(out, *current().plugin);
    printPrograms(out, *current().plugin);
    printParameters(out, *current().plugin, current().number, showMidiControllers);
}

void HostSession::execute(const std::vector<Command>& commands)
{
    for (const auto& command : commands)
        executeOne(command);
    // Not reached when a command throws, so a failed script prints no totals.
    finish();
}

void HostSession::executeOne(const Command& command)
{
    // Both locks are held for the whole command. No free block falls in the middle of it, and the
    // echoed line and its output stay together.
    const std::lock_guard<std::mutex> paused(audioThread->idleLock);
    const std::lock_guard<std::mutex> printing(outputLock);
    out << "[" << command.line << "] " << command.text << "\n";
    try
    {
        perform(command);
    }
    catch (const ScriptError&)
    {
        throw;
    }
    catch (const std::exception& failure)
    {
        // A ScriptError already has its line and passes unchanged; other standard exceptions get
        // the command's line here, so the code below can throw a plain runtime_error.
        throw ScriptError(command.line, failure.what());
    }
    out.flush();
}

void HostSession::finish()
{
    // Waits for a free block in progress, so the two totals belong together.
    const std::lock_guard<std::mutex> paused(audioThread->idleLock);
    const std::lock_guard<std::mutex> printing(outputLock);
    out << "done: " << blocksProcessed << " blocks, " << samplesProcessed << " samples\n";
    out.flush();
}

void HostSession::print(const std::string& line)
{
    // Must not be called from within a command, which holds this lock already.
    const std::lock_guard<std::mutex> printing(outputLock);
    out << line << "\n";
    out.flush();
}

juce::AudioPluginInstance& HostSession::plugin()
{
    return *current().plugin;
}

juce::File HostSession::bundle() const
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(description.fileOrIdentifier);
}

void HostSession::setFreeRunning(bool on)
{
    const std::lock_guard<std::mutex> paused(audioThread->idleLock);
    freeRunning = on;
    if (on)
    {
        const std::lock_guard<std::mutex> printing(outputLock);
        // Preparation comes before the idle work is set, because processFreeBlock skips an
        // instance that is not prepared. prepare may print, hence the output lock.
        prepare(current());
    }
    audioThread->setIdleWork(on ? std::function<double()>([this] { return processFreeBlock(); }) : nullptr);
}

void HostSession::releaseResources()
{
    const std::lock_guard<std::mutex> paused(audioThread->idleLock);
    // The audio stops before the plug-in lets go of its resources. Clearing prepared makes the
    // next prepare do its full work, even with unchanged settings.
    audioThread->setIdleWork(nullptr);
    freeRunning = false;
    auto& instance = current();
    if (instance.prepared)
        instance.plugin->releaseResources();
    instance.prepared = false;
    const std::lock_guard<std::mutex> printing(outputLock);
    out << "released the resources of instance " << instance.number << "\n";
    out.flush();
}

// The audio thread, holding idleLock: one block of the current instance; returns how long the
// block lasts in milliseconds.
double HostSession::processFreeBlock()
{
    auto& instance = current();
    // Nothing to process; the thread asks again in 10 ms.
    if (!instance.prepared)
        return 10.0;
    const auto before = samplesProcessed;
    // The block limit of 1 ends the call, so the sample limit is left open. The length is measured
    // from the samples counted, since the timeline may shorten a block: 512 samples at 48000 Hz
    // give about 10.67 ms.
    processBlocks(instance, 1, std::numeric_limits<int64_t>::max(), true);
    return static_cast<double>(samplesProcessed - before) * 1000.0 / timeline.sampleRate();
}

// Runs with both locks held by executeOne. The visitor picks a branch by the action's type at
// compile time; a type without a branch would do nothing and raise no error.
void HostSession::perform(const Command& command)
{
    const auto fail = [&](const std::string& message) { throw ScriptError(command.line, message); };
    std::visit(
        [&](const auto& action)
        {
            using A = std::decay_t<decltype(action)>;
            // The rate, block plan and offline commands only record settings. The plug-in gets
            // them when prepare next runs.
            if constexpr (std::is_same_v<A, command::SampleRate>)
                timeline.setSampleRate(action.hz);
            else if constexpr (std::is_same_v<A, command::Blocks>)
            {
                plan = action.plan;
                sizer = BlockSizer(plan);
            }
            else if constexpr (std::is_same_v<A, command::Offline>)
                offline = action.on;
            else if constexpr (std::is_same_v<A, command::Tempo>)
                timeline.setTempo(action.bpm);
            else if constexpr (std::is_same_v<A, command::Meter>)
                timeline.setMeter(action.numerator, action.denominator);
            else if constexpr (std::is_same_v<A, command::Play>)
                timeline.setPlaying(action.playing);
            else if constexpr (std::is_same_v<A, command::Jump>)
                timeline.jumpTo(action.ppq);
            else if constexpr (std::is_same_v<A, command::Loop>)
                timeline.setLoop(action.range, action.on);
            else if constexpr (std::is_same_v<A, command::SetParameter>)
                setParameter(action);
            else if constexpr (std::is_same_v<A, command::Midi>)
            {
                // The queue belongs to the session, not to an instance, so the message goes to
                // whichever instance processes the next block.
                pendingMidi.emplace_back(action.bytes.data(), static_cast<int>(action.bytes.size()));
                out << "midi to the plug-in at the next block: " << midiText(pendingMidi.back()) << "\n";
            }
            else if constexpr (std::is_same_v<A, command::Run>)
                run(action);
            else if constexpr (std::is_same_v<A, command::Trace>)
                trace = action.on;
            else if constexpr (std::is_same_v<A, command::Describe>)
                describe();
            else if constexpr (std::is_same_v<A, command::Parameters>)
                printParameters(out, *current().plugin, current().number, showMidiControllers);
            else if constexpr (std::is_same_v<A, command::Save>)
                save(action.file);
            else if constexpr (std::is_same_v<A, command::Restore>)
                restore(action.file);
            else if constexpr (std::is_same_v<A, command::Instance>)
            {
                // Numbers run from 1 without gaps. With two instances open, 3 opens a new one, 2
                // switches to the second, at index 1, and 4 is refused.
                const auto count = static_cast<int>(instances.size());
                if (action.number > count + 1)
                    fail("instance " + std::to_string(action.number) + " cannot be opened before instance " +
                         std::to_string(count + 1));
                if (action.number == count + 1)
                {
                    openInstance(action.number);
                    out << "opened instance " << action.number << " from " << description.fileOrIdentifier << "\n";
                }
                else
                {
                    currentIndex = static_cast<std::size_t>(action.number - 1);
                    out << "acting on instance " << action.number << "\n";
                }
            }
        },
        command.action);
}

void HostSession::prepare(Instance& instance)
{
    // Returns early when nothing relevant has changed, so consecutive runs continue without the
    // plug-in being reset. Otherwise an instance already prepared is released first.
    const auto rate = timeline.sampleRate();
    const auto largest = plan.largest();
    // The rate it was prepared at is a copy of the timeline's, compared exactly.
    if (instance.prepared && std::equal_to<double>{}(instance.sampleRate, rate) && instance.largestBlock == largest &&
        instance.offline == offline)
        return;

    auto& plugin = *instance.plugin;
    if (instance.prepared)
        plugin.releaseResources();
    // Set before prepareToPlay, so the plug-in knows the mode while it prepares.
    plugin.setNonRealtime(offline);
    plugin.prepareToPlay(rate, largest);
    // Input and output share one buffer, so it needs the larger count: 2 in and 4 out give 4. A
    // plug-in with no audio channels still gets 1.
    const auto channels = std::max({plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 1});
    instance.buffer.setSize(channels, largest);
    // Reserves space now, so that adding ordinary amounts of MIDI during a block need not
    // allocate.
    instance.midi.ensureSize(65536);
    instance.prepared = true;
    instance.sampleRate = rate;
    instance.largestBlock = largest;
    instance.offline = offline;
    out << "prepared instance " << instance.number << ": " << formatNumber(rate) << " Hz, blocks up to " << largest
        << " samples, " << (offline ? "offline" : "real time") << "\n";
}

void HostSession::run(const command::Run& request)
{
    using Unit = command::Run::Unit;
    constexpr auto unlimited = std::numeric_limits<int64_t>::max();
    // One of the two limits is set from the unit and the other stays open. Two seconds at 44100 Hz
    // become 88200 samples; two bars of four quarter notes become the samples of eight quarter
    // notes.
    int64_t blockLimit = unlimited;
    int64_t sampleLimit = unlimited;
    switch (request.unit)
    {
    case Unit::blocks:
        blockLimit = static_cast<int64_t>(request.amount);
        break;
    case Unit::samples:
        sampleLimit = static_cast<int64_t>(request.amount);
        break;
    case Unit::seconds:
        sampleLimit = std::llround(request.amount * timeline.sampleRate());
        break;
    case Unit::beats:
        sampleLimit = timeline.samplesForQuarterNotes(request.amount);
        break;
    case Unit::bars:
        sampleLimit = timeline.samplesForQuarterNotes(request.amount * timeline.barLength());
        break;
    }
    // A very short time can round to nothing: 0.00001 seconds at 48000 Hz is 0.48 samples, which
    // becomes 0.
    if (sampleLimit < 1)
        throw std::runtime_error("A run of " + runLengthText(request) + " is shorter than one sample.");

    auto& instance = current();
    prepare(instance);
    const auto blocksBefore = blocksProcessed;
    const auto samplesBefore = samplesProcessed;
    // Capturing by reference works because perform returns after the job has ended. The calling
    // thread holds outputLock throughout, so the job must print without taking it.
    audioThread->perform([&] { processBlocks(instance, blockLimit, sampleLimit); });
    out << "ran " << runLengthText(request) << ": " << samplesProcessed - samplesBefore << " samples in "
        << blocksProcessed - blocksBefore << " blocks; now at ppq " << formatNumber(timeline.ppq()) << ", time "
        << timeline.position() << ", " << (timeline.isPlaying() ? "playing" : "stopped") << "\n";
}

// Runs on the audio thread while the message thread waits for it.
void HostSession::processBlocks(Instance& instance, int64_t blockLimit, int64_t sampleLimit, bool asIdleWork)
{
    auto& plugin = *instance.plugin;
    const auto channels = instance.buffer.getNumChannels();
    // A member is reused for the text, so its stream is not built anew for each call.
    auto& text = blockText;
    text.str({}); // a block that threw left its text unprinted
    int64_t blocks = 0;
    int64_t samples = 0;
    while (blocks < blockLimit && samples < sampleLimit)
    {
        // The last block is cut to what remains: 1000 samples in blocks of 512 run as 512 and 488.
        // The timeline may shorten it further, and everything below uses the final size.
        auto size = static_cast<int>(std::min<int64_t>(sizer.next(), sampleLimit - samples));
        size = timeline.limitBlock(size);

        // Read before the timeline advances, so it describes the block's first sample. The event
        // positions below are worked out from this same copy.
        const auto info = timeline.positionInfo();
        playHead->info = info;
        // The last argument keeps the memory already allocated when the size shrinks. Old samples
        // may remain in it, so the buffer is cleared next.
        instance.buffer.setSize(channels, size, false, false, true);
        instance.buffer.clear();
        instance.midi.clear();
        for (const auto& message : pendingMidi)
            instance.midi.addEvent(message, 0);
        // Emptied before the plug-in is called, so a block that throws does not leave its messages
        // to be sent twice.
        pendingMidi.clear();

        const auto ppq = info.getPpqPosition().orFallback(0.0);
        const auto tempo = info.getBpm().orFallback(120.0);
        if (trace)
        {
            const auto meter = info.getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature{});
            text << "block " << blocksProcessed << " size " << size << " sample " << samplesProcessed << " transport "
                 << (info.getIsPlaying() ? "playing" : "stopped") << " time " << info.getTimeInSamples().orFallback(0)
                 << " ppq " << formatNumber(ppq) << " bar-start "
                 << formatNumber(info.getPpqPositionOfLastBarStart().orFallback(0.0)) << " tempo "
                 << formatNumber(tempo) << " meter " << meter.numerator << "/" << meter.denominator;
            if (const auto loop = info.getLoopPoints())
                text << " loop " << formatNumber(loop->ppqStart) << " to " << formatNumber(loop->ppqEnd);
            if (info.getIsLooping())
                text << " looping";
            if (plugin.isNonRealtime())
                text << " offline";
            text << "\n";
        }

        // The plug-in works in place: instance.midi carries its input in and its output back, and
        // the loop below prints whatever the buffer holds afterwards.
        plugin.processBlock(instance.buffer, instance.midi);

        for (const auto event : instance.midi)
        {
            const auto offset = event.samplePosition;
            // Converts the offset to quarter notes. At 120 beats a minute and 48000 Hz, offset
            // 12000 adds 12000 * 120 / (60 * 48000) = 0.5. With the transport stopped, every event
            // has the block's own position.
            const auto eventPpq = info.getIsPlaying() ? ppq + offset * tempo / (60.0 * timeline.sampleRate()) : ppq;
            text << "block " << blocksProcessed << " offset " << offset << " sample " << samplesProcessed + offset
                 << " ppq " << formatNumber(eventPpq) << " " << midiText(event.getMessage()) << "\n";
        }

        // The timeline and the counters move after the printing, which needs their values from the
        // block's start. If the plug-in throws, they stay where they were.
        timeline.advance(size);
        ++blocks;
        samples += size;
        ++blocksProcessed;
        samplesProcessed += size;
        if (text.tellp() > 0)
        {
            if (!asIdleWork)
                out << text.str(); // the message thread holds the output lock while it waits for the run
            else
            {
                // A free block has no waiting command to hold the output lock, so it takes the
                // lock itself, and flushes so that the text appears while the audio continues.
                const std::lock_guard<std::mutex> printing(outputLock);
                out << text.str();
                out.flush();
            }
            text.str({});
        }
    }
}

// Looks for an exact id first, and for a name without regard to case only when no id matches. An
// id therefore wins over another parameter's equal name, and a name that fits several parameters
// is refused rather than guessed.
void HostSession::setParameter(const command::SetParameter& change)
{
    auto& plugin = *current().plugin;
    const auto wanted = juce::String(change.parameter);
    juce::AudioProcessorParameter* found = nullptr;
    for (auto* parameter : plugin.getParameters())
        if (parameterId(*parameter) == wanted)
            found = parameter;
    if (found == nullptr)
    {
        for (auto* parameter : plugin.getParameters())
        {
            if (!parameter->getName(1024).equalsIgnoreCase(wanted))
                continue;
            if (found != nullptr)
                throw std::runtime_error("Several parameters are named \"" + change.parameter + "\"; use its id.");
            found = parameter;
        }
    }
    if (found == nullptr)
        throw std::runtime_error("Instance " + std::to_string(current().number) +
                                 " has no parameter with the id or name \"" + change.parameter + "\".");

    // The parameter itself turns the text into a normalised value, which is then held between 0
    // and 1.
    const auto value = juce::jlimit(0.0f, 1.0f, found->getValueForText(juce::String(change.value)));
    // The gesture calls frame the change as a user's movement of a control would.
    found->beginChangeGesture();
    found->setValueNotifyingHost(value);
    found->endChangeGesture();
    // Prints the value read back from the parameter, which may differ from the one requested.
    out << "set parameter " << parameterId(*found) << " \"" << found->getName(1024) << "\" of instance "
        << current().number << " to \"" << found->getText(found->getValue(), 1024) << "\", normalised "
        << formatExact(found->getValue()) << "\n";
}

juce::File HostSession::resolve(const std::string& file) const
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(file));
}

void HostSession::save(const std::string& file)
{
    juce::MemoryBlock state;
    current().plugin->getStateInformation(state);
    if (state.isEmpty())
        throw std::runtime_error("Instance " + std::to_string(current().number) + " gave an empty state.");
    // Kept in memory even when a file is named, and before the file is written, so a failed write
    // still leaves it for restore. It belongs to the session, so one instance's state can be
    // restored into another.
    savedState = state;
    out << "saved the state of instance " << current().number << ": " << state.getSize() << " bytes";
    if (!file.empty())
    {
        const auto target = resolve(file);
        if (!target.replaceWithData(state.getData(), state.getSize()))
            throw std::runtime_error("The state could not be written to " + target.getFullPathName().toStdString() +
                                     ".");
        out << " to " << target.getFullPathName();
    }
    out << "\n";
}

// A named file takes precedence; without one, the state saved last in this session is used, and
// having neither is an error.
void HostSession::restore(const std::string& file)
{
    juce::MemoryBlock state;
    std::string source = "the state saved last";
    if (!file.empty())
    {
        const auto origin = resolve(file);
        if (!origin.existsAsFile() || !origin.loadFileAsData(state))
            throw std::runtime_error("There is no readable state file at " + origin.getFullPathName().toStdString() +
                                     ".");
        source = origin.getFullPathName().toStdString();
    }
    else if (savedState)
        state = *savedState;
    else
        throw std::runtime_error("No state has been saved yet.");
    // Catches an empty file, which loads without an error.
    if (state.isEmpty())
        throw std::runtime_error("The state in " + source + " is empty.");

    current().plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    out << "restored " << state.getSize() << " bytes into instance " << current().number << " from " << source << "\n";
    // Lists the parameters after the state is set, so the output shows what the plug-in made of
    // it.
    printParameters(out, *current().plugin, current().number, showMidiControllers);
}

} // namespace quillmarch::host
