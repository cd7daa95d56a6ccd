// The audio thread: one lane's block, the master's callback over all eight lanes and the clock
// groups. Nothing here allocates, locks (beyond a spin-lock try-enter) or throws.

#include "engine/CueWords.h"
#include "engine/PluginProcessor.h"
#include "engine/ProcessorSupport.h"

#include <cmath>

namespace kestrova::tamberlin
{
using namespace processor_support;

namespace
{
const Arrangement emptyArrangement{};

bool hostPlays(const std::optional<TransportBlock>& transport) noexcept
{
    return transport.has_value() && transport->playing;
}

int errorFor(int enqueueResult) noexcept
{
    return enqueueResult == DirectMidiOutput::notReady ? Processor::portUnavailableError : Processor::queueFullError;
}

CueStatus statusFor(int enqueueResult) noexcept
{
    return enqueueResult == DirectMidiOutput::notReady ? CueStatus::portUnavailable : CueStatus::portQueueFull;
}
} // namespace

void Processor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    prepareInternal(sampleRate, maximumExpectedSamplesPerBlock, true);
}

void Processor::prepareInternal(double sampleRate, int samplesPerBlock, bool recurse)
{
    // The master's rate also times its secondary lanes, which the audio thread may be running
    // while lane 1 alone is prepared again: an unchanged rate is not written.
    if (audioSampleRate != sampleRate)
        audioSampleRate = sampleRate;
    preparedSampleRate = sampleRate;
    preparedBlockSize = samplesPerBlock;
    audioBlockSize = samplesPerBlock;
    laneMidiScratch.ensureSize(65536);

    if (recurse)
        for (int index = 1; index < LaneSet::laneCount; ++index)
            if (auto* lane = laneAt(index))
                lane->prepareInternal(sampleRate, samplesPerBlock, false);

    resetSoftwareClock();
    softwareClockActive = false;
    routing.hardwarePort().stopTransport();
    resetInPlace(managedTransport);
    routing.resetClockGroup();
    managedTransportActive = false;
    report.transportStarted.store(false);
    previousDirectTransport.reset();
    hostPlayPosition.store(-1.0);
    resetInPlace(cueScheduler);
    resetInPlace(arrangementClock);
    queuedCueWord.store(0);
    report.cueStatus.store(static_cast<int>(CueStatus::noRequest));
}

void Processor::releaseResources()
{
    routing.hardwarePort().stopTransport();
    const auto& profile = profileAt(profileIndex.load());
    if (!isMaster() && !profile.hardware())
        routing.lanePort().requestStopNote(channelParameter(), profile.stopNote);
    for (int index = 1; index < LaneSet::laneCount; ++index)
        if (auto* lane = laneAt(index))
            lane->releaseResources();
}

void Processor::resetSoftwareClock() noexcept
{
    resetInPlace(softwareClock);
}

std::optional<TransportBlock> Processor::readTransport(int numSamples) noexcept
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return std::nullopt;
    const auto position = head->getPosition();
    if (!position.hasValue())
        return std::nullopt;

    const auto meter = position->getTimeSignature();
    const bool meterUsable = meter.hasValue() && meter->numerator >= 1 && meter->denominator >= 1;
    const double meterLength = meterUsable ? meter->numerator * 4.0 / meter->denominator : 0.0;
    if (meterUsable)
        barLength.store(meterLength);

    const auto ppq = position->getPpqPosition();
    const auto bpm = position->getBpm();
    if (!ppq.hasValue() || !bpm.hasValue() || !std::isfinite(*ppq) || !std::isfinite(*bpm) || *bpm <= 0.0)
        return std::nullopt;
    hostPpq.store(*ppq);
    hostTempo.store(*bpm);

    TransportBlock block;
    block.playing = position->getIsPlaying();
    block.looping = position->getIsLooping();
    block.ppq = *ppq;
    const auto barStart = position->getPpqPositionOfLastBarStart();
    if (barStart.hasValue() && std::isfinite(*barStart) && meterUsable)
    {
        block.lastBarStart = *barStart;
        block.barLength = meterLength;
    }
    block.tempo = *bpm;
    block.sampleRate = audioSampleRate;
    block.numSamples = numSamples;
    if (const auto samples = position->getTimeInSamples(); samples.hasValue())
        block.sampleTime = *samples;
    if (const auto loop = position->getLoopPoints(); loop.hasValue())
        if (std::isfinite(loop->ppqStart) && std::isfinite(loop->ppqEnd) && loop->ppqStart < loop->ppqEnd)
            block.loop = LoopRange{loop->ppqStart, loop->ppqEnd};
    return block;
}

