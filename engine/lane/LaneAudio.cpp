// The audio thread's side of one lane: its block, its part in its clock group's block and, on a
// group's owner, the group's clock. Nothing here allocates, locks (beyond a spin-lock try-enter)
// or throws.

#include "engine/lane/LaneAudio.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneSupport.h"
#include "engine/timing/CueWords.h"
#include "platform/ExactlyEqual.h"

#include <cmath>

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
// A transport-only lane hands this to the managed transport in place of its own arrangement, so
// cues in its text play no part there. It lives at namespace scope so that the audio thread builds
// nothing.
const Arrangement emptyArrangement{};

// A block without a transport counts as stopped, so a true result also means that the transport
// may be dereferenced.
bool hostPlays(const std::optional<TransportBlock>& transport) noexcept
{
    return transport.has_value() && transport->playing;
}

// The host position a lane shows: ppq while the host plays, -1 otherwise.
double playPosition(const std::optional<TransportBlock>& transport) noexcept
{
    return hostPlays(transport) ? transport->ppq : -1.0;
}

// Turns a refused enqueue into an index into midiErrors. Everything but notReady counts as a full
// queue, so the caller must have ruled out the queued result first.
int errorFor(int enqueueResult) noexcept
{
    return enqueueResult == DirectMidiOutput::notReady ? portUnavailableError : queueFullError;
}

CueStatus statusFor(int enqueueResult) noexcept
{
    return enqueueResult == DirectMidiOutput::notReady ? CueStatus::portUnavailable : CueStatus::portQueueFull;
}

// Publishes a value that other threads only read, as a release store, and only when it changed:
// the block's many monitor values then cost no locked instruction and leave the readers' cache
// lines alone while they hold still.
template <typename T> void publish(std::atomic<T>& target, T value) noexcept
{
    // The load and the store are two separate steps, not one exchange, so this suits a target that
    // no other thread writes at the same time.
    if (!exactlyEqual(target.load(std::memory_order_relaxed), value))
        target.store(value, std::memory_order_release);
}

// Takes a request word that another thread sets, leaving 0; the exchange runs only when there is
// a request to take.
template <typename T> T takeRequest(std::atomic<T>& request) noexcept
{
    // A request that arrives just after the relaxed load is not lost: it stays in the word until
    // the next call takes it.
    return request.load(std::memory_order_relaxed) == T{} ? T{} : request.exchange(T{});
}

} // namespace

LaneAudio::LaneAudio(LaneShared& laneShared, const Lane& owner, bool primaryLane) noexcept
    : shared(laneShared), lane(owner), primary(primaryLane)
{
}

int LaneAudio::channelParameter() const noexcept
{
    return static_cast<int>(shared.channel->load(std::memory_order_relaxed));
}

double LaneAudio::leadParameter() const noexcept
{
    return static_cast<double>(shared.lead->load(std::memory_order_relaxed));
}

// Returns the lane to a state where nothing plays. The loaded arrangement and its generation stay,
// so the next block goes on with the same cues from reset clocks.
void LaneAudio::prepare(double sampleRate, int samplesPerBlock)
{
    // The master's rate also times its secondary lanes, which the audio thread may be running
    // while lane 1 alone is prepared again: an unchanged rate is not written.
    if (!exactlyEqual(audioSampleRate, sampleRate))
        audioSampleRate = sampleRate;
    audioBlockSize = samplesPerBlock;

    resetSoftwareClock();
    softwareClockActive = false;
    shared.routing.hardwarePort().stopTransport();
    resetInPlace(managedTransport);
    shared.routing.resetClockGroup();
    managedTransportActive = false;
    shared.report.transportStarted.store(false);
    forgetDirectTransport();
    shared.hostPosition.store(-1.0);
    resetInPlace(cueScheduler);
    resetInPlace(arrangementClock);
    shared.manualCue.store(0);
    shared.report.cueStatus.store(static_cast<int>(CueStatus::noRequest));
}

// Drops the clock's state without a MIDI buffer to write to, so no note-off comes out of this
// call. Where the previous instrument must be wound down audibly, playSoftwareClock runs with
// profile 0 instead.
void LaneAudio::resetSoftwareClock() noexcept
{
    resetInPlace(softwareClock);
}

