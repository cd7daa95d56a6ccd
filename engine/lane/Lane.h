#pragma once

#include "engine/lane/ClockGroups.h"
#include "engine/lane/DirectMidiOutput.h"
#include "engine/lane/LaneArrangementText.h"
#include "engine/lane/LaneReport.h"
#include "engine/lane/LaneRoles.h"
#include "engine/lane/LaneRouting.h"
#include "engine/lane/LaneSettings.h"
#include "engine/lane/LaneStatus.h"
#include "engine/lane/PatternDiscovery.h"
#include "engine/lane/RytmPatternStore.h"
#include "engine/timing/BlockContext.h"
#include "engine/timing/BspClock.h"
#include "engine/timing/TimingTypes.h"
#include "instruments/Configuration.h"
#include "instruments/InstrumentDefinition.h"
#include "instruments/InstrumentProfile.h"
#include "transfer/NativeRytm.h"
#include "transfer/rytm/NativePattern.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{
namespace test
{
struct EngineHooks;
}

class Lane;
class LaneBsp;
struct LaneShared;

// What a lane asks of the lane set it belongs to: its neighbours (for its clock group and the
// solo rule), where the host plays, the activity log and the host's notification. The master
// provides it; a lane never reaches the master's own operations.
class LaneNeighbours
{
public:
    // Whether the slot (0..7) is in use, and the lane of a slot, in use or not (any thread).
    virtual bool laneInUse(int laneIndex) const noexcept = 0;
    virtual Lane* laneAt(int laneIndex) noexcept = 0;
    virtual const Lane* laneAt(int laneIndex) const noexcept = 0;
    // The slot of a lane of the set, -1 for none (any thread).
    virtual int laneIndexOf(const Lane& lane) const noexcept = 0;
    // Where the host plays in quarter notes as lane 1 saw it, -1 while it stands (any thread).
    virtual double playPosition() const noexcept = 0;
    // Whether the host's last audio callback rendered offline (any thread).
    virtual bool hostRendersOffline() const noexcept = 0;
    // The master's 8-character id (any thread but the audio thread; locks).
    virtual juce::String masterId() const = 0;
    // The rate and block size the lanes run at: the host's, once it prepared the master.
    virtual double laneSampleRate() const noexcept = 0;
    virtual int laneBlockSize() const noexcept = 0;
    // The engine's millisecond clock, which the lanes' ports send by; it outlives the lanes (any
    // thread).
    virtual const MillisecondClock& laneClock() const noexcept = 0;
    // Adds an event of the lane to the master's activity log (message thread).
    virtual void logActivity(const juce::String& category, const juce::String& code, const Lane& lane) = 0;
    // The host must save the state again (message thread).
    virtual void stateChanged() = 0;
    // Between a hold and its release the host's notifications are gathered: the last release
    // tells the host once when any came meanwhile (message thread).
    virtual void holdStateChanges() = 0;
    virtual void releaseStateChanges() = 0;

protected:
    ~LaneNeighbours() = default;
};