void Processor::observeDirectTransport(const std::optional<TransportBlock>& transport) noexcept
{
    if (!hostPlays(transport))
    {
        if (previousDirectTransport.has_value())
        {
            routing.hardwarePort().cancel();
            previousDirectTransport.reset();
        }
        return;
    }

    if (previousDirectTransport.has_value())
    {
        const auto& previous = *previousDirectTransport;
        const bool differs = transport->ppq != previous.ppq || transport->sampleTime != previous.sampleTime;
        if (differs)
        {
            bool jump = transport->ppq < previous.ppq;
            if (!jump && transport->sampleTime.has_value() && previous.sampleTime.has_value())
            {
                int64_t expected = 0;
                jump = __builtin_add_overflow(*previous.sampleTime, static_cast<int64_t>(previous.numSamples),
                                              &expected) ||
                       expected != *transport->sampleTime;
            }
            else if (!jump)
            {
                const double expected = previous.ppq + previous.tempo * previous.numSamples / (audioSampleRate * 60.0);
                const double tolerance = std::max(4.0 * transport->tempo / (audioSampleRate * 60.0), 0.001);
                jump = std::abs(transport->ppq - expected) > tolerance;
            }
            if (jump)
                routing.hardwarePort().cancel();
        }
    }
    previousDirectTransport = transport;
}

bool Processor::lanePlayingEnabled() const noexcept
{
    const auto& root = master();
    bool solo = false;
    for (int index = 0; index < LaneSet::laneCount && !solo; ++index)
        solo = root.laneInUse(index) && root.laneAt(index)->laneSolo.load();
    return laneEnabled.load() && (!solo || laneSolo.load());
}

bool Processor::delayedStart() const noexcept
{
    return bspOwner()->delayedStartOn.load();
}

int Processor::startBar() const noexcept
{
    return bspOwner()->startCueBar.load();
}

bool Processor::takeArrangement(bool resetClocks) noexcept
{
    bool changed = false;
    if (arrangementLock.tryEnter())
    {
        if (appliedGeneration != arrangementGeneration)
        {
            audioArrangement = pendingArrangement;
            appliedGeneration = arrangementGeneration;
            changed = true;
        }
        arrangementLock.exit();
    }
    if (changed && resetClocks)
    {
        resetInPlace(arrangementClock);
        resetInPlace(cueScheduler);
        routing.hardwarePort().cancel();
    }
    return changed;
}

CueStatus Processor::sendCue(const ScheduledMIDI& cue, juce::MidiBuffer& midi, bool direct, double nowMs) noexcept
{
    return sendCueAs(profileAt(profileIndex.load()), cue, midi, direct, nowMs);
}