// Bar length and position arrive separately, and each keeps its last published value when the
// block lacks it. The result refers into the block and must not outlive it.
const std::optional<TransportBlock>& LaneAudio::noteTransport(const BlockContext& block) noexcept
{
    if (block.meterLength.has_value())
        publish(shared.barLength, *block.meterLength);
    if (const auto& transport = block.transport)
    {
        publish(shared.hostPpq, transport->ppq);
        publish(shared.hostTempo, transport->tempo);
    }
    return block.transport;
}

void LaneAudio::observeDirectTransport(const BlockContext& block) noexcept
{
    // Messages queued ahead for the hardware port belong to the timeline they were timed on: a
    // stop or a jump (as the block decides it) drops them.
    if (!hostPlays(block.transport))
        return forgetDirectTransport();
    // The follower may call the first block it sees fresh. Nothing has been queued for an earlier
    // timeline then, so the port is cancelled only once a previous block has been watched.
    const auto relation = directTransportFollower.follow(block);
    if (directTransportWatched && (relation == BlockRelation::fresh || relation == BlockRelation::unusable))
        shared.routing.hardwarePort().cancel();
    directTransportWatched = true;
}

// Cancels once per watched stretch. While the host stays stopped this runs block after block, and
// a second cancel would drop cues sent during the stop. For example, the first stopped block
// cancels and clears the flag; a send-now cue queued in that block then survives the next one.
void LaneAudio::forgetDirectTransport() noexcept
{
    if (directTransportWatched)
        shared.routing.hardwarePort().cancel();
    directTransportWatched = false;
    directTransportFollower.forget();
}

// Copies a newly installed arrangement and tells whether it did. If the lock is held elsewhere the
// old arrangement plays on: with generation 4 applied and 5 installed, a failed try leaves 4 in
// place, so the next block tries again.
bool LaneAudio::takeArrangement(bool resetClocks) noexcept
{
    bool changed = false;
    if (shared.arrangement.generation.load(std::memory_order_relaxed) != appliedGeneration &&
        shared.arrangement.lock.tryEnter())
    {
        // The generation is read again under the lock because another install may have come in
        // since the first look. If 5 was seen outside and 6 is there now, the copy is the one
        // numbered 6 and must be recorded as 6.
        if (const auto generation = shared.arrangement.generation.load(std::memory_order_relaxed);
            appliedGeneration != generation)
        {
            audioArrangement = shared.arrangement.pending;
            appliedGeneration = generation;
            changed = true;
        }
        shared.arrangement.lock.exit();
    }
    // The lane's own clocks and the queued port messages were worked out from the old arrangement,
    // so they go with it. The group pass asks for no reset, as the group's clock plays the lane's
    // part there.
    if (changed && resetClocks)
    {
        resetInPlace(arrangementClock);
        resetInPlace(cueScheduler);
        shared.routing.hardwarePort().cancel();
    }
    return changed;
}

void LaneAudio::takeSettings(bool inUse) noexcept
{
    // The message thread publishes a change before it asks for the reset that goes with it, so a
    // reset taken here always comes with the settings that asked for it.
    if (shared.clockReset.load(std::memory_order_acquire) && shared.clockReset.exchange(false))
        clockResetDue = true;
    // Read before the settings are taken, not after. If the revision is 7 here and a change makes
    // it 8 during the take, inUseSinceTake sees the difference and the lane sits this callback
    // out; read afterwards, 8 would match and hide the change.
    revisionAtTake = shared.laneRevision.load();
    shared.settings.take(channelParameter(), leadParameter());
    takenInUseFlag = inUse;
}

bool LaneAudio::inUseSinceTake() const noexcept
{
    // A lane reset or restored after the take (taken out of use and brought back) may hold other
    // settings by now: it plays from the next callback on.
    return takenInUseFlag && shared.laneRevision.load() == revisionAtTake;
}

