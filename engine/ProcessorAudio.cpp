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
// Given to the managed transport of a transport-only lane in place of its cues, so that it has no
// Program Changes to schedule.
const Arrangement emptyArrangement{};

// Turns a place in the block into a clock time: offset 480 at 48000 Hz is due 10 ms after nowMs.
double dueTime(double nowMs, int sampleOffset, double sampleRate) noexcept
{
    return nowMs + static_cast<double>(sampleOffset) * 1000.0 / sampleRate;
}

// An unreadable transport counts as a standing host.
bool hostPlays(const std::optional<TransportBlock>& transport) noexcept
{
    return transport.has_value() && transport->playing;
}

// The host position a lane shows: ppq while the host plays, -1 otherwise.
double playPosition(const std::optional<TransportBlock>& transport) noexcept
{
    return hostPlays(transport) ? transport->ppq : -1.0;
}

// Meant for refused results only: anything but notReady counts as a full queue, and that would
// include a successful one. statusFor splits the results the same way, so the error counter and
// the status shown agree.
int errorFor(int enqueueResult) noexcept
{
    return enqueueResult == DirectMidiOutput::notReady ? Processor::portUnavailableError : Processor::queueFullError;
}

CueStatus statusFor(int enqueueResult) noexcept
{
    return enqueueResult == DirectMidiOutput::notReady ? CueStatus::portUnavailable : CueStatus::portQueueFull;
}

// Every kind other than stop and start becomes a clock tick, so callers must sort out Program
// Changes first.
juce::MidiMessage transportMessage(int kind) noexcept
{
    switch (kind)
    {
    case midiStop:
        return juce::MidiMessage::midiStop();
    case midiStart:
        return juce::MidiMessage::midiStart();
    default:
        return juce::MidiMessage::midiClock();
    }
}

// The MIDI value that selects a slot on a lane's profile, or -1 when the slot cannot be sent.
int cueValue(const InstrumentProfile& profile, int slot) noexcept
{
    // With a patternCount of 128, slots 0 to 127 pass. Callers must test for -1 before building a
    // message. A custom profile maps the slot to its own value; other profiles send the slot
    // number itself.
    if (slot < 0 || slot >= profile.patternCount)
        return -1;
    if (profile.custom != nullptr)
        return slotValue(profile, slot);
    return slot;
}
} // namespace

void Processor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    prepareInternal(sampleRate, maximumExpectedSamplesPerBlock, true);
}

// Puts the lane's playback back to its beginning: clocks, pending manual cue, shown position and
// reports are reset, so nothing of an earlier run carries on. With recurse set, the existing
// secondary lanes get the same treatment, each without a further recursion.
void Processor::prepareInternal(double sampleRate, int samplesPerBlock, bool recurse)
{
    // The master's rate also times its secondary lanes, which the audio thread may be running
    // while lane 1 alone is prepared again: an unchanged rate is not written.
    if (audioSampleRate != sampleRate)
        audioSampleRate = sampleRate;
    preparedSampleRate = sampleRate;
    preparedBlockSize = samplesPerBlock;
    audioBlockSize = samplesPerBlock;
    // Reserved here because the audio thread later fills this buffer and must not allocate while
    // doing so.
    laneMidiScratch.ensureSize(65536);

    if (recurse)
        for (auto& lane : lanes)
            if (lane != nullptr)
                lane->prepareInternal(sampleRate, samplesPerBlock, false);

    resetSoftwareClock();
    softwareClockActive = false;
    // The port is stopped explicitly, since the resets below forget that a transport was running
    // and so could no longer lead to a Stop.
    hardwarePort.stopTransport();
    resetInPlace(managedTransport);
    if (auto* group = groupRun.state())
        resetInPlace(group->clock);
    clockGroupBlocked.store(false);
    managedTransportActive = false;
    report.transportStarted.store(false);
    previousDirectTransport.reset();
    hostPlayPosition.store(-1.0);
    resetInPlace(cueScheduler);
    resetInPlace(arrangementClock);
    manualCueRequest.store(0);
    report.cueStatus.store(static_cast<int>(CueStatus::noRequest));
}

void Processor::releaseResources()
{
    hardwarePort.stopTransport();
    const auto& profile = profileAt(profileIndex());
    // Only a secondary lane with a software instrument plays notes through its lane port, so only
    // there is a stop note asked for. Hardware lanes are covered by stopping the hardware port
    // above.
    if (!isMaster() && !profile.hardware())
        lanePort.requestStopNote(channelParameter(), profile.stopNote);
    for (auto& lane : lanes)
        if (lane != nullptr)
            lane->releaseResources();
}

void Processor::resetSoftwareClock() noexcept
{
    resetInPlace(softwareClock);
}