CueStatus Processor::sendCueAs(const InstrumentProfile& profile, const ScheduledMIDI& cue, juce::MidiBuffer& midi,
                               bool direct, double nowMs) noexcept
{
    const int value = cueValue(profile, cue.program);
    if (value < 0)
        return CueStatus::hostBufferRejected;

    const double due = dueTime(nowMs, cue.sampleOffset, audioSampleRate);
    CueStatus result;
    if (direct)
    {
        const int queued = routing.hardwarePort().enqueue(Cue{cue.channel, value, cue.lead}, due);
        if (queued == DirectMidiOutput::queued)
        {
            result = CueStatus::queuedForPort;
        }
        else
        {
            result = statusFor(queued);
            ++midiErrorCounts[static_cast<size_t>(errorFor(queued))];
        }
    }
    else if (midi.addEvent(juce::MidiMessage::programChange(cue.channel, value), cue.sampleOffset))
    {
        result = CueStatus::sentToHost;
    }
    else
    {
        result = CueStatus::hostBufferRejected;
        ++midiErrorCounts[hostBufferError];
    }

    lastCue.store(cue.program | (cue.channel << 7));
    report.lastSendStatus.store(static_cast<int>(result));
    ++cuesSent;
    if (hostPlayPosition.load() < 0.0 && (result == CueStatus::sentToHost || result == CueStatus::queuedForPort))
        routing.setLastDirectDue(due);
    return result;
}

void Processor::processSingleBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processLaneBlock(profileIndex.load(), buffer, midi);
}