// Delivers one cue to the hardware port or into the host's buffer and records the outcome for the
// monitors. The program in the cue is a slot; the profile translates it into the value sent.
CueStatus LaneAudio::sendCueAs(const InstrumentProfile& profile, const ScheduledMIDI& cue, juce::MidiBuffer& midi,
                               bool direct, double nowMs) noexcept
{
    // A slot for which the profile gives a negative value is refused before anything is sent or
    // counted, so the last cue word, the send status and the attempt count keep their earlier
    // contents.
    const int value = cueValue(profile, cue.program);
    if (value < 0)
        return CueStatus::hostBufferRejected;

    const double due = dueTime(nowMs, cue.sampleOffset, audioSampleRate);
    CueStatus result;
    if (direct)
    {
        const int queued = shared.routing.hardwarePort().enqueue(Cue{cue.channel, value, cue.lead}, due);
        if (queued == DirectMidiOutput::queued)
        {
            result = CueStatus::queuedForPort;
        }
        else
        {
            result = statusFor(queued);
            ++shared.midiErrors[static_cast<size_t>(errorFor(queued))];
        }
    }
    else if (midi.addEvent(juce::MidiMessage::programChange(cue.channel, value), cue.sampleOffset))
    {
        result = CueStatus::sentToHost;
    }
    else
    {
        result = CueStatus::hostBufferRejected;
        ++shared.midiErrors[hostBufferError];
    }

    // The slot sits in the low seven bits and the channel above them: slot 5 on channel 10 gives 5
    // + 1280 = 1285. Refused attempts are recorded too, so this is the last cue tried, not the
    // last one delivered.
    shared.lastCueWord.store(cue.program | (cue.channel << 7));
    shared.report.lastSendStatus.store(static_cast<int>(result));
    ++shared.cueAttempts;
    // A position below zero means a stopped host or a count-in before position 0. The due time of
    // a cue delivered then is kept, because runManagedTransport measures from it whether the
    // device has had enough time before a Start.
    if (shared.hostPosition.load() < 0.0 && (result == CueStatus::sentToHost || result == CueStatus::queuedForPort))
        shared.routing.setLastDirectDue(due);
    return result;
}

// Plays one block outside a clock group. After the shared preparation the software clock, the
// transport clock and plain cueing are tried in that order, and the first two end the block by
// returning true.
void LaneAudio::processLaneBlock(const BlockContext& block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto& settings = blockSettings();
    const int numSamples = buffer.getNumSamples();
    if (settings.unresolved())
        return standStill(block, buffer, midi);

    const bool offline = block.offline;
    buffer.clear();
    midi.clear();
    // Taken before the offline check, so a manual cue pressed before a silent render is used up
    // here and does not go out once the render is over.
    const auto request = takeManualCue();
    if (offline && silentWhileRenderingOffline(settings))
        return standDownForOfflineRendering();

    takeArrangement(true);
    applyClockReset();
    const auto& transport = noteTransport(block);
    if (!followEnableState(settings, block, numSamples, midi))
        return;

    shared.routing.hardwarePort().setHostPlaying(offline || hostPlays(transport), settings.delayedStart || offline);
    takePreparePlaybackRequest(transport);
    // Must be published before any cue goes out: sendCueAs reads this position to decide whether
    // the cue was sent ahead of playback.
    publish(shared.hostPosition, playPosition(transport));
    guardHardwarePort(settings, block);

    if (runSoftwareClock(settings, block, numSamples, midi))
        return;
    if (runTransportClock(settings, block, midi))
        return;
    playCues(settings, block, request, midi);
}

// Keeps the lane silent while the bar length, tempo and position shown to other threads stay
// current. Clocks and waiting requests are left alone.
void LaneAudio::standStill(const BlockContext& block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    midi.clear();
    publish(shared.hostPosition, playPosition(noteTransport(block)));
}

void LaneAudio::dropRequests() noexcept
{
    shared.manualCue.store(0);
    shared.sendNow.store(0);
}

std::optional<Cue> LaneAudio::takeManualCue() noexcept
{
    if (const auto word = takeRequest(shared.manualCue); word != 0)
        return cueOfManualCueWord(word);
    return std::nullopt;
}

// A software instrument is never silenced here. A hardware lane is, with one exception: a custom
// profile, not sent direct, on the primary lane. The same custom profile on a secondary lane is
// silent.
bool LaneAudio::silentWhileRenderingOffline(const LaneSettings& settings) const noexcept
{
    // Lane 1 with a custom hardware profile routed through the host renders its Program Changes
    // into the host's MIDI.
    return settings.hardware() && (!settings.custom() || settings.sendsDirect() || !primary);
}