// Besides building the block, this keeps lastBarLength, lastHostPpq and hostTempo up to date. The
// bar length is stored before position and tempo are checked, so a host that reports only a meter
// still updates it.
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
    // The length is in quarter notes: 6/8 gives 6 * 4 / 8 = 3.0 and 7/8 gives 3.5. Without a
    // usable meter, lastBarLength keeps its earlier value.
    const double meterLength = meterUsable ? meter->numerator * 4.0 / meter->denominator : 0.0;
    if (meterUsable)
        lastBarLength.store(meterLength);

    const auto ppq = position->getPpqPosition();
    const auto bpm = position->getBpm();
    // Later code divides by the tempo and compares positions, so a zero tempo or a non-finite
    // number makes the whole transport unreadable.
    if (!ppq.hasValue() || !bpm.hasValue() || !std::isfinite(*ppq) || !std::isfinite(*bpm) || *bpm <= 0.0)
        return std::nullopt;
    lastHostPpq.store(*ppq);
    hostTempo.store(*bpm);

    TransportBlock block;
    block.playing = position->getIsPlaying();
    block.looping = position->getIsLooping();
    block.ppq = *ppq;
    const auto barStart = position->getPpqPositionOfLastBarStart();
    // Bar start and bar length are filled in together or not at all.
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
    // An empty, reversed or non-finite range is left out. The block can then be looping without a
    // loop, which playCues reports as waitingForLoop.
    if (const auto loop = position->getLoopPoints(); loop.hasValue())
        if (std::isfinite(loop->ppqStart) && std::isfinite(loop->ppqEnd) && loop->ppqStart < loop->ppqEnd)
            block.loop = LoopRange{loop->ppqStart, loop->ppqEnd};
    return block;
}

// Messages are queued on the hardware port with due times computed from the current position. When
// the host stops or jumps, those times no longer fit, so the queue is cancelled. A block that
// reports the same place as the previous one is not judged.
void Processor::observeDirectTransport(const std::optional<TransportBlock>& transport) noexcept
{
    if (!hostPlays(transport))
    {
        if (previousDirectTransport.has_value())
        {
            hardwarePort.cancel();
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
            // Any step backwards is a jump, and that includes the wrap at the end of a loop.
            bool jump = transport->ppq < previous.ppq;
            if (!jump && transport->sampleTime.has_value() && previous.sampleTime.has_value())
            {
                int64_t expected = 0;
                // With sample times the check is exact: after a block of 512 samples at 96000 only
                // 96512 continues it. A sum that overflows counts as a jump.
                jump = __builtin_add_overflow(*previous.sampleTime, static_cast<int64_t>(previous.numSamples),
                                              &expected) ||
                       expected != *transport->sampleTime;
            }
            else if (!jump)
            {
                // Without sample times the position is predicted from the tempo: 512 samples at
                // 120 bpm and 48000 Hz advance it by 120 * 512 / 2880000, about 0.0213 quarter
                // notes.
                const double expected = previous.ppq + previous.tempo * previous.numSamples / (audioSampleRate * 60.0);
                // Allows for four samples of drift but at least 0.001; at 120 bpm and 48000 Hz
                // four samples are only about 0.00017, so the floor applies.
                const double tolerance = std::max(4.0 * transport->tempo / (audioSampleRate * 60.0), 0.001);
                jump = std::abs(transport->ppq - expected) > tolerance;
            }
            if (jump)
                hardwarePort.cancel();
        }
    }
    previousDirectTransport = transport;
}

// Applies the solo rule of takeLaneSettings to the live switches, so the answer can be ahead of
// playsThisCallback, which stays fixed for a whole callback. Lanes out of use do not count towards
// solo.
bool Processor::lanePlayingEnabled() const noexcept
{
    const auto& root = master();
    bool solo = root.primaryLaneCreated.load() && root.soloOn.load();
    for (size_t k = 0; k < root.lanes.size() && !solo; ++k)
        solo = root.lanes[k] != nullptr && root.laneActive[k].load() && root.lanes[k]->soloOn.load();
    return laneEnabled.load() && (!solo || soloOn.load());
}

bool Processor::delayedStart() const noexcept
{
    return bspOwner()->delayedStartOn.load();
}

int Processor::startBar() const noexcept
{
    return bspOwner()->startCueBar.load();
}

// Copies a newly published arrangement for the audio thread and tells whether it did. If the
// message thread holds the lock, the old cues play on; the generations still differ, so the next
// block tries again.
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
    // The clocks' progress and the messages already queued belong to the old cue list. Clock-group
    // lanes pass false, because their timing is kept by the owner's group clock.
    if (changed && resetClocks)
    {
        resetInPlace(arrangementClock);
        resetInPlace(cueScheduler);
        hardwarePort.cancel();
    }
    return changed;
}