void Processor::processLaneBlock(int index, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    const auto& profile = profileAt(index);
    const bool hardware = profile.hardware();
    const bool direct = hardware && routing.direct();
    const bool transportOnlyLane = profile.transportOnly();
    const bool offline = isNonRealtime();

    if (index == unresolvedProfileIndex)
    {
        buffer.clear();
        midi.clear();
        const auto transport = readTransport(numSamples);
        hostPlayPosition.store(hostPlays(transport) ? transport->ppq : -1.0);
        return;
    }

    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    buffer.clear();
    midi.clear();

    std::optional<Cue> request;
    if (const auto word = queuedCueWord.exchange(0); word != 0)
        request = cueOfManualCueWord(word);

    if (offline && hardware && (profile.custom == nullptr || direct || !isMaster()))
    {
        routing.hardwarePort().stopTransport();
        resetInPlace(managedTransport);
        report.transportStarted.store(false);
        observeDirectTransport(std::nullopt);
        hostPlayPosition.store(-1.0);
        resetInPlace(cueScheduler);
        resetInPlace(arrangementClock);
        report.cueStatus.store(static_cast<int>(CueStatus::offlineRendering));
        return;
    }

    takeArrangement(true);
    if (clockResetRequest.exchange(false))
    {
        resetInPlace(arrangementClock);
        routing.setLastDirectDue(-1.0);
        resetInPlace(managedTransport);
    }

    const auto transport = readTransport(numSamples);
    const int channel = channelParameter();
    const double lead = leadParameter();
    const bool enabled = lanePlayingEnabled();

    auto reset = [&]
    {
        resetInPlace(arrangementClock);
        resetInPlace(cueScheduler);
        resetInPlace(managedTransport);
        managedTransportActive = false;
        report.transportStarted.store(false);
        report.startBlocked.store(false);
        routing.setLastDirectDue(-1.0);
        laneWasEnabled = enabled;
    };

    if (!enabled)
    {
        if (laneWasEnabled)
        {
            if (managedTransportActive || report.transportStarted.load())
                routing.hardwarePort().stopTransport();
            else
                routing.hardwarePort().cancel();
            if (!isMaster())
                routing.lanePort().cancel();
        }
        reset();
        queuedCueWord.store(0);
        sendNowWord.store(0);
        const auto count = softwareClock.process({.profileIndex = 0,
                                                  .channel = channel,
                                                  .delayedStart = delayedStartOn.load(),
                                                  .startBar = startCueBar.load(),
                                                  .barLength = barLength.load(),
                                                  .arrangement = audioArrangement,
                                                  .transport = transport,
                                                  .blockLength = numSamples,
                                                  .sampleRate = audioSampleRate,
                                                  .sendNowSlot = -1,
                                                  .stopBar = 0},
                                                 softwareNotes);
        for (size_t i = 0; i < count; ++i)
        {
            const auto& note = softwareNotes[i];
            midi.addEvent(note.on ? juce::MidiMessage::noteOn(note.channel, note.note, static_cast<juce::uint8>(100))
                                  : juce::MidiMessage::noteOff(note.channel, note.note, static_cast<juce::uint8>(0)),
                          note.offset);
        }
        softwareClockActive = false;
        hostPlayPosition.store(hostPlays(transport) ? transport->ppq : -1.0);
        return;
    }
    if (!laneWasEnabled)
        reset();

    routing.hardwarePort().setHostPlaying(offline || hostPlays(transport), delayedStartOn.load() || offline);

    if (preparePlaybackRequest.exchange(false) && transport.has_value() && !transport->playing)
    {
        resetInPlace(arrangementClock);
        resetInPlace(managedTransport);
        routing.hardwarePort().cancel();
        routing.setLastDirectDue(-1.0);
        report.startBlocked.store(false);
    }

    hostPlayPosition.store(hostPlays(transport) ? transport->ppq : -1.0);

    if (direct)
        observeDirectTransport(transport);
    else if (previousDirectTransport.has_value())
        observeDirectTransport(std::nullopt);

    if (!hardware || softwareClockActive)
    {
        // A hardware lane runs the software clock only to wind the previous instrument down; a
        // send-now request stays for its own cueing below.
        int sendNowSlot = -1;
        if (!hardware)
            if (const auto word = sendNowWord.exchange(0); word != 0)
                sendNowSlot = slotOfCueWord(word);
        const auto count = softwareClock.process({.profileIndex = hardware ? 0 : index,
                                                  .channel = channel,
                                                  .delayedStart = delayedStartOn.load(),
                                                  .startBar = startCueBar.load(),
                                                  .barLength = barLength.load(),
                                                  .arrangement = audioArrangement,
                                                  .transport = transport,
                                                  .blockLength = numSamples,
                                                  .sampleRate = audioSampleRate,
                                                  .sendNowSlot = sendNowSlot,
                                                  .stopBar = stopCueBar.load()},
                                                 softwareNotes);
        for (size_t i = 0; i < count; ++i)
        {
            const auto& note = softwareNotes[i];
            if (note.on)
                midi.addEvent(juce::MidiMessage::noteOn(note.channel, note.note,
                                                        static_cast<juce::uint8>(juce::jlimit(1, 127, note.velocity))),
                              note.offset);
            else
                midi.addEvent(juce::MidiMessage::noteOff(note.channel, note.note, static_cast<juce::uint8>(0)),
                              note.offset);
        }
        softwareClockActive = !hardware;
        report.transportStarted.store(softwareClock.running);
        if (!hardware)
        {
            queuedCueWord.store(0);
            report.cueStatus.store(
                static_cast<int>(hostPlays(transport) ? CueStatus::followingHost : CueStatus::waitingForPlayback));
            return;
        }
    }

    if (transportOnlyLane)
    {
        if (routing.hardwarePort().status() != DirectMidiOutput::ready)
        {
            resetInPlace(managedTransport);
            report.transportStarted.store(false);
            sendNowWord.store(0);
            return;
        }
        if (!direct && !managedTransportActive)
            return;
        runManagedTransport(profile, direct, true, transport, channel, lead, nowMs, midi);
        return;
    }
    if (delayedStartOn.load())
    {
        if (direct || managedTransportActive)
            if (runManagedTransport(profile, direct, false, transport, channel, lead, nowMs, midi))
                return;
    }
    else if (managedTransportActive)
    {
        runManagedTransport(profile, false, false, transport, channel, lead, nowMs, midi);
    }

    // Plain cueing
    if (const auto word = sendNowWord.exchange(0); word != 0)
        sendCueAs(profile, ScheduledMIDI{channelOfCueWord(word), slotOfCueWord(word), 0.0, 0}, midi, direct, nowMs);

    if (audioArrangement.count > 0)
    {
        CueStatus status = CueStatus::followingHost;
        if (lead <= 0.0 && profile.custom == nullptr)
            status = CueStatus::leadRequired;
        else if (!transport.has_value())
            status = CueStatus::waitingForTempo;
        else if (!transport->playing)
            status = CueStatus::waitingForPlayback;
        else if (transport->looping && !transport->loop.has_value())
            status = CueStatus::waitingForLoop;

        const auto count =
            arrangementClock.process(audioArrangement, transport, channel, lead, scheduled, profile.custom != nullptr);
        for (size_t i = 0; i < count; ++i)
        {
            const auto result = sendCueAs(profile, scheduled[i], midi, direct, nowMs);
            if (result != CueStatus::sentToHost && result != CueStatus::queuedForPort)
                arrangementClock.primed.reset();
            if (result == CueStatus::hostBufferRejected || result == CueStatus::portUnavailable ||
                result == CueStatus::portQueueFull || status == CueStatus::followingHost)
                status = result;
        }
        report.cueStatus.store(static_cast<int>(status));
    }
    else if (const auto event = cueScheduler.process(transport, request); event.has_value())
    {
        report.cueStatus.store(static_cast<int>(sendCueAs(profile, *event, midi, direct, nowMs)));
    }
    else
    {
        report.cueStatus.store(static_cast<int>(cueScheduler.status));
    }
}