void LaneAudio::standDownForOfflineRendering() noexcept
{
    shared.routing.hardwarePort().stopTransport();
    resetInPlace(managedTransport);
    shared.report.transportStarted.store(false);
    forgetDirectTransport();
    shared.hostPosition.store(-1.0);
    resetInPlace(cueScheduler);
    resetInPlace(arrangementClock);
    shared.report.cueStatus.store(static_cast<int>(CueStatus::offlineRendering));
}

void LaneAudio::applyClockReset() noexcept
{
    // The exchange uses the reset up, so one request resets once. For a clock group's owner,
    // runOwnedClockGroup uses up the same flag instead.
    if (!std::exchange(clockResetDue, false))
        return;
    resetInPlace(arrangementClock);
    // -1 stands for no cue sent yet. A delayed Start is then held back until an opening cue has
    // gone out again.
    shared.routing.setLastDirectDue(-1.0);
    resetInPlace(managedTransport);
}

// Tells whether the block may go on. A lane that has just been enabled starts from reset clocks; a
// disabled one stops its outputs once, winds down its software instrument and ends the block here.
bool LaneAudio::followEnableState(const LaneSettings& settings, const BlockContext& block, int numSamples,
                                  juce::MidiBuffer& midi)
{
    const bool enabled = playsThisCallback;
    auto reset = [&]
    {
        resetInPlace(arrangementClock);
        resetInPlace(cueScheduler);
        resetInPlace(managedTransport);
        managedTransportActive = false;
        shared.report.transportStarted.store(false);
        shared.report.startBlocked.store(false);
        shared.routing.setLastDirectDue(-1.0);
        laneWasEnabled = enabled;
    };
    if (enabled)
    {
        if (!laneWasEnabled)
            reset();
        return true;
    }

    if (laneWasEnabled)
    {
        if (managedTransportActive || shared.report.transportStarted.load())
            shared.routing.hardwarePort().stopTransport();
        else
            shared.routing.hardwarePort().cancel();
        // Cancelling here, before the wind-down below, matters: the messages written then reach
        // the lane port only after processLaneBlock returns, so this cancel cannot drop them. The
        // primary lane writes into the host's buffer and has no lane port to clear.
        if (!primary)
            shared.routing.lanePort().cancel();
    }
    // Has to follow the checks above, since it clears the very flags they read: laneWasEnabled,
    // managedTransportActive and transportStarted.
    reset();
    shared.manualCue.store(0);
    shared.sendNow.store(0);
    // Profile 0 is no instrument: the clock stops the previous one and delivers what it owes.
    playSoftwareClock(settings, 0, -1, 0, block, numSamples, midi);
    softwareClockActive = false;
    shared.hostPosition.store(playPosition(block.transport));
    return false;
}

void LaneAudio::takePreparePlaybackRequest(const std::optional<TransportBlock>& transport) noexcept
{
    // The request is taken first in the condition, so one that arrives while the host plays, or
    // without a transport, is used up with no effect rather than kept for the next stop.
    if (!takeRequest(shared.preparePlayback) || !transport.has_value() || transport->playing)
        return;
    resetInPlace(arrangementClock);
    resetInPlace(managedTransport);
    shared.routing.hardwarePort().cancel();
    shared.routing.setLastDirectDue(-1.0);
    shared.report.startBlocked.store(false);
}

void LaneAudio::guardHardwarePort(const LaneSettings& settings, const BlockContext& block) noexcept
{
    if (settings.sendsDirect())
        observeDirectTransport(block);
    else
        forgetDirectTransport();
}