// Works in two passes: solo depends on every lane, so all settings must be taken before the first
// lane is decided. A solo on the last lane thus silences lane 1 in the same callback.
void Processor::takeLaneSettings() noexcept
{
    takeSettings(primaryLaneCreated.load());
    for (size_t k = 0; k < lanes.size(); ++k)
        if (lanes[k] != nullptr)
            lanes[k]->takeSettings(laneActive[k].load());

    // Solo holds while any lane in use is soloed; a lane plays when it is enabled and, while solo
    // holds, soloed itself.
    bool solo = takenInUse && blockSettings().solo;
    for (const auto& lane : lanes)
        solo = solo || (lane != nullptr && lane->takenInUse && lane->blockSettings().solo);
    auto decide = [solo](Processor& lane)
    {
        const auto& settings = lane.blockSettings();
        // A lane that is soloed but disabled still silences the others and does not play itself.
        lane.playsThisCallback = settings.enabled && (!solo || settings.solo);
    };
    decide(*this);
    for (auto& lane : lanes)
        if (lane != nullptr)
            decide(*lane);
}

// Takes the settings this lane works with for the whole callback. A reset request is only noted in
// clockResetDue, which stays set until applyClockReset or, for a group owner, runClockGroup uses
// it up.
void Processor::takeSettings(bool inUse) noexcept
{
    // The message thread publishes a change before it asks for the reset that goes with it, so a
    // reset taken here always comes with the settings that asked for it.
    if (clockResetRequest.load(std::memory_order_acquire) && clockResetRequest.exchange(false))
        clockResetDue = true;
    // Read before the settings: if the lane changes in between, the revision no longer matches and
    // inUseSinceTake holds the lane back. Read afterwards, such a change could pass unnoticed.
    revisionAtTake = laneRevisionCount.load();
    settingsHandOff.take(channelParameter(), leadParameter());
    takenInUse = inUse;
}

bool Processor::inUseSinceTake() const noexcept
{
    // A lane reset or restored after the take (taken out of use and brought back) may hold other
    // settings by now: it plays from the next callback on.
    return takenInUse && laneRevisionCount.load() == revisionAtTake;
}

CueStatus Processor::sendCue(const ScheduledMIDI& cue, juce::MidiBuffer& midi, bool direct, double nowMs) noexcept
{
    return sendCueAs(*blockSettings().profile, cue, midi, direct, nowMs);
}

// Sends one Program Change, either to the hardware port with a due time or into the MIDI buffer at
// its sample offset. The outcome is returned and also published for the windows and the monitor.
CueStatus Processor::sendCueAs(const InstrumentProfile& profile, const ScheduledMIDI& cue, juce::MidiBuffer& midi,
                               bool direct, double nowMs) noexcept
{
    const int value = cueValue(profile, cue.program);
    // An unsendable slot leaves here without touching the error counters or the last-cue report.
    if (value < 0)
        return CueStatus::hostBufferRejected;

    const double due = dueTime(nowMs, cue.sampleOffset, audioSampleRate);
    CueStatus result;
    if (direct)
    {
        const int queued = hardwarePort.enqueue(Cue{cue.channel, value, cue.lead}, due);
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
        // On a secondary lane the buffer is only the scratch buffer; forwardLaneScratch corrects
        // the reports if the lane port then refuses the message.
        result = CueStatus::sentToHost;
    }
    else
    {
        result = CueStatus::hostBufferRejected;
        ++midiErrorCounts[hostBufferError];
    }

    // Packs the program into the low seven bits and the channel above them: program 5 on channel 3
    // gives 5 | 384 = 389. Refused sends are recorded too; lastSendStatus tells them apart.
    lastCue.store(cue.program | (cue.channel << 7));
    report.lastSendStatus.store(static_cast<int>(result));
    ++cuesSent;
    // A cue sent while the host stands may be the one that opens the next run. runManagedTransport
    // measures from this time whether the instrument had long enough before Start.
    if (hostPlayPosition.load() < 0.0 && (result == CueStatus::sentToHost || result == CueStatus::queuedForPort))
        lastDirectDueMs.store(due);
    return result;
}

void Processor::processSingleBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processLaneBlock(buffer, midi);
}

// One lane's block. The stages run in a fixed order, and each may end the block: offline
// stand-down, the enable state, the software clock, the transport clock, and last the plain cues.
// Arrangement and clock reset come before them, so every stage works with current cues.
void Processor::processLaneBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto& settings = blockSettings();
    const int numSamples = buffer.getNumSamples();
    const bool offline = isNonRealtime();
    if (settings.unresolved())
        return standStill(buffer, midi);

    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    buffer.clear();
    midi.clear();
    // Taken before the early returns below, so a manual cue that arrives while the lane is silent
    // is used up instead of sounding later.
    const auto request = takeManualCue();
    if (offline && silentWhileRenderingOffline(settings))
        return standDownForOfflineRendering();

    takeArrangement(true);
    applyClockReset();
    const auto transport = readTransport(numSamples);
    if (!followEnableState(settings, transport, numSamples, midi))
        return;

    hardwarePort.setHostPlaying(offline || hostPlays(transport), settings.delayedStart || offline);
    takePreparePlaybackRequest(transport);
    hostPlayPosition.store(playPosition(transport));
    guardHardwarePort(settings, transport);

    if (runSoftwareClock(settings, transport, numSamples, midi))
        return;
    if (runTransportClock(settings, transport, nowMs, midi))
        return;
    playCues(settings, transport, request, nowMs, midi);
}

