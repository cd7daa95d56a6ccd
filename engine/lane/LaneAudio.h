// clang-format off
#if defined(QUILLMARCH_WINDOW_CODE)
#error "engine/lane/LaneAudio.h is the engine's inside; windows reach a lane through LaneStatus, LaneCommands and its role objects"
#endif
// clang-format on

#pragma once

#include "engine/lane/ClockGroups.h"
#include "engine/lane/LaneReport.h"
#include "engine/lane/LaneRouting.h"
#include "engine/lane/LaneSettings.h"
#include "engine/lane/LaneShared.h"
#include "engine/timing/ArrangementClock.h"
#include "engine/timing/BlockContext.h"
#include "engine/timing/BlockEvents.h"
#include "engine/timing/CueScheduler.h"
#include "engine/timing/ManagedTransport.h"
#include "engine/timing/SoftwarePatternClock.h"
#include "engine/timing/TimingTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrova::tamberlin
{
class Lane;

// The three refusals of a send, counted by the audio thread and logged by the monitor.
enum LaneMidiError : int
{
    hostBufferError = 0,
    portUnavailableError = 1,
    queueFullError = 2
};
using LaneMidiErrorCounts = std::array<int, 3>;

// The audio thread's side of one lane: its clocks (the software clock, the managed transport, the
// arrangement clock and the cue scheduler), their block-event buffers, its copy of the
// arrangement, the settings taken for the callback, the hardware port's watch of the host's
// transport and the per-callback flags. Only the lane set and the master's audio callback hold one.
//
// Every function runs on the audio thread, lock-free (the arrangement's spin lock is only tried),
// allocating nothing and never throwing, unless its comment says otherwise.
class LaneAudio
{
public:
    // Message thread: the audio side of a lane, lane 1 (primary, which plays into the host's
    // buffer) or one of lanes 2 to 8, over what the lane shares with it. Both outlive it.
    LaneAudio(LaneShared& laneShared, const Lane& owner, bool primaryLane) noexcept;
    LaneAudio(const LaneAudio&) = delete;
    LaneAudio& operator=(const LaneAudio&) = delete;

    // Message thread, while the audio thread is outside the lane (the host prepares, or the lane
    // comes into use): takes the rate and block size and stands every clock and report still.
    void prepare(double sampleRate, int samplesPerBlock);

    // Once per callback: takes the lane's published settings and the parameters' values.
    void takeSettings(bool inUse) noexcept;
    // Whether the lane was in use when the settings were taken and was not reset since.
    bool inUseSinceTake() const noexcept;
    const LaneSettings& blockSettings() const noexcept { return shared.settings.current(); }
    void setPlaysThisCallback(bool plays) noexcept { playsThisCallback = plays; }
    bool takenInUse() const noexcept { return takenInUseFlag; }
    // Lane 1's block into the host's buffer, or silence while it stands out.
    void processPrimaryBlock(const BlockContext& block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void standStill(const BlockContext& block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void dropRequests() noexcept;
    // A secondary lane's block into scratch, forwarded to its lane port when it played.
    void processSecondaryBlock(const BlockContext& block, double playPosition, juce::AudioBuffer<float>& buffer,
                               juce::MidiBuffer& scratch);
    // The lane as one part of its group's block: takes the host's transport and the lane's
    // arrangement and gives what the owner's clock reads.
    ClockGroupPart enterGroupBlock(const BlockContext& block) noexcept;
    // On the group's owner: runs the group's clock over the parts.
    ClockGroupOutcome runOwnedClockGroup(std::span<const ClockGroupPart> parts, bool complete,
                                         const BlockContext& block) noexcept;
    // The part's report of the group's block.
    void leaveGroupBlock(const ClockGroupOutcome& outcome, int part, bool offline) noexcept;
    void countMidiError(int enqueueResult) noexcept;
    // Whether the lane holds a clock group's state (made when it first took an owner's profile).
    bool hasClockGroup() const noexcept { return shared.routing.hasClockGroup(); }
    // Keeps what the lane shows of the callback's host transport (its meter, position and tempo)
    // and gives the transport.
    const std::optional<TransportBlock>& noteTransport(const BlockContext& block) noexcept;

private:
    int channelParameter() const noexcept;
    double leadParameter() const noexcept;
    void resetSoftwareClock() noexcept;
    bool takeArrangement(bool resetClocks) noexcept;
    void observeDirectTransport(const BlockContext& block) noexcept;
    void forgetDirectTransport() noexcept;
    void processLaneBlock(const BlockContext& block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void forwardLaneScratch(const juce::MidiBuffer& scratch, double nowMs) noexcept;
    std::optional<Cue> takeManualCue() noexcept;
    bool silentWhileRenderingOffline(const LaneSettings& settings) const noexcept;
    void standDownForOfflineRendering() noexcept;
    void applyClockReset() noexcept;
    bool followEnableState(const LaneSettings& settings, const BlockContext& block, int numSamples,
                           juce::MidiBuffer& midi);
    void takePreparePlaybackRequest(const std::optional<TransportBlock>& transport) noexcept;
    void guardHardwarePort(const LaneSettings& settings, const BlockContext& block) noexcept;
    void playSoftwareClock(const LaneSettings& settings, int profileIndex, int sendNowSlot, int stopBar,
                           const BlockContext& block, int numSamples, juce::MidiBuffer& midi) noexcept;
    bool runSoftwareClock(const LaneSettings& settings, const BlockContext& block, int numSamples,
                          juce::MidiBuffer& midi);
    bool runTransportClock(const LaneSettings& settings, const BlockContext& block, juce::MidiBuffer& midi);
    bool runManagedTransport(const LaneSettings& settings, bool active, const BlockContext& block,
                             juce::MidiBuffer& midi);
    void playCues(const LaneSettings& settings, const BlockContext& block, const std::optional<Cue>& request,
                  juce::MidiBuffer& midi);
    CueStatus sendCueAs(const InstrumentProfile& profile, const ScheduledMIDI& cue, juce::MidiBuffer& midi, bool direct,
                        double nowMs) noexcept;

    LaneShared& shared;
    // The lane's own query of its group's BeatStep Pro transfer.
    const Lane& lane;
    const bool primary;

    double audioSampleRate = 48000.0;
    int audioBlockSize = 512;
    // The settings' take: whether the lane was in use, the lane's revision then, whether the lane
    // plays under enable and solo, and a clock reset the message thread asked for.
    bool takenInUseFlag = false;
    int revisionAtTake = 0;
    bool playsThisCallback = true;
    bool clockResetDue = false;
    bool laneWasEnabled = true;

    Arrangement audioArrangement;
    uint64_t appliedGeneration = 0;
    SoftwarePatternClock softwareClock;
    BlockEvents<SoftwareNote, 4096> softwareNotes;
    bool softwareClockActive = false;
    ManagedTransport managedTransport;
    BlockEvents<TransportMIDI, 4096> transportEvents;
    bool managedTransportActive = false;
    ArrangementClock arrangementClock;
    BlockEvents<ScheduledMIDI, 256> scheduled;
    CueScheduler cueScheduler;
    BlockFollower directTransportFollower; // the hardware port's watch for jumps
    bool directTransportWatched = false;   // the watch saw the host play
};

} // namespace kestrova::tamberlin