void LaneAudio::playSoftwareClock(const LaneSettings& settings, int profileIndex, int sendNowSlot, int stopBar,
                                  const BlockContext& block, int numSamples, juce::MidiBuffer& midi) noexcept
{
    const auto count = softwareClock.process({.profileIndex = profileIndex,
                                              .channel = settings.channel,
                                              .delayedStart = settings.delayedStart,
                                              .startBar = settings.startBar,
                                              .barLength = shared.barLength.load(),
                                              .arrangement = audioArrangement,
                                              .block = block,
                                              .blockLength = numSamples,
                                              .sampleRate = audioSampleRate,
                                              .sendNowSlot = sendNowSlot,
                                              .stopBar = stopBar},
                                             softwareNotes);
    // Only the first count entries belong to this block; whatever lies behind them is left from
    // earlier ones.
    for (size_t i = 0; i < count; ++i)
    {
        const auto& note = softwareNotes[i];
        // The velocity is held to 1 to 127 because a MIDI note-on of velocity 0 is read as a
        // note-off: 0 becomes 1 and 200 becomes 127.
        midi.addEvent(note.on ? juce::MidiMessage::noteOn(note.channel, note.note,
                                                          static_cast<juce::uint8>(juce::jlimit(1, 127, note.velocity)))
                              : juce::MidiMessage::noteOff(note.channel, note.note, static_cast<juce::uint8>(0)),
                      note.offset);
    }
}

// Returns true when a software instrument has used the block. A lane just switched to hardware
// makes one pass with profile 0, clears softwareClockActive and returns false, so its own cueing
// starts in the same block and later blocks skip the clock.
bool LaneAudio::runSoftwareClock(const LaneSettings& settings, const BlockContext& block, int numSamples,
                                 juce::MidiBuffer& midi)
{
    const bool hardware = settings.hardware();
    if (hardware && !softwareClockActive)
        return false;

    // A hardware lane runs the software clock only to wind the previous instrument down; a
    // send-now request stays for its own cueing below.
    int sendNowSlot = -1;
    if (!hardware)
        if (const auto word = shared.sendNow.exchange(0); word != 0)
            sendNowSlot = slotOfCueWord(word);
    playSoftwareClock(settings, hardware ? 0 : settings.profileIndex, sendNowSlot, settings.stopBar, block, numSamples,
                      midi);
    softwareClockActive = !hardware;
    shared.report.transportStarted.store(softwareClock.running);
    if (hardware)
        return false;
    // A software lane has no use for manual cues, so one is dropped rather than left to fire after
    // a switch to hardware.
    shared.manualCue.store(0);
    shared.report.cueStatus.store(
        static_cast<int>(hostPlays(block.transport) ? CueStatus::followingHost : CueStatus::waitingForPlayback));
    return true;
}

bool LaneAudio::runTransportClock(const LaneSettings& settings, const BlockContext& block, juce::MidiBuffer& midi)
{
    const bool direct = settings.sendsDirect();
    if (settings.transportOnly())
    {
        // With no port ready there is nowhere to send a Start or Stop. The transport is reset, so
        // it begins afresh when the port returns, and a waiting send-now does not go out late.
        if (shared.routing.hardwarePort().status() != DirectMidiOutput::ready)
        {
            resetInPlace(managedTransport);
            shared.report.transportStarted.store(false);
            shared.sendNow.store(0);
            return true;
        }
        if (direct || managedTransportActive)
            runManagedTransport(settings, direct, block, midi);
        return true;
    }
    // A direct lane is handled here and gets no plain cueing. If it has just stopped sending
    // direct, the inactive pass lets the transport finish and returns false, so playCues still
    // runs in this block.
    if (settings.delayedStart)
        return (direct || managedTransportActive) && runManagedTransport(settings, direct, block, midi);
    // Without a delayed start a managed transport that ran before sends its final Stop, and plain
    // cueing follows in the same block.
    if (managedTransportActive)
        runManagedTransport(settings, false, block, midi);
    return false;
}