bool Processor::runManagedTransport(const InstrumentProfile& profile, bool active, bool transportOnlyLane,
                                    const std::optional<TransportBlock>& transport, int channel, double lead,
                                    double nowMs, juce::MidiBuffer& midi)
{
    const double length = barLength.load();
    const int startCue = startCueBar.load();
    const int stopCue = stopCueBar.load();
    double startPosition = -1.0;
    if (transportOnlyLane && !delayedStartOn.load())
        startPosition = 0.0;
    else if (startCue >= 1)
        startPosition = length * (startCue - 1);
    const double stopPosition = stopCue >= 1 ? length * (stopCue - 1) : -1.0;

    if (!hostPlays(transport))
        report.startBlocked.store(false);
    if (active && !transportOnlyLane && report.startBlocked.load())
    {
        report.transportStarted.store(false);
        return true;
    }

    const auto count = managedTransport.process({.active = active,
                                                 .startPosition = startPosition,
                                                 .stopPosition = stopPosition,
                                                 .arrangement = transportOnlyLane ? emptyArrangement : audioArrangement,
                                                 .transport = transport,
                                                 .channel = channel,
                                                 .lead = lead},
                                                transportEvents);
    managedTransportActive = active;

    bool started = report.transportStarted.load();
    auto abandon = [this]
    {
        routing.hardwarePort().stopTransport();
        resetInPlace(managedTransport);
    };
    for (size_t i = 0; i < count; ++i)
    {
        const auto& event = transportEvents[i];
        const double due = dueTime(nowMs, event.offset, audioSampleRate);
        if (event.kind == programChange)
        {
            const auto result =
                sendCueAs(profile, ScheduledMIDI{channel, event.value, lead, event.offset}, midi, true, nowMs);
            if (result != CueStatus::queuedForPort)
                managedTransport.openingWord = -1;
            else if (!started)
                routing.setLastDirectDue(due);
            continue;
        }
        if (event.kind == midiStart && !transportOnlyLane)
        {
            const double gap = transport.has_value() && transport->tempo > 0.0
                                   ? std::max(lead * 60000.0 / transport->tempo, 50.0)
                                   : 500.0;
            const double opening = routing.lastDirectDue();
            if (opening < 0.0 || due - opening < gap)
            {
                abandon();
                report.startBlocked.store(true);
                break;
            }
        }
        const int queued = routing.hardwarePort().enqueueMessage(transportMessage(event.kind), due);
        if (queued != DirectMidiOutput::queued)
        {
            ++midiErrorCounts[static_cast<size_t>(errorFor(queued))];
            abandon();
            break;
        }
        if (event.kind == midiStart)
            started = true;
        else if (event.kind == midiStop)
            started = false;
    }
    report.transportStarted.store(managedTransport.started);

    if (active || transportOnlyLane)
    {
        sendNowWord.store(0);
        report.cueStatus.store(
            static_cast<int>(hostPlays(transport) ? CueStatus::followingHost : CueStatus::waitingForPlayback));
        return true;
    }
    return false;
}

void Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    auto inClockGroup = [](const Processor& lane) { return lane.clockGroupSize() > 0 && lane.routing.groupId() > 0; };
    jassert(isMaster());
    auto& set = *laneSet();

    if (set.inUse(0))
    {
        const auto work = set.workOnPrimaryLane();
        if (set.inUse(0) && !inClockGroup(*this))
        {
            processSingleBlock(buffer, midi);
        }
        else
        {
            buffer.clear();
            midi.clear();
            const auto transport = readTransport(numSamples);
            hostPlayPosition.store(hostPlays(transport) ? transport->ppq : -1.0);
        }
    }
    else
    {
        buffer.clear();
        midi.clear();
        const auto transport = readTransport(numSamples);
        hostPlayPosition.store(hostPlays(transport) ? transport->ppq : -1.0);
        queuedCueWord.store(0);
        sendNowWord.store(0);
    }

    auto* head = getPlayHead();
    const bool offline = isNonRealtime();
    const double position = hostPlayPosition.load();
    for (int index = 1; index < LaneSet::laneCount; ++index)
    {
        const auto work = set.workOnLane(static_cast<size_t>(index - 1));
        if (set.inUse(index))
        {
            auto& child = *set.laneAt(index);
            child.setPlayHead(head);
            child.setNonRealtime(offline);
            child.hostPlayPosition.store(position);
            // The lane's profile for this block: read once, so the block never mixes two.
            const int childProfile = child.profileIndex.load();
            const bool hardware = profileAt(childProfile).hardware();
            if (inClockGroup(child))
            {
                // Driven by the clock-group pass below.
            }
            else if (offline && !hardware)
            {
                child.resetSoftwareClock();
                child.softwareClockActive = false;
                child.report.transportStarted.store(false);
                child.routing.lanePort().cancel();
            }
            else if (hardware || child.routing.lanePort().status() == DirectMidiOutput::ready)
            {
                laneMidiScratch.clear();
                child.processLaneBlock(childProfile, buffer, laneMidiScratch);
                if (!offline)
                    forwardLaneScratch(child, profileAt(childProfile), juce::Time::getMillisecondCounterHiRes());
            }
            else
            {
                child.resetSoftwareClock();
                child.softwareClockActive = false;
            }
        }
    }

    const auto work = set.workOnClockGroups();
    const auto transport = readTransport(numSamples);
    runClockGroups(transport, juce::Time::getMillisecondCounterHiRes());
}

void Processor::forwardLaneScratch(Processor& child, const InstrumentProfile& profile, double nowMs) noexcept
{
    bool refused = false;
    for (const auto metadata : laneMidiScratch)
    {
        const auto message = metadata.getMessage();
        const int queued =
            child.routing.lanePort().enqueueMessage(message, dueTime(nowMs, metadata.samplePosition, audioSampleRate));
        if (queued == DirectMidiOutput::queued)
            continue;
        refused = true;
        ++child.midiErrorCounts[static_cast<size_t>(errorFor(queued))];
        // The lane reported this Program Change as handed to the host; the lane port did not take it.
        if (message.isProgramChange())
        {
            child.report.cueStatus.store(static_cast<int>(statusFor(queued)));
            child.report.lastSendStatus.store(static_cast<int>(statusFor(queued)));
        }
    }
    if (refused && !profile.hardware())
    {
        child.routing.lanePort().cancel();
        child.routing.lanePort().requestStopNote(child.channelParameter(), profile.stopNote);
        child.resetSoftwareClock();
        child.softwareClockActive = false;
    }
}

void Processor::runClockGroups(const std::optional<TransportBlock>& transport, double nowMs) noexcept
{
    for (int index = 0; index < LaneSet::laneCount; ++index)
        if (laneInUse(index) && laneAt(index)->ownsClockGroup())
            runClockGroup(*laneAt(index), transport, nowMs);
}