// The transport is still read, which keeps the shown position and the stored tempo and bar length
// current while the lane is silent.
void Processor::standStill(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    midi.clear();
    hostPlayPosition.store(playPosition(readTransport(buffer.getNumSamples())));
}

std::optional<Cue> Processor::takeManualCue() noexcept
{
    // The exchange makes sure a request is played once; 0 means that none is waiting.
    if (const auto word = manualCueRequest.exchange(0); word != 0)
        return cueOfManualCueWord(word);
    return std::nullopt;
}

bool Processor::silentWhileRenderingOffline(const LaneSettings& settings) const noexcept
{
    // Lane 1 with a custom hardware profile routed through the host renders its Program Changes
    // into the host's MIDI.
    return settings.hardware() && (!settings.custom() || settings.sendsDirect() || !isMaster());
}

void Processor::standDownForOfflineRendering() noexcept
{
    hardwarePort.stopTransport();
    resetInPlace(managedTransport);
    report.transportStarted.store(false);
    // Passing no transport cancels the port's queue and forgets the last observed block, so the
    // first block after rendering is not compared with one from before it.
    observeDirectTransport(std::nullopt);
    hostPlayPosition.store(-1.0);
    resetInPlace(cueScheduler);
    resetInPlace(arrangementClock);
    report.cueStatus.store(static_cast<int>(CueStatus::offlineRendering));
}

// Restarts the arrangement and the managed transport once per request. Setting lastDirectDueMs to
// -1 also means that no opening cue counts as sent, so a later Start needs a new one first.
void Processor::applyClockReset() noexcept
{
    if (!std::exchange(clockResetDue, false))
        return;
    resetInPlace(arrangementClock);
    lastDirectDueMs.store(-1.0);
    resetInPlace(managedTransport);
}