void LaneAudio::playCues(const LaneSettings& settings, const BlockContext& block, const std::optional<Cue>& request,
                         juce::MidiBuffer& midi)
{
    const auto& transport = block.transport;
    const double nowMs = block.nowMs;
    const auto& profile = *settings.profile;
    const bool direct = settings.sendsDirect();
    // Goes out ahead of the block's other cues, at offset 0 and without lead, on the channel
    // packed in the request rather than the lane's current one.
    if (const auto word = takeRequest(shared.sendNow); word != 0)
        sendCueAs(profile, ScheduledMIDI{channelOfCueWord(word), slotOfCueWord(word), 0.0, 0}, midi, direct, nowMs);

    // A non-empty arrangement takes precedence over the manual request, which was already taken
    // from its word and is dropped in this branch.
    if (audioArrangement.count > 0)
    {
        // What the lane shows if no cue changes it; the first reason that applies wins. The
        // arrangement clock runs below whichever reason is chosen.
        CueStatus status = CueStatus::followingHost;
        if (settings.lead <= 0.0 && !settings.custom())
            status = CueStatus::leadRequired;
        else if (!transport.has_value())
            status = CueStatus::waitingForTempo;
        else if (!transport->playing)
            status = CueStatus::waitingForPlayback;
        else if (transport->looping && !transport->loop.has_value())
            status = CueStatus::waitingForLoop;

        const auto count = arrangementClock.process(audioArrangement, block, settings.channel, settings.lead, scheduled,
                                                    settings.custom());
        for (size_t i = 0; i < count; ++i)
        {
            const auto result = sendCueAs(profile, scheduled[i], midi, direct, nowMs);
            if (result != CueStatus::sentToHost && result != CueStatus::queuedForPort)
                arrangementClock.primed.reset();
            // A failure replaces whatever stands, but a success replaces only followingHost. If
            // the first cue meets a full queue and the second is queued, the lane still shows
            // portQueueFull.
            if (result == CueStatus::hostBufferRejected || result == CueStatus::portUnavailable ||
                result == CueStatus::portQueueFull || status == CueStatus::followingHost)
                status = result;
        }
        publish(shared.report.cueStatus, static_cast<int>(status));
    }
    else if (const auto event = cueScheduler.process(block, request); event.has_value())
    {
        shared.report.cueStatus.store(static_cast<int>(sendCueAs(profile, *event, midi, direct, nowMs)));
    }
    else
    {
        shared.report.cueStatus.store(static_cast<int>(cueScheduler.status));
    }
}

// Runs the delayed or transport-only clock on the hardware port. The return value tells the caller
// whether the block is finished; a pass with active false on a cueing lane winds down and leaves
// the block to playCues.
bool LaneAudio::runManagedTransport(const LaneSettings& settings, bool active, const BlockContext& block,
                                    juce::MidiBuffer& midi)
{
    const auto& transport = block.transport;
    const double nowMs = block.nowMs;
    const bool transportOnlyLane = settings.transportOnly();
    const int channel = settings.channel;
    const double lead = settings.lead;
    const double length = shared.barLength.load();
    // Bars count from 1, and a negative position means none. With a bar length of 4, start bar 5
    // gives 4 * 4 = 16, bar 1 gives 0 and bar 0 leaves -1. A transport-only lane without a delayed
    // start begins at 0 whatever its start bar.
    double startPosition = -1.0;
    if (transportOnlyLane && !settings.delayedStart)
        startPosition = 0.0;
    else if (settings.startBar >= 1)
        startPosition = length * (settings.startBar - 1);
    const double stopPosition = settings.stopBar >= 1 ? length * (settings.stopBar - 1) : -1.0;

    if (!hostPlays(transport))
        shared.report.startBlocked.store(false);
    // A blocked start holds until the host stops or a reset clears it. Without this the next block
    // could try again and start the device partway through the song.
    if (active && !transportOnlyLane && shared.report.startBlocked.load())
    {
        shared.report.transportStarted.store(false);
        return true;
    }

    const auto count = managedTransport.process({.active = active,
                                                 .startPosition = startPosition,
                                                 .stopPosition = stopPosition,
                                                 .arrangement = transportOnlyLane ? emptyArrangement : audioArrangement,
                                                 .block = block,
                                                 .channel = channel,
                                                 .lead = lead},
                                                transportEvents);
    managedTransportActive = active;

    bool started = shared.report.transportStarted.load();
    // Used when a Start may not go out or a message is refused. The loop breaks after it because
    // the remaining events belong to the run just given up.
    auto abandon = [this]
    {
        shared.routing.hardwarePort().stopTransport();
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
            // A program sent before the Start sets the time the Start is measured from. One sent
            // while the device runs leaves that time alone, and a refused one clears openingWord.
            if (result != CueStatus::queuedForPort)
                managedTransport.openingWord = -1;
            else if (!started)
                shared.routing.setLastDirectDue(due);
            continue;
        }
        if (event.kind == midiStart && !transportOnlyLane)
        {
            // The lead in milliseconds, but at least 50: a lead of 1 at tempo 120 gives 500, while
            // 0.05 gives 25 and is raised to 50. Without a usable tempo 500 is taken.
            const double gap = transport.has_value() && transport->tempo > 0.0
                                   ? std::max(lead * 60000.0 / transport->tempo, 50.0)
                                   : 500.0;
            const double opening = shared.routing.lastDirectDue();
            // The Start needs an opening cue sent at least the gap before it. With the cue due at
            // 1000 and a gap of 500, a Start due at 1400 is blocked and one due at 1500 passes.
            if (opening < 0.0 || due - opening < gap)
            {
                abandon();
                shared.report.startBlocked.store(true);
                break;
            }
        }
        const int queued = shared.routing.hardwarePort().enqueueMessage(transportMessage(event.kind), due);
        if (queued != DirectMidiOutput::queued)
        {
            ++shared.midiErrors[static_cast<size_t>(errorFor(queued))];
            abandon();
            break;
        }
        // Kept up to date inside the loop, so a Program Change behind a Start in the same block is
        // no longer taken for the opening cue.
        if (event.kind == midiStart)
            started = true;
        else if (event.kind == midiStop)
            started = false;
    }
    shared.report.transportStarted.store(managedTransport.started);

    if (active || transportOnlyLane)
    {
        shared.sendNow.store(0);
        shared.report.cueStatus.store(
            static_cast<int>(hostPlays(transport) ? CueStatus::followingHost : CueStatus::waitingForPlayback));
        return true;
    }
    return false;
}