void Processor::runClockGroup(Processor& owner, const std::optional<TransportBlock>& transport, double nowMs) noexcept
{
    const int size = std::min(owner.clockGroupSize(), static_cast<int>(maxClockGroupParts));
    if (size <= 0 || !owner.routing.hasClockGroup())
        return;
    bool complete = owner.routing.groupId() > 0;
    std::array<Processor*, maxClockGroupParts> parts{};
    std::array<ClockGroupPart, maxClockGroupParts> partInputs{};

    auto assign = [&](Processor& lane)
    {
        if (!owner.sharesClockGroup(lane))
            return;
        const int part = lane.clockPart();
        if (part < 0 || part >= size || parts[static_cast<size_t>(part)] != nullptr)
        {
            complete = false;
            return;
        }
        parts[static_cast<size_t>(part)] = &lane;
        lane.hostPlayPosition.store(hostPlays(transport) ? transport->ppq : -1.0);
        if (transport.has_value())
        {
            // A host that gives no bar start reports a bar length of 0; the lane keeps its last one.
            if (transport->barLength > 0.0)
                lane.barLength.store(transport->barLength);
            lane.hostPpq.store(transport->ppq);
            lane.hostTempo.store(transport->tempo);
        }
        lane.takeArrangement(false);
        auto& target = partInputs[static_cast<size_t>(part)];
        target.arrangement = &lane.audioArrangement;
        target.channel = lane.channelParameter();
        target.profile = &profileAt(lane.profileIndex.load());
        target.mayPlay = lane.lanePlayingEnabled();
    };
    for (int index = 0; index < LaneSet::laneCount; ++index)
        if (laneInUse(index))
            assign(*laneAt(index));
    for (int part = 0; part < size; ++part)
        if (parts[static_cast<size_t>(part)] == nullptr)
            complete = false;

    const bool offline = isNonRealtime();
    const double length = owner.barLength.load();
    const int startCue = owner.startCueBar.load();
    const int stopCue = owner.stopCueBar.load();
    double startPosition = 0.0;
    if (owner.delayedStartOn.load())
        startPosition = startCue >= 1 ? length * (startCue - 1) : -1.0;
    const double stopPosition = stopCue >= 1 ? length * (stopCue - 1) : -1.0;

    const auto outcome = owner.routing.runClockGroup(
        {.parts = std::span<const ClockGroupPart>(partInputs.data(), static_cast<size_t>(size)),
         .complete = complete,
         .resetClock = owner.clockResetRequest.exchange(false),
         .transferBusy = owner.bspTransferBusy(),
         .startPosition = startPosition,
         .stopPosition = stopPosition,
         .transport = transport,
         .offline = offline,
         .nowMs = nowMs,
         .sampleRate = audioSampleRate});

    if (const auto& refusal = outcome.refusal)
    {
        auto& counted = refusal->part >= 0 ? *parts[static_cast<size_t>(refusal->part)] : owner;
        ++counted.midiErrorCounts[static_cast<size_t>(errorFor(refusal->enqueueResult))];
    }
    for (int part = 0; part < size; ++part)
    {
        if (auto* lane = parts[static_cast<size_t>(part)])
        {
            if (const int sent = outcome.cuesSent[static_cast<size_t>(part)]; sent > 0)
            {
                lane->lastCue.store(outcome.lastCue[static_cast<size_t>(part)]);
                lane->cuesSent += sent;
                lane->report.lastSendStatus.store(static_cast<int>(CueStatus::queuedForPort));
            }
            lane->report.transportStarted.store(outcome.transportStarted);
            lane->queuedCueWord.store(0);
            lane->sendNowWord.store(0);
            lane->report.cueStatus.store(
                static_cast<int>(offline ? CueStatus::offlineRendering : CueStatus::followingHost));
        }
    }
}

} // namespace kestrova::tamberlin