// Returns whether the lane goes on with this block. A disabled lane gets its output stopped on the
// first silent block; on every silent block its clocks are reset and the software clock runs once
// more with no instrument.
bool Processor::followEnableState(const LaneSettings& settings, const std::optional<TransportBlock>& transport,
                                  int numSamples, juce::MidiBuffer& midi)
{
    const bool enabled = playsThisCallback;
    auto reset = [&]
    {
        resetInPlace(arrangementClock);
        resetInPlace(cueScheduler);
        resetInPlace(managedTransport);
        managedTransportActive = false;
        report.transportStarted.store(false);
        report.startBlocked.store(false);
        lastDirectDueMs.store(-1.0);
        laneWasEnabled = enabled;
    };
    if (enabled)
    {
        // A lane that is switched back on begins with fresh clocks and does not resume where it
        // was silenced.
        if (!laneWasEnabled)
            reset();
        return true;
    }

    if (laneWasEnabled)
    {
        // A running transport needs a Stop; for a lane that only queued cues, cancelling them is
        // enough.
        if (managedTransportActive || report.transportStarted.load())
            hardwarePort.stopTransport();
        else
            hardwarePort.cancel();
        if (!isMaster())
            lanePort.cancel();
    }
    reset();
    // Requests made while the lane is off are dropped, or they would fire when it is switched on
    // again.
    manualCueRequest.store(0);
    sendNowRequest.store(0);
    // Profile 0 is no instrument: the clock stops the previous one and delivers what it owes.
    const auto count = softwareClock.process({.profileIndex = 0,
                                              .channel = settings.channel,
                                              .delayedStart = settings.delayedStart,
                                              .startBar = settings.startBar,
                                              .barLength = lastBarLength.load(),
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
    hostPlayPosition.store(playPosition(transport));
    return false;
}

void Processor::takePreparePlaybackRequest(const std::optional<TransportBlock>& transport) noexcept
{
    // The exchange comes first, so a request that arrives while the host plays, or without a
    // readable transport, is used up and does not act later.
    if (!preparePlaybackRequest.exchange(false) || !transport.has_value() || transport->playing)
        return;
    resetInPlace(arrangementClock);
    resetInPlace(managedTransport);
    hardwarePort.cancel();
    lastDirectDueMs.store(-1.0);
    report.startBlocked.store(false);
}

// A direct lane is watched block by block. When it changes to host routing, the single call
// without a transport cancels what is still queued and ends the watching.
void Processor::guardHardwarePort(const LaneSettings& settings, const std::optional<TransportBlock>& transport) noexcept
{
    if (settings.sendsDirect())
        observeDirectTransport(transport);
    else if (previousDirectTransport.has_value())
        observeDirectTransport(std::nullopt);
}

// Returns true when a software instrument has handled the block completely. For a hardware lane
// the result is false, so its own transport and cueing follow even after a wind-down.
bool Processor::runSoftwareClock(const LaneSettings& settings, const std::optional<TransportBlock>& transport,
                                 int numSamples, juce::MidiBuffer& midi)
{
    const bool hardware = settings.hardware();
    if (hardware && !softwareClockActive)
        return false;

    // A hardware lane runs the software clock only to wind the previous instrument down; a
    // send-now request stays for its own cueing below.
    int sendNowSlot = -1;
    if (!hardware)
        if (const auto word = sendNowRequest.exchange(0); word != 0)
            sendNowSlot = slotOfCueWord(word);
    const auto count = softwareClock.process({.profileIndex = hardware ? 0 : settings.profileIndex,
                                              .channel = settings.channel,
                                              .delayedStart = settings.delayedStart,
                                              .startBar = settings.startBar,
                                              .barLength = lastBarLength.load(),
                                              .arrangement = audioArrangement,
                                              .transport = transport,
                                              .blockLength = numSamples,
                                              .sampleRate = audioSampleRate,
                                              .sendNowSlot = sendNowSlot,
                                              .stopBar = settings.stopBar},
                                             softwareNotes);
    for (size_t i = 0; i < count; ++i)
    {
        const auto& note = softwareNotes[i];
        // A MIDI note-on with velocity 0 is read as a note-off, so the velocity is kept at 1 or
        // above.
        if (note.on)
            midi.addEvent(juce::MidiMessage::noteOn(note.channel, note.note,
                                                    static_cast<juce::uint8>(juce::jlimit(1, 127, note.velocity))),
                          note.offset);
        else
            midi.addEvent(juce::MidiMessage::noteOff(note.channel, note.note, static_cast<juce::uint8>(0)),
                          note.offset);
    }
    // Remembers that a software instrument was playing. After a change to a hardware profile this
    // gives the clock exactly one more run, to end its notes.
    softwareClockActive = !hardware;
    report.transportStarted.store(softwareClock.running);
    if (hardware)
        return false;
    manualCueRequest.store(0);
    report.cueStatus.store(
        static_cast<int>(hostPlays(transport) ? CueStatus::followingHost : CueStatus::waitingForPlayback));
    return true;
}

// Returns true when the block is finished and false when playCues should follow. A transport-only
// lane always finishes here, since it has no cues to play.
bool Processor::runTransportClock(const LaneSettings& settings, const std::optional<TransportBlock>& transport,
                                  double nowMs, juce::MidiBuffer& midi)
{
    const bool direct = settings.sendsDirect();
    if (settings.transportOnly())
    {
        if (hardwarePort.status() != DirectMidiOutput::ready)
        {
            // With the port not ready, the managed transport is reset so that it does not go on as
            // if its Start had reached the instrument.
            resetInPlace(managedTransport);
            report.transportStarted.store(false);
            sendNowRequest.store(0);
            return true;
        }
        // A lane no longer routed directly gets one more run, with active false, if its transport
        // was still managed.
        if (direct || managedTransportActive)
            runManagedTransport(settings, direct, transport, nowMs, midi);
        return true;
    }
    if (settings.delayedStart)
        return (direct || managedTransportActive) && runManagedTransport(settings, direct, transport, nowMs, midi);
    // Without a delayed start a managed transport that ran before sends its final Stop, and plain
    // cueing follows in the same block.
    if (managedTransportActive)
        runManagedTransport(settings, false, transport, nowMs, midi);
    return false;
}

// A send-now request goes out first, on the channel stored in its word and without lead. After
// that either the arrangement or the manual request is handled: as long as the arrangement holds a
// cue, the manual request is ignored.
void Processor::playCues(const LaneSettings& settings, const std::optional<TransportBlock>& transport,
                         const std::optional<Cue>& request, double nowMs, juce::MidiBuffer& midi)
{
    const auto& profile = *settings.profile;
    const bool direct = settings.sendsDirect();
    if (const auto word = sendNowRequest.exchange(0); word != 0)
        sendCueAs(profile, ScheduledMIDI{channelOfCueWord(word), slotOfCueWord(word), 0.0, 0}, midi, direct, nowMs);

    if (audioArrangement.count > 0)
    {
        // This chain only picks the status to show; the arrangement clock runs whichever branch
        // applies, so its view of the transport stays current.
        CueStatus status = CueStatus::followingHost;
        if (settings.lead <= 0.0 && !settings.custom())
            status = CueStatus::leadRequired;
        else if (!transport.has_value())
            status = CueStatus::waitingForTempo;
        else if (!transport->playing)
            status = CueStatus::waitingForPlayback;
        else if (transport->looping && !transport->loop.has_value())
            status = CueStatus::waitingForLoop;

        const auto count = arrangementClock.process(audioArrangement, transport, settings.channel, settings.lead,
                                                    scheduled, settings.custom());
        for (size_t i = 0; i < count; ++i)
        {
            const auto result = sendCueAs(profile, scheduled[i], midi, direct, nowMs);
            // A cue that did not get out clears primed, so the clock does not carry on as though
            // it had been delivered.
            if (result != CueStatus::sentToHost && result != CueStatus::queuedForPort)
                arrangementClock.primed.reset();
            // Errors replace any status, a success only followingHost. If the first cue meets a
            // full queue and the second is queued, the block still reports portQueueFull.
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

// Runs Start, Stop, clock and cues for an instrument on the hardware port. A call with active
// false winds an earlier run down. The result is true when the lane needs no plain cueing in this
// block.
bool Processor::runManagedTransport(const LaneSettings& settings, bool active,
                                    const std::optional<TransportBlock>& transport, double nowMs,
                                    juce::MidiBuffer& midi)
{
    const bool transportOnlyLane = settings.transportOnly();
    const int channel = settings.channel;
    const double lead = settings.lead;
    const double length = lastBarLength.load();
    // A position of -1 means that none is set. With a bar length of 4.0, start bar 3 gives 8.0 and
    // stop bar 9 gives 32.0.
    double startPosition = -1.0;
    if (transportOnlyLane && !settings.delayedStart)
        startPosition = 0.0;
    else if (settings.startBar >= 1)
        startPosition = length * (settings.startBar - 1);
    const double stopPosition = settings.stopBar >= 1 ? length * (settings.stopBar - 1) : -1.0;

    // A refused Start stays refused while the host plays and is released once it stands. Returning
    // true below keeps plain cues from going out in the meantime.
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
    // The port and the managed transport must be given up together; otherwise the one would go on
    // counting from a Start that the other has dropped.
    auto abandon = [this]
    {
        hardwarePort.stopTransport();
        resetInPlace(managedTransport);
    };
    for (size_t i = 0; i < count; ++i)
    {
        const auto& event = transportEvents[i];
        const double due = dueTime(nowMs, event.offset, audioSampleRate);
        if (event.kind == programChange)
        {
            const auto result = sendCueAs(*settings.profile, ScheduledMIDI{channel, event.value, lead, event.offset},
                                          midi, true, nowMs);
            // A failed Program Change clears the remembered opening. A successful one before Start
            // leaves its due time, which the gap check for Start reads, even when both events are
            // in this same list.
            if (result != CueStatus::queuedForPort)
                managedTransport.openingWord = -1;
            else if (!started)
                lastDirectDueMs.store(due);
            continue;
        }
        if (event.kind == midiStart && !transportOnlyLane)
        {
            // The instrument gets the lead time, but at least 50 ms, to load the pattern. A lead
            // of 1.0 at 120 bpm gives 500 ms; 0.05 gives 25 ms and is raised to 50. Without a
            // tempo, 500 ms applies.
            const double gap = transport.has_value() && transport->tempo > 0.0
                                   ? std::max(lead * 60000.0 / transport->tempo, 50.0)
                                   : 500.0;
            const double opening = lastDirectDueMs.load();
            // Without an opening cue, or with one sent too shortly before, the instrument could
            // start on the wrong pattern, so Start is withheld and the rest of the events are
            // dropped.
            if (opening < 0.0 || due - opening < gap)
            {
                abandon();
                report.startBlocked.store(true);
                break;
            }
        }
        const int queued = hardwarePort.enqueueMessage(transportMessage(event.kind), due);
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
    // Taken from the managed transport and not from the local flag, because abandon may have reset
    // it inside the loop.
    report.transportStarted.store(managedTransport.started);

    if (active || transportOnlyLane)
    {
        sendNowRequest.store(0);
        report.cueStatus.store(
            static_cast<int>(hostPlays(transport) ? CueStatus::followingHost : CueStatus::waitingForPlayback));
        return true;
    }
    return false;
}

// The order matters: all lanes take their settings first, lane 1 then stores the position that the
// secondary lanes copy, and the clock groups run last, over lanes that the earlier passes left to
// them.
void Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    takeLaneSettings();
    runPrimaryLane(buffer, midi);
    runSecondaryLanes(buffer);

    groupBusy.store(true);
    // One reading serves all groups, so each part of each group works from the same position.
    const auto transport = readTransport(buffer.getNumSamples());
    runClockGroups(transport, juce::Time::getMillisecondCounterHiRes());
    groupBusy.store(false);
}

void Processor::runPrimaryLane(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (!primaryLaneCreated.load())
    {
        standStill(buffer, midi);
        // Requests are dropped while lane 1 is absent, so they cannot fire when it is created.
        manualCueRequest.store(0);
        sendNowRequest.store(0);
        return;
    }
    // The busy flag goes up before primaryLaneCreated is read again. A thread that takes the lane
    // out of use and then waits for the flag to drop therefore cannot catch this block halfway.
    // The secondary lanes and the group pass use their flags the same way.
    primaryBusy.store(true);
    // A lane 1 in a clock group plays in the group pass.
    if (primaryLaneCreated.load() && inUseSinceTake() && !blockSettings().inClockGroup())
        processSingleBlock(buffer, midi);
    else
        standStill(buffer, midi);
    primaryBusy.store(false);
}

void Processor::runSecondaryLanes(juce::AudioBuffer<float>& buffer)
{
    auto* head = getPlayHead();
    const bool offline = isNonRealtime();
    const double position = hostPlayPosition.load();
    for (size_t k = 0; k < lanes.size(); ++k)
    {
        laneBusy[k].store(true);
        // A lane that came into use after the callback took the settings plays from the next one.
        if (laneActive[k].load() && lanes[k]->inUseSinceTake())
        {
            auto& child = *lanes[k];
            // The host knows only lane 1, so each secondary lane is given the play head and the
            // offline mode for every block.
            child.setPlayHead(head);
            child.setNonRealtime(offline);
            child.hostPlayPosition.store(position);
            const auto& settings = child.blockSettings();
            if (settings.inClockGroup())
            {
                // Driven by the clock-group pass.
            }
            else if (offline && !settings.hardware())
            {
                // A lane port plays in real time and cannot follow an offline render, so a
                // software lane is silenced and its queue emptied.
                child.resetSoftwareClock();
                child.softwareClockActive = false;
                child.report.transportStarted.store(false);
                child.lanePort.cancel();
            }
            else if (settings.hardware() || child.lanePort.status() == DirectMidiOutput::ready)
            {
                // All secondary lanes share this buffer; its content must be forwarded before the
                // next lane's turn.
                laneMidiScratch.clear();
                child.processLaneBlock(buffer, laneMidiScratch);
                if (!offline)
                    forwardLaneScratch(child, juce::Time::getMillisecondCounterHiRes());
            }
            else
            {
                // With the lane port not ready, the clock is reset, so the instrument starts
                // afresh once the port is back.
                child.resetSoftwareClock();
                child.softwareClockActive = false;
            }
        }
        laneBusy[k].store(false);
    }
}

// Moves the lane's messages from the scratch buffer to its port, turning sample offsets into due
// times. A refused message does not end the loop: each one is counted, and the rest are still
// offered.
void Processor::forwardLaneScratch(Processor& child, double nowMs) noexcept
{
    bool refused = false;
    for (const auto metadata : laneMidiScratch)
    {
        const auto message = metadata.getMessage();
        const int queued =
            child.lanePort.enqueueMessage(message, dueTime(nowMs, metadata.samplePosition, audioSampleRate));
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
    const auto& settings = child.blockSettings();
    // A lost note message can leave a note sounding, so a software lane drops its queue, asks for
    // its stop note and restarts its clock.
    if (refused && !settings.hardware())
    {
        child.lanePort.cancel();
        child.lanePort.requestStopNote(settings.channel, settings.profile->stopNote);
        child.resetSoftwareClock();
        child.softwareClockActive = false;
    }
}

// Only lanes that own a group start a run, so a group's members do not run it a second time.
void Processor::runClockGroups(const std::optional<TransportBlock>& transport, double nowMs) noexcept
{
    if (primaryLaneCreated.load() && inUseSinceTake() && blockSettings().ownsGroup)
        runClockGroup(*this, transport, nowMs);
    for (size_t k = 0; k < lanes.size(); ++k)
        if (laneActive[k].load() && lanes[k]->inUseSinceTake() && lanes[k]->blockSettings().ownsGroup)
            runClockGroup(*lanes[k], transport, nowMs);
}

// Collects the group's lanes by part number, decides whether the group may run, advances the
// owner's group clock and sends the result through the owner's hardware port. The outcome is then
// written back to each part found.
void Processor::runClockGroup(Processor& owner, const std::optional<TransportBlock>& transport, double nowMs) noexcept
{
    const auto& ownerSettings = owner.blockSettings();
    const int size = std::min(ownerSettings.groupSize, static_cast<int>(maxClockGroupParts));
    auto* group = owner.groupRun.state();
    if (size <= 0 || group == nullptr)
        return;
    bool complete = ownerSettings.group > 0;
    std::array<Processor*, maxClockGroupParts> parts{};

    auto assign = [&](Processor& lane)
    {
        const auto& settings = lane.blockSettings();
        if (!ownerSettings.sharesClockGroupWith(settings))
            return;
        const int part = settings.groupPart;
        // Each part number from 0 to size - 1 must be held by exactly one lane. In a group of
        // three, parts 0, 1 and 1 leave it incomplete twice over: one part is doubled and part 2
        // is empty.
        if (part < 0 || part >= size || parts[static_cast<size_t>(part)] != nullptr)
        {
            complete = false;
            return;
        }
        parts[static_cast<size_t>(part)] = &lane;
        // Lanes of a group are passed over by their own block processing, so the host values they
        // show are stored here.
        lane.hostPlayPosition.store(playPosition(transport));
        if (transport.has_value())
        {
            // A host that gives no bar start reports a bar length of 0; the lane keeps its last one.
            if (transport->barLength > 0.0)
                lane.lastBarLength.store(transport->barLength);
            lane.lastHostPpq.store(transport->ppq);
            lane.hostTempo.store(transport->tempo);
        }
        lane.takeArrangement(false);
        auto& target = group->parts[static_cast<size_t>(part)];
        target.arrangement = lane.audioArrangement;
        target.channel = settings.channel;
        target.patternCount = settings.profile->patternCount;
    };
    if (primaryLaneCreated.load() && inUseSinceTake())
        assign(*this);
    for (size_t k = 0; k < lanes.size(); ++k)
        if (laneActive[k].load() && lanes[k]->inUseSinceTake())
            assign(*lanes[k]);
    for (int part = 0; part < size; ++part)
        if (parts[static_cast<size_t>(part)] == nullptr)
            complete = false;

    const bool playing = hostPlays(transport);
    // A group stopped after a refusal stays blocked while the host plays and gets a new chance
    // once it stands.
    if (!playing)
        owner.clockGroupBlocked.store(false);
    if (std::exchange(owner.clockResetDue, false))
    {
        resetInPlace(group->clock);
        owner.clockGroupBlocked.store(false);
    }

    // One audible lane is enough to run the group. Program Changes of silenced lanes are filtered
    // out when the events are sent, so the shared clock is not disturbed.
    bool anyMayPlay = false;
    for (int part = 0; part < size; ++part)
        if (auto* lane = parts[static_cast<size_t>(part)]; lane != nullptr && lane->playsThisCallback)
            anyMayPlay = true;
    const bool offline = isNonRealtime();
    // The clock is processed even when run is false, and outside offline rendering its events are
    // still sent, so a group that loses a condition can end in order.
    const bool run = complete && anyMayPlay && !offline && !ownerSettings.outputElsewhere &&
                     owner.hardwarePort.status() == DirectMidiOutput::ready && !owner.clockGroupBlocked.load() &&
                     !owner.bspTransferBusy();

    const double length = owner.lastBarLength.load();
    double startPosition = 0.0;
    // With a bar length of 4.0, a delayed start at bar 5 gives 16.0. A delayed start without a bar
    // gives -1, and without a delay the group starts at 0.0.
    if (ownerSettings.delayedStart)
        startPosition = ownerSettings.startBar >= 1 ? length * (ownerSettings.startBar - 1) : -1.0;
    const double stopPosition = ownerSettings.stopBar >= 1 ? length * (ownerSettings.stopBar - 1) : -1.0;
    // Clamped so that the cast below cannot yield a mode outside 0 to 2.
    const int link = juce::jlimit(0, 2, ownerSettings.patternLink);

    const auto count =
        group->clock.process({.run = run,
                              .startPosition = startPosition,
                              .stopPosition = stopPosition,
                              .parts = std::span<const BspPatternLane>(group->parts.data(), static_cast<size_t>(size)),
                              .host = transport,
                              .mode = static_cast<BspLinkMode>(link)},
                             group->events);
    if (offline)
    {
        owner.hardwarePort.stopTransport();
    }
    else
    {
        for (size_t i = 0; i < count; ++i)
        {
            const auto& event = group->events[i];
            Processor* target = nullptr;
            juce::MidiMessage message;
            int slot = -1;
            if (event.kind == programChange)
            {
                for (int part = 0; part < size; ++part)
                {
                    auto* lane = parts[static_cast<size_t>(part)];
                    // Events name a channel, not a part. If two audible parts share a channel, the
                    // one with the higher part number takes the event.
                    if (lane != nullptr && lane->playsThisCallback && lane->blockSettings().channel == event.channel)
                        target = lane;
                }
                if (target == nullptr)
                    continue;
                slot = event.program;
                const int value = cueValue(*target->blockSettings().profile, slot);
                if (value < 0 || event.channel < 1 || event.channel > 16)
                    continue;
                message = juce::MidiMessage::programChange(event.channel, value);
            }
            else
            {
                message = transportMessage(event.kind);
            }

            const int queued =
                owner.hardwarePort.enqueueMessage(message, dueTime(nowMs, event.offset, audioSampleRate));
            if (queued != DirectMidiOutput::queued)
            {
                // A refused Program Change is counted for the lane it belongs to, a refused Start,
                // Stop or clock for the owner.
                auto& counted = target != nullptr ? *target : owner;
                ++counted.midiErrorCounts[static_cast<size_t>(errorFor(queued))];
                owner.hardwarePort.stopTransport();
                // Stores whether the host plays: during playback the group waits for the host to
                // stop, while with a standing host it may try again in the next callback.
                owner.clockGroupBlocked.store(playing);
                resetInPlace(group->clock);
                break;
            }
            if (target != nullptr)
            {
                target->lastCue.store(slot | (event.channel << 7));
                ++target->cuesSent;
                target->report.lastSendStatus.store(static_cast<int>(CueStatus::queuedForPort));
            }
        }
    }
    if (group->clock.blocked)
    {
        owner.hardwarePort.stopTransport();
        owner.clockGroupBlocked.store(playing);
    }

    for (int part = 0; part < size; ++part)
    {
        if (auto* lane = parts[static_cast<size_t>(part)])
        {
            lane->report.transportStarted.store(group->clock.transport.started);
            // Parts have no cueing of their own in the group, so single-lane requests are dropped
            // and do not fire after a lane leaves it.
            lane->manualCueRequest.store(0);
            lane->sendNowRequest.store(0);
            lane->report.cueStatus.store(
                static_cast<int>(offline ? CueStatus::offlineRendering : CueStatus::followingHost));
        }
    }
}

} // namespace kestrova::tamberlin