void LaneAudio::processPrimaryBlock(const BlockContext& block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A lane 1 in a clock group plays in the group pass.
    if (inUseSinceTake() && !blockSettings().inClockGroup())
        processLaneBlock(block, buffer, midi);
    else
        standStill(block, buffer, midi);
}

// Plays a lane that has a port of its own instead of the host's buffer. Its MIDI is collected in
// scratch and forwarded afterwards; a software lane runs only while that port is ready.
void LaneAudio::processSecondaryBlock(const BlockContext& block, double position, juce::AudioBuffer<float>& buffer,
                                      juce::MidiBuffer& scratch)
{
    const bool offline = block.offline;
    publish(shared.hostPosition, position);
    const auto& settings = blockSettings();
    if (settings.inClockGroup())
    {
        // Driven by the clock-group pass.
    }
    else if (offline && !settings.hardware())
    {
        // An offline render does not keep to real time, whereas the lane port is timed by the
        // clock. The software instrument is therefore dropped and its queued notes cancelled.
        resetSoftwareClock();
        softwareClockActive = false;
        shared.report.transportStarted.store(false);
        shared.routing.lanePort().cancel();
    }
    else if (settings.hardware() || shared.routing.lanePort().status() == DirectMidiOutput::ready)
    {
        scratch.clear();
        processLaneBlock(block, buffer, scratch);
        if (!offline)
            forwardLaneScratch(scratch, block.nowMs);
    }
    else
    {
        resetSoftwareClock();
        softwareClockActive = false;
    }
}

// Goes on through the buffer after a refusal, so later messages, note-offs among them, still get
// their chance. Each refusal that concerns the lane is counted.
void LaneAudio::forwardLaneScratch(const juce::MidiBuffer& scratch, double nowMs) noexcept
{
    const auto& settings = blockSettings();
    bool refused = false;
    for (const auto metadata : scratch)
    {
        const auto message = metadata.getMessage();
        const int queued =
            shared.routing.lanePort().enqueueMessage(message, dueTime(nowMs, metadata.samplePosition, audioSampleRate));
        if (queued == DirectMidiOutput::queued)
            continue;
        refused = true;
        // A hardware lane's cues are its Program Changes; the other messages of its scratch wind
        // down the software instrument it played before, and their refusal is not the lane's.
        if (settings.hardware() && !message.isProgramChange())
            continue;
        ++shared.midiErrors[static_cast<size_t>(errorFor(queued))];
        // The lane reported this Program Change as handed to the host; the lane port did not take it.
        if (message.isProgramChange())
        {
            shared.report.cueStatus.store(static_cast<int>(statusFor(queued)));
            shared.report.lastSendStatus.store(static_cast<int>(statusFor(queued)));
        }
    }
    if (refused && !settings.hardware())
    {
        // A refused message may have been a note-off, so the clock can no longer tell what sounds.
        // The queue is dropped first, then the stop note is requested, and the software clock
        // starts over.
        shared.routing.lanePort().cancel();
        shared.routing.lanePort().requestStopNote(settings.channel, settings.profile->stopNote);
        resetSoftwareClock();
        softwareClockActive = false;
    }
}