// A juce::AudioProcessor that only carries a lane's parameters: the parameters of lanes 2 to 8
// are part of the master's saved state, not parameters the host sees.
class LaneParameterHost final : public juce::AudioProcessor
{
public:
    LaneParameterHost() = default;
    const juce::String getName() const override { return "Lane parameters"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// One instrument lane's engine: its settings and their hand-off to the audio thread, its clocks,
// routing and ports, its Rytm pattern store, its BeatStep Pro data, its arrangement and its
// instrument definition. A master holds eight; lane 1's parameters are the plug-in's own.
//
// Every function runs on the message thread unless its comment says otherwise. Operations that
// refuse throw std::runtime_error with a user sentence and leave the lane unchanged.
//
// The lane set's operations on the lane and its audio thread's side are not here: the engine's
// inside reaches them through LaneLifecycle (engine/lane/LaneLifecycle.h) and LaneAudio
// (engine/lane/LaneAudio.h), which the lane set builds over each lane.
class Lane : private juce::AudioProcessorValueTreeState::Listener
{
public:
    // The lane's parameters live on parameterOwner, the plug-in for lane 1, whose host sees them;
    // given none, the lane makes a holder of its own for them (lanes 2 to 8).
    Lane(LaneNeighbours& neighbours, juce::AudioProcessor* parameterOwner);
    ~Lane() override;
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The windows' doors of the lane: its status, read in one call, its commands, the role
    // objects of its texts and pattern edits (engine/lane/LaneRoles.h), and its BeatStep Pro side,
    // which the lane builds and owns (engine/lane/LaneBsp.h). status() may run on any thread.
    LaneStatus status() const;
    LaneCommands commands();
    const LaneArrangementText& arrangement() const noexcept { return arrangementState; }
    LaneTexts texts() const;
    LanePatterns patterns();
    LaneBsp& bsp() noexcept { return *bspSide; }
    const LaneBsp& bsp() const noexcept { return *bspSide; }

    // The lane's instrument profile (any thread) and its change.
    int profileIndex() const noexcept { return instrumentIndex.load(); }
    void selectInstrument(int profileIndex);

    // Where the host plays in quarter notes, -1 while it stands or renders offline (any thread).
    double hostPosition() const noexcept;

    // Routing, ports and clock groups.
    bool isBsp() const noexcept;
    int clockGroupSize() const noexcept;
    bool sharesClockGroup(const Lane& other) const noexcept;
    // The lane in use that owns this lane's clock group; the lane itself when it has no group,
    // owns it or no owner is found. Never null.
    Lane* bspOwner() noexcept;
    const Lane* bspOwner() const noexcept;
    // Direct hardware output with that id, or host routing; a group part forwards to its owner.
    void setRouting(bool direct, const juce::String& outputId);
    // Delayed start with its Start bar (clamped to 0..32768), on the lane or its group owner.
    void setDelayedStart(bool on, int bar);
    int clockPart() const noexcept; // any thread
    int bspGroup() const noexcept;
    bool outputOwnedElsewhere() const noexcept;
    const DirectMidiOutput& lanePort() const noexcept;
    DirectMidiOutput& hardwarePort() noexcept;
    const DirectMidiOutput& hardwarePort() const noexcept;
    // Whether the lane may offer that BspLinkMode.
    bool supportsPatternLink(int mode) const noexcept;

    // The parameters of the lane (the audio thread reads their raw values).
    juce::AudioProcessorValueTreeState& parameterState() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& parameterState() const noexcept { return parameters; }

    // Whether the lane holds no musical data (cues, drafts, native records, pattern names).
    bool canChangeInstrument() const;
    // The lane's colour: its override's, else its instrument's.
    juce::Colour displayLaneColour() const;

    // The lane editor's page and Setup section to restore.
    using EditorView = LaneEditorView;

    // Tells the host that the lane's saved state changed.
    void stateChanged() { notifyHostOfStateChange(); }
    // Gathers the host notifications of the whole lane set while it lives into one, told when
    // it ends, and none when nothing changed; batches nest and the outermost tells. One window
    // command runs in one batch, so the host hears of it once however many changes it makes.
    class StateChangeBatch
    {
    public:
        explicit StateChangeBatch(Lane& lane);
        ~StateChangeBatch();
        StateChangeBatch(const StateChangeBatch&) = delete;
        StateChangeBatch& operator=(const StateChangeBatch&) = delete;

    private:
        LaneNeighbours& set;
    };

    // The Rytm pattern store with its transfer worker (their calls say which thread may make
    // them).
    RytmPatternStore& rytmStore() noexcept { return *patternStore; }
    const RytmPatternStore& rytmStore() const noexcept { return *patternStore; }
    NativeRytm& rytmTransfer() noexcept { return patternStore->rytmTransfer(); }
    const NativeRytm& rytmTransfer() const noexcept { return patternStore->rytmTransfer(); }
    // The pattern-library discovery beside the store (message thread).
    PatternDiscovery& patternDiscovery() noexcept { return discoveryRun; }
    const PatternDiscovery& patternDiscovery() const noexcept { return discoveryRun; }

private:
    friend struct test::EngineHooks;
    // The lane set's hands on the lane (engine/lane/LaneLifecycle.h); it also hands the audio side
    // what the lane shares with it.
    friend class LaneLifecycle;

    // The lane set's part, reached through LaneLifecycle (engine/lane/LaneInstrument.cpp,
    // engine/lane/LaneState.cpp).
    void leaveUse(bool primary);
    void routeAsBeforeRemoval();
    void signalThreadsToEnd() noexcept;
    void joinThreads();
    void joinBspGroup(int group, float channel);
    void joinDefinitionGroup(int group);
    void release(bool primary);
    juce::ValueTree saveTree(const std::function<void(juce::ValueTree&)>& addFirst = {}) const;
    void restore(juce::ValueTree tree, bool present);
    void saveBinary(juce::MemoryBlock& dest) const;
    std::optional<juce::String> restoreBase64(const juce::String& encoded);

    friend class LaneCommands;
    friend class LaneTexts;
    friend class LanePatterns;

    // The windows' operations, reached through LaneStatus, LaneCommands and the role objects.
    //
    // The lane's settings as they were last published for the audio thread.
    const LaneSettings& laneSettings() const noexcept;

    // Enable, solo and colour (read on any thread); the audio thread follows enable and solo from
    // its next block. A colour row outside the palette gives -1; returns whether it changed.
    bool laneEnabled() const noexcept { return enabledOn.load(); }
    void setLaneEnabled(bool on);
    bool laneSolo() const noexcept { return soloOn.load(); }
    void setLaneSolo(bool on);
    int laneColourOverride() const noexcept { return colourRow.load(); }
    bool setLaneColourOverride(int row);

    // The Rytm slot of the one-bar REST pattern, and whether its last read found one (any thread).
    int restSlot() const noexcept { return restPatternSlot.load(); }
    bool restIsOneBar() const noexcept { return restVerified.load(); }
    void forgetRestVerification() noexcept { restVerified.store(false); }

    // The lane editor's requests, each taken by the lane's next block (any thread): a manual cue
    // and an immediate program change (formats in engine/timing/CueWords.h), 0 while none waits; and
    // Prepare playback, which resends the opening program while the host stands.
    void queueManualCue(uint32_t word) noexcept;
    void queueSendNow(uint32_t word) noexcept;
    uint32_t queuedCueWord() const noexcept;
    uint32_t sendNowWord() const noexcept;
    void requestPreparePlayback() noexcept;
    bool preparePlaybackPending() const noexcept;

    // What the host gave last (any thread): the bar length in quarter notes (4 until it gives
    // one), the position of the last block with usable timing (NaN before one), the tempo in BPM,
    // and where it plays, -1 while it stands or renders offline.
    double barLength() const noexcept;
    double hostPpq() const noexcept;
    double hostTempo() const noexcept;
    // Whether the host's last audio callback rendered offline (any thread).
    bool hostRendersOffline() const noexcept { return neighbours.hostRendersOffline(); }
    // The clock the lane's ports time their messages by (any thread).
    const MillisecondClock& millisecondClock() const noexcept { return neighbours.laneClock(); }

    // What the audio thread last reported (any thread): the CueStatus of the last block, and the
    // status of the last send.
    CueStatus cueStatus() const noexcept;
    int lastSendStatus() const noexcept;
    bool transportStarted() const noexcept;
    bool startBlocked() const noexcept;
    bool clockGroupBlocked() const noexcept;
    // Program Change attempts, and program | channel << 7 of the last one (channel 1 to 16).
    int cuesSent() const noexcept;
    int lastCue() const noexcept;
    // When the last cue queued on the hardware port while the host stood is due, -1 for none.
    double lastDirectDueMs() const noexcept;
    // Counts resets and restores of the lane, and changes of its pattern store (any thread).
    int laneRevision() const noexcept;
    int patternStoreRevision() const noexcept { return patternStore->revision() + bspTimingChanges.load(); }

    // Routing, ports and clock groups.
    bool directRouting() const noexcept;
    bool ownsClockGroup() const noexcept;
    bool transportOnly() const noexcept;
    // One of lanes 2 to 8, which have a lane port of their own; lane 1 plays on the plug-in's
    // output (any thread).
    bool secondaryLane() const noexcept { return !isPrimary(); }
    // The lane's Stop bar (clamped to 0..32768, 0 none); the group owner's for a group part.
    void setSongStopCueBar(int bar);
    bool delayedRytmStart() const noexcept { return delayedStartOn.load(); }
    int rytmStartCueBar() const noexcept { return startCueBar.load(); }
    int songStopCueBar() const noexcept { return stopCueBar.load(); }
    int bspPatternLink() const noexcept;
    // Sets the group's pattern link (a BspLinkMode) on its owner; a mode the group cannot link in
    // is refused.
    void setBspPatternLink(int mode);
    // The last output id given to setRouting (any thread but the audio thread; locks).
    juce::String midiOutputId() const;
    juce::String lanePortName() const;
    const BspPortLease& bspLease() const noexcept;
    bool lanePlayingEnabled() const noexcept;
    bool delayedStart() const noexcept;
    int startBar() const noexcept;

    // Where the arrangement's opening program is found (LaneArrangementText::OpeningPosition).
    std::optional<double> openingPosition() const;

    // Presets and display.
    Configuration configuration() const;
    void applyConfiguration(const Configuration& preset);

    // A definition lane's texts, copied under the instrument lock.
    juce::String instrumentDefinition() const;
    juce::String instrumentDefinitionDigest() const;
    juce::String instrumentSlotIds() const;
    juce::String definitionProblem() const;
    juce::StringArray setupLines() const;

    // The lane's Live-track assignment, a JSON object as text or empty (any thread but the audio
    // thread; locks).
    juce::String liveTrackAssignment() const;
    void setLiveTrackAssignment(const juce::String& json);

    // The lane editor's page and Setup section to restore.
    EditorView editorView() const;
    void setEditorView(EditorView view);

    // Adds an event for the lane to the master's activity log.
    void logSupportActivity(const juce::String& category, const juce::String& code);

    bool rytmTransferBusy() const noexcept;
    // Undo editor edit: takes the pattern store's last undo step back, and with it the cue a
    // pattern copy added (lock order: the store's lock, then the arrangement's); tells the host.
    // False when there was no step to take back.
    bool undoPatternEdit();
    // A pattern copy into a Rytm slot, kept as a local edit: the slot's edited dump and draft
    // become the copy's, and the cue is added to the arrangement unless it is there already, as
    // one undo step of the store that also takes that cue back. `base` is the slot's working
    // dump the copy was converted from; another one now refuses with "Rytm draft changed. Review
    // the copy again.", a cue that cannot be placed with the arrangement's refusal, and then
    // nothing changes. Tells the host; true when the cue was added.
    bool applyRytmCopy(ArrangementCue cue, const std::vector<uint8_t>& base, const NativePattern& copied);
    // Live clip to Editor: the pattern a Live clip was converted into becomes the slot's edited
    // dump and draft, as one undo step of the store; the slot's confirmed dump stays (a slot
    // without a record gets one with an empty confirmed dump). Tells the host.
    void applyLiveClip(int slot, const NativePattern& clip);
    // The cycle of a slot in quarter notes: a BeatStep Pro row's from its owner's timing, the
    // Rytm's from its store; none for other instruments.
    std::optional<double> patternCycle(int slot);

    void parameterChanged(const juce::String& parameterId, float newValue) override;
    bool isPrimary() const noexcept { return neighbours.laneIndexOf(*this) == 0; }
    void notifyHostOfStateChange();
    RytmPatternStore::Lane storeLane();
    PatternDiscovery::Lane discoveryLane();
    void setParameterValue(const char* id, float value);
    int channelParameter() const noexcept;
    double leadParameter() const noexcept;

    void takeProfile(int index);
    void applyRouting(bool direct, const juce::String& outputId, std::optional<bool> presentOverride);
    void publishSettings();
    void restoreInstrument(juce::ValueTree& tree, juce::String& arrangementToInstall);
    // Restores the lane from its saved state in the framework's binary form; why not, when it
    // holds no state of ours.
    std::optional<juce::String> restoreBinary(const void* data, size_t size, bool present);

    LaneNeighbours& neighbours;
    // The parameters' holder when they are not the plug-in's (lanes 2 to 8).
    std::unique_ptr<LaneParameterHost> ownParameterHost;

    std::atomic<int> startCueBar{0};
    std::atomic<int> stopCueBar{0};
    std::atomic<bool> delayedStartOn{false};
    mutable juce::CriticalSection liveTrackLock;
    juce::String liveTrackText;
    std::atomic<bool> enabledOn{true};
    juce::String configurationName{"Current configuration"};
    juce::String unresolvedProfileKey;
    juce::String unresolvedCues;
    juce::NamedValueSet unresolvedProperties;
    juce::CriticalSection editorViewLock;
    EditorView editorViewState;
    // What the lane shares with its audio side: the settings hand-off, the routing with its ports,
    // the report, the arrangement hand-off and the requests (engine/lane/LaneShared.h).
    std::unique_ptr<LaneShared> shared;

    juce::AudioProcessorValueTreeState parameters;
    // The arrangement, installed through the shared hand-off.
    LaneArrangementText arrangementState;
    // The instrument's texts, guarded by instrumentLock.
    juce::CriticalSection instrumentLock;
    juce::String configurationNotes;
    juce::String instrumentDefinitionText;
    juce::String instrumentDefinitionDigestText;
    juce::String instrumentSlotIdsText;
    juce::String definitionProblemText;
    juce::StringArray instrumentSetupLines;

    std::atomic<int> instrumentIndex{0};
    std::atomic<bool> soloOn{false};
    std::atomic<int> colourRow{-1};
    std::atomic<int> restPatternSlot{127};
    std::atomic<bool> restVerified{false};

    // The pattern store with its Rytm worker; ended first in the destructor.
    std::unique_ptr<RytmPatternStore> patternStore;
    PatternDiscovery discoveryRun;
    // Changes of a BeatStep Pro row's pattern timing, which readers of patternStoreRevision see
    // as changes of the store.
    std::atomic<int> bspTimingChanges{0};
    // The BeatStep Pro side with its worker. Declared last, it goes first.
    std::unique_ptr<LaneBsp> bspSide;
};

// The default opener of a lane's hardware port: it opens hardware outputs only. Saved states and
// presets name hardware outputs; a "virtual:" id there creates no port (only the lane ports are
// virtual).
DirectMidiOutput::Sender openHardwarePort(const juce::String& portId);

} // namespace kestrova::tamberlin