// Gives the group pass this lane's part of the block. The parts go to runOwnedClockGroup on the
// owner, and its outcome comes back to the lanes through leaveGroupBlock.
ClockGroupPart LaneAudio::enterGroupBlock(const BlockContext& block) noexcept
{
    const auto& transport = block.transport;
    shared.hostPosition.store(playPosition(transport));
    if (transport.has_value())
    {
        // A host that gives no bar start reports a bar length of 0; the lane keeps its last one.
        if (transport->barLength > 0.0)
            shared.barLength.store(transport->barLength);
        shared.hostPpq.store(transport->ppq);
        shared.hostTempo.store(transport->tempo);
    }
    takeArrangement(false);
    const auto& settings = blockSettings();
    ClockGroupPart part;
    // A pointer, not a copy: it shows this lane's arrangement only until the next takeArrangement,
    // so a part must not be kept beyond its block.
    part.arrangement = &audioArrangement;
    part.channel = settings.channel;
    part.profile = settings.profile;
    part.mayPlay = playsThisCallback;
    return part;
}

ClockGroupOutcome LaneAudio::runOwnedClockGroup(std::span<const ClockGroupPart> parts, bool complete,
                                                const BlockContext& block) noexcept
{
    const auto& ownerSettings = blockSettings();
    const double length = shared.barLength.load();
    // Without a delayed start the group begins at 0. With one, start bar 3 and a bar length of 4
    // give 8, and a start bar below 1 gives -1, for no position.
    double startPosition = 0.0;
    if (ownerSettings.delayedStart)
        startPosition = ownerSettings.startBar >= 1 ? length * (ownerSettings.startBar - 1) : -1.0;
    const double stopPosition = ownerSettings.stopBar >= 1 ? length * (ownerSettings.stopBar - 1) : -1.0;
    const bool transferBusy = lane.bsp().bspTransferBusy();
    // The group cannot run: a part is missing or doubled, its output is held elsewhere, or a
    // transfer holds its device.
    shared.groupBlocked.store(!complete || transferBusy || shared.routing.outputElsewhere());

    // The group is run even when marked blocked and learns the reasons from complete and
    // transferBusy. The owner's pending clock reset is used up here.
    return shared.routing.runClockGroup({.parts = parts,
                                         .complete = complete,
                                         .resetClock = std::exchange(clockResetDue, false),
                                         .transferBusy = transferBusy,
                                         .startPosition = startPosition,
                                         .stopPosition = stopPosition,
                                         .context = block,
                                         .sampleRate = audioSampleRate});
}

void LaneAudio::leaveGroupBlock(const ClockGroupOutcome& outcome, int part, bool offline) noexcept
{
    // The part index must match the lane's place in the span given to runOwnedClockGroup. A lane
    // that sent nothing keeps its previous last cue and send status.
    if (const int sent = outcome.cuesSent[static_cast<size_t>(part)]; sent > 0)
    {
        shared.lastCueWord.store(outcome.lastCue[static_cast<size_t>(part)]);
        shared.cueAttempts += sent;
        shared.report.lastSendStatus.store(static_cast<int>(CueStatus::queuedForPort));
    }
    shared.report.transportStarted.store(outcome.transportStarted);
    shared.manualCue.store(0);
    shared.sendNow.store(0);
    shared.report.cueStatus.store(static_cast<int>(offline ? CueStatus::offlineRendering : CueStatus::followingHost));
}

// For refused results only: the queued result would be counted as a full queue.
void LaneAudio::countMidiError(int enqueueResult) noexcept
{
    ++shared.midiErrors[static_cast<size_t>(errorFor(enqueueResult))];
}

} // namespace kestrova::tamberlin
