#pragma once

#include "engine/ArrangementClock.h"
#include "engine/BspClock.h"
#include "engine/ClockGroupRun.h"
#include "engine/CueScheduler.h"
#include "engine/DirectMidiOutput.h"
#include "engine/LaneReport.h"
#include "engine/LaneSettings.h"
#include "engine/ManagedTransport.h"
#include "engine/PatternDiscovery.h"
#include "engine/SoftwarePatternClock.h"
#include "engine/SupportActivity.h"
#include "engine/TimingTypes.h"
#include "instruments/Configuration.h"
#include "instruments/InstrumentDefinition.h"
#include "instruments/InstrumentProfile.h"
#include "transfer/BspPortLease.h"
#include "transfer/NativePattern.h"
#include "transfer/NativeRytm.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::tamberlin
{
namespace test
{
struct ProcessorHooks;
}

// The plug-in processor, and at the same time one instrument lane. The host creates the master
// (lane 1) through createPluginFilter; the master owns lanes 2 to 8 as secondary processors, which
// it drives from its own audio callback and stores inside its own state.
//
// Lane index: 0 is lane 1 (the master itself), k (1..7) the secondary lane in entry k-1 of lanes.
class Processor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener, public juce::Timer
{
public:
    // The pattern store's records: a Rytm slot's dumps, its timing, and one undo step.
    struct NativeRecord
    {
        std::vector<uint8_t> confirmed;
        std::vector<uint8_t> edited;
    };

    struct LibraryInfo
    {
        std::optional<double> cycle;
        int steps = 0;
        int change = 0;
        int speed = 0;
        int mode = 0;
        bool fresh = false;
    };

    struct PatternSnapshot
    {
        std::map<int, juce::String> drafts;
        std::map<int, NativeRecord> natives;
        ArrangementCue copiedCue;
        bool hasCopiedCue = false;
    };

    // What the 4 Hz monitor last reported for one lane number.
    struct LaneMonitor
    {
        int profile = 0;
        int cueStatus = 0;
        int route = 0;
        bool direct = false;
        bool known = false;
    };

    // The three refusals of a send, counted by the audio thread and logged by the monitor.
    enum MidiError : int
    {
        hostBufferError = 0,
        portUnavailableError = 1,
        queueFullError = 2
    };

    explicit Processor(bool secondary);
    ~Processor() override;

    // Plug-in surface
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void timerCallback() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Master id: message thread; takes id unless another live master holds it.
    void claimMasterID(juce::String id);
    juce::String currentMasterId() const;

    // Lane set (master, message thread). Refusals throw std::runtime_error with a user sentence.
    int addLane(int profileIndex);
    int addSingleLane(int profileIndex);
    // Puts a validated definition into free lanes; returns the lane index of its first lane.
    int loadInstrumentDefinition(const InstrumentDefinition& definition);
    void removeSingleLane(int laneIndex);
    int undoSingleLaneRemoval();
    void waitForPrimaryIdle();
    void waitForLaneIdle(int k);
    bool laneInUse(int laneIndex) const noexcept;
    Processor* laneAt(int laneIndex) noexcept; // null for an index outside 0..7
    int laneIndexOf(const Processor* lane) const noexcept;
    // The lane that undoSingleLaneRemoval would bring back, -1 for none.
    int removedLane() const noexcept { return removedLaneIndex; }
    // The master of a secondary lane; null for the master itself.
    Processor* parent() const noexcept { return parentLane; }

    // On any lane: changes the lane's instrument profile.
    void selectInstrument(int profileIndex);
    // The lane's instrument profile (any thread).
    int profileIndex() const noexcept { return instrumentIndex.load(); }
    // The lane's settings as they were last published for the audio thread (message thread).
    const LaneSettings& laneSettings() const noexcept { return settingsHandOff.published(); }

    // The lane's solo switch (read on any thread); the audio thread follows it from its next block.
    bool laneSolo() const noexcept { return soloOn.load(); }
    void setLaneSolo(bool on);
    // The colour the user chose for the lane, a palette row or -1 for the instrument's own (read on
    // any thread). A row outside the palette gives -1; returns whether the choice changed.
    int laneColourOverride() const noexcept { return colourRow.load(); }
    bool setLaneColourOverride(int row);

    // The Rytm slot of the one-bar REST pattern, and whether its last read found one (any thread).
    int restSlot() const noexcept { return restPatternSlot.load(); }
    bool restIsOneBar() const noexcept { return restVerified.load(); }
    // Takes the slot (clamped to 0..127); another slot than before is not verified.
    void setRestSlot(int slot);
    // The REST slot is no longer known to hold a one-bar rest.
    void forgetRestVerification() noexcept { restVerified.store(false); }

    // The lane editor's requests, each taken by the lane's next block (any thread): a manual cue
    // and an immediate program change (formats in engine/CueWords.h); 0 while none waits.
    void queueManualCue(uint32_t word) noexcept { manualCueRequest.store(word); }
    void queueSendNow(uint32_t word) noexcept { sendNowRequest.store(word); }
    uint32_t queuedCueWord() const noexcept { return manualCueRequest.load(); }
    uint32_t sendNowWord() const noexcept { return sendNowRequest.load(); }

    // The number of cues in the lane's arrangement (message thread).
    int cueCount() const noexcept { return arrangementCueCount; }
    // The bar length in quarter notes the host gave last (4 until it gives one), and the host
    // position of the last block with usable timing, NaN before one (any thread).
    double barLength() const noexcept { return lastBarLength.load(); }
    double hostPpq() const noexcept { return lastHostPpq.load(); }

    // Routing, ports and clock groups (message thread unless noted).
    bool isBsp() const noexcept;
    int clockGroupSize() const noexcept;
    bool ownsClockGroup() const noexcept;
    bool sharesClockGroup(const Processor& other) const noexcept;
    Processor* bspOwner() noexcept;
    const Processor* bspOwner() const noexcept;
    bool transportOnly() const noexcept;
    void setRouting(bool direct, const juce::String& outputId);
    void openLanePort(int index);
    juce::var nativeSettings() const;
    void saveNativeSettings(const juce::String& input, const juce::String& output, int device);
    void setDelayedStart(bool on, int bar);
    int clockPart() const noexcept; // audio thread too
    // Where the host plays in quarter notes, -1 while it stands or renders offline (any thread).
    double hostPosition() const noexcept { return hostPlayPosition.load(); }
    // Counts resets and restores of the lane (any thread).
    int laneRevision() const noexcept { return laneRevisionCount.load(); }
    // Counts changes of the lane's pattern store (any thread).
    int patternStoreRevision() const noexcept { return storeRevisionCount.load(); }
    // What the audio thread last reported (any thread).
    int cueStatus() const noexcept { return report.cueStatus.load(); }
    int lastSendStatus() const noexcept { return report.lastSendStatus.load(); }
    bool transportStarted() const noexcept { return report.transportStarted.load(); }
    bool startBlocked() const noexcept { return report.startBlocked.load(); }
    // Counts changes of the lane set (master; any thread).
    int laneLayoutRevision() const noexcept { return layoutRevision.load(); }
    // The lane's own routing and start settings (any thread); delayedStart and startBar give the
    // group owner's for a group member.
    bool directRouting() const noexcept { return routedDirect.load(); }
    bool delayedRytmStart() const noexcept { return delayedStartOn.load(); }
    int rytmStartCueBar() const noexcept { return startCueBar.load(); }
    int songStopCueBar() const noexcept { return stopCueBar.load(); }
    // The lane's clock group, 0 for none (any thread).
    int bspGroup() const noexcept { return groupId.load(); }
    // True while another lane's group holds the lane's hardware output (any thread).
    bool outputOwnedElsewhere() const noexcept { return outputElsewhere.load(); }
    bool supportsPatternLink(int mode) const noexcept;

    // Audio thread
    void prepareInternal(double sampleRate, int samplesPerBlock, bool recurse);
    // One block of a lane outside a clock group, on the settings the master's callback took.
    void processSingleBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    std::optional<TransportBlock> readTransport(int numSamples) noexcept;
    void observeDirectTransport(const std::optional<TransportBlock>& transport) noexcept;
    // Sends with the profile of the block that runs.
    CueStatus sendCue(const ScheduledMIDI& cue, juce::MidiBuffer& midi, bool direct, double nowMs) noexcept;
    // Whether the lane plays by its enable and solo settings and those of its master's lanes
    // (message thread; the audio thread decides it once per callback from the settings it took).
    bool lanePlayingEnabled() const noexcept;
    bool delayedStart() const noexcept;
    int startBar() const noexcept;

    // Activity log
    void logSupportActivity(const juce::String& category, const juce::String& code);

    // Saved state. restoreState never throws; data that holds no state of ours changes nothing.
    void restoreState(const void* data, int sizeInBytes, bool withLanes);

    // Arrangement, presets and lane queries (message thread).
    int setArrangement(const juce::String& text);
    // Takes every cue at that position with that slot out of the arrangement (a copied cue the
    // user undid) and counts an outside edit; nothing when no cue matches.
    void removeCopiedCue(ArrangementCue cue);
    static juce::String copyCueText(const Arrangement& arrangement);
    int openingProgram() const;
    bool canChangeInstrument() const;
    Configuration configuration() const;
    void applyConfiguration(const Configuration& preset);
    juce::Colour displayLaneColour() const;

    // The cues of an arrangement text by slot id, as the saved state keeps them for a definition
    // lane; empty when there is nothing to save.
    static juce::String definitionCueState(const juce::String& arrangementText, const juce::String& slotIdsJson);
    // The ids of a definition part's pattern slots as a one-line JSON array.
    static juce::String definitionSlotIds(const DefinedPart& part);

    // The pattern store (message thread). The store's maps and texts are guarded by patternLock;
    // the discovery fields are used on the message thread only.
    //
    // Appends an undo step of the drafts and native records, dropping the oldest beyond 8.
    void rememberPatternEdit();
    // Stores a slot's grid draft as given; an empty or all-'0' text erases it.
    void setPatternDraft(int slot, const juce::String& text);
    // The slot's edited (else confirmed) dump with its draft applied. Throws std::runtime_error
    // with a user sentence for a slot never read, or the codec's message.
    NativePattern workingNative(int slot);
    // The cycle of a slot in quarter notes, from the library record, else the native record.
    std::optional<double> patternCycle(int slot);
    // Queues a pattern-library timing read of the slots; the lane editor's timer sends each read.
    void startDiscovery(const std::vector<int>& slots, int device);
    // Ends the run; a reply already on its way may still arrive and is then recorded.
    void cancelDiscovery();
    // The lane editor's 12 Hz discovery step: cancels the run when the host plays, else sends the
    // next queued read when the worker is free; nothing while an audition runs on the lane's port.
    void stepDiscovery();
    // The part of the step before the read is queued: takes the first queued slot and marks its
    // reply awaited. Needs a queued slot.
    int takeDiscoverySlot();
    // The run as it stands.
    bool discoveryActive() const noexcept { return discovery.active; }
    bool discoveryAwaitingReply() const noexcept { return discovery.awaitingReply; }
    const std::deque<int>& discoveryQueue() const noexcept { return discovery.queue; }
    int discoveryDevice() const noexcept { return discovery.device; }
    int discoveryDone() const noexcept { return discovery.done; }
    int discoveryTotal() const noexcept { return discovery.total; }
    int discoverySlot() const noexcept { return discovery.slot; }
    juce::String discoveryStatus() const { return discovery.status; }
    // 768 characters, each '0', '1' or '2'.
    static bool validPatternDraft(const juce::String& text);
    // The timing record of a pattern, marked fresh.
    static LibraryInfo libraryRecordOf(const NativePattern& pattern);

    // Transfer workers. The BeatStep Pro transfer worker attaches here; until a lane has it
    // nothing of it is ever busy and there is nothing to cancel.
    bool rytmTransferBusy() const noexcept;
    // The lane's Analog Rytm transfer worker (its calls say which thread may make them).
    NativeRytm& rytmTransfer() noexcept { return *rytmWorker; }
    const NativeRytm& rytmTransfer() const noexcept { return *rytmWorker; }
    bool bspTransferBusy() const noexcept;
    void cancelBspTransfer() noexcept;

private:
    // The lane's data, in declaration order: these are constructed before and destroyed after the
    // data below, so the ports and workers there close before the secondary lanes go.
    // Counts resets and restores of the lane, and changes of its pattern store.
    std::atomic<int> laneRevisionCount{0};
    std::atomic<int> storeRevisionCount{0};
    // Where the host plays in quarter notes, -1 while it stands (written by the audio thread).
    std::atomic<double> hostPlayPosition{-1.0};
    // The pattern store's discovery run (message thread only).
    PatternDiscovery discovery;
    // What the audio thread reports about the lane's sending and its transport.
    LaneReport report;
    // The lane's routing and start settings.
    std::atomic<int> layoutRevision{0};
    std::atomic<bool> routedDirect{false};
    std::atomic<int> startCueBar{0};
    std::atomic<int> stopCueBar{0};
    std::atomic<bool> delayedStartOn{false};
    std::atomic<int> cuesSent{0};
    std::atomic<int> lastCue{0};
    juce::CriticalSection liveTrackLock;
    juce::String liveTrackAssignment;
    std::atomic<bool> laneEnabled{true};
    bool laneWasEnabled = true;
    Processor* parentLane = nullptr;
    std::array<std::unique_ptr<Processor>, 7> lanes;
    std::array<std::atomic<bool>, 7> laneActive{};
    std::array<std::atomic<bool>, 7> laneBusy{};
    int removedLaneIndex = -1;
    // The end of the one wait for the audio thread that an operation on several lanes shares
    // (message thread, under stateLock); empty outside such an operation.
    std::optional<double> settleDeadlineMs;
    std::atomic<bool> primaryLaneCreated{false};
    std::atomic<bool> primaryBusy{false};
    juce::String masterId;
    juce::MidiBuffer laneMidiScratch;
    int audioBlockSize = 512;
    std::map<int, std::optional<double>> cycleCache;
    int cycleCacheStoreRevision = -1;
    int cycleCacheLaneRevision = -1;
    Arrangement audioArrangement;
    uint64_t arrangementGeneration = 0;
    uint64_t appliedGeneration = 0;
    juce::String configurationName{"Current configuration"};
    juce::String unresolvedProfileKey;
    juce::String unresolvedCues;
    juce::NamedValueSet unresolvedProperties;
    std::atomic<bool> groupBusy{false};
    std::atomic<int> groupId{0};
    std::atomic<int> bspPatternLink{0};
    std::atomic<bool> clockGroupBlocked{false};
    std::atomic<bool> outputElsewhere{false};
    std::vector<int> removedGroupLanes;
    bool editorViewSaved = false;
    bool detailsVisible = false;
    int editorPage = 1;
    int editorSetupSection = 2;
    int detailHeight = 0;
    int selectedLane = -1;
    // The group pass's clock and event arrays; only a lane that owns a clock group has them.
    ClockGroupRun groupRun;
    SoftwarePatternClock softwareClock;
    std::array<SoftwareNote, 4096> softwareNotes{};
    bool softwareClockActive = false;
    ManagedTransport managedTransport;
    std::array<TransportMIDI, 4096> transportEvents{};
    bool managedTransportActive = false;
    std::atomic<bool> preparePlaybackRequest{false};
    std::atomic<double> lastDirectDueMs{-1.0};
    std::atomic<double> hostTempo{120.0};
    ArrangementClock arrangementClock;
    std::atomic<bool> clockResetRequest{false};
    std::array<ScheduledMIDI, 256> scheduled{};
    CueScheduler cueScheduler;
    juce::CriticalSection outputIdLock;
    std::optional<TransportBlock> previousDirectTransport;
    double audioSampleRate = 48000.0;
    std::array<LaneMonitor, 8> laneMonitor{};
    // Counted per lane: each lane's own refusals (the monitor reads every lane's counters).
    std::array<std::atomic<int>, 3> midiErrorCounts{};
    bool hostWasPlaying = false;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

public:
    // Data that tests and the windows still reach directly; each moves behind its owner's
    // operations and accessors in turn.
    juce::AudioProcessorValueTreeState parameters;
    juce::String lanePortName;
    DirectMidiOutput lanePort;
    juce::MemoryBlock blankState;
    // The pattern store. patternLock guards all but the discovery (message thread only) and
    // the atomic store revision.
    juce::CriticalSection patternLock;
    std::map<int, juce::String> patternDrafts;
    juce::String patternNames;
    std::map<int, LibraryInfo> patternLibrary;
    std::map<int, NativeRecord> nativePatterns;
    std::vector<PatternSnapshot> patternUndo;
    juce::String nativeInputId;
    juce::String nativeOutputId;
    int nativeDevice = 0;
    juce::SpinLock arrangementLock;
    Arrangement pendingArrangement;
    juce::String arrangementText;
    juce::CriticalSection instrumentLock;
    juce::String configurationNotes;
    juce::String instrumentDefinition;
    juce::String instrumentDefinitionDigest;
    juce::String instrumentSlotIds;
    juce::String definitionProblem;
    juce::StringArray setupLines;
    int bspVelocityHeight = 30;
    int arrangementEditCount = 0;
    BspPortLease bspLease;
    juce::String midiOutputId;
    DirectMidiOutput hardwarePort;
    SupportActivity activity;

private:
    // Takes back the lanes an all-or-nothing addition has added so far; forgets the undo.
    void removeAddedLanes(const std::vector<int>& added);

    bool isMaster() const noexcept { return parentLane == nullptr; }
    Processor& master() noexcept;
    const Processor& master() const noexcept;
    void notifyHostOfStateChange();
    void setParameterValue(const char* id, float value);
    int channelParameter() const noexcept;
    double leadParameter() const noexcept;
    int freeLaneSlots() const noexcept;
    int nextGroupId() const noexcept;
    void takeLaneOutOfUse(int k);
    // Makes the profile the lane's, with the group pass's state first when it owns a clock group.
    void takeProfile(int index);
    void setUpDefinitionPart(const InstrumentDefinition& definition, size_t part, int firstPartProfile);
    // setRouting for a lane that is present or not regardless of its flag (the state restore
    // routes lane 1 before it marks it in use).
    void applyRouting(bool direct, const juce::String& outputId, std::optional<bool> presentOverride);
    bool waitUntilIdle(const std::atomic<bool>& laneFlag) const;
    // Takes a lane just added by a group that failed out of use again; it stays out of use even
    // when the audio thread does not leave it in time.
    void withdrawAddedLane(int laneIndex);
    void forgetRemovalOf(int laneIndex);
    void resetSoftwareClock() noexcept;
    bool takeArrangement(bool resetClocks) noexcept;
    // Makes the lane's settings as they stand now the ones its next block takes. Every operation
    // that changes one of them calls it, before it asks the audio thread for a clock reset.
    void publishSettings();

    // The audio thread's side of the settings. Once per callback the master takes the settings
    // of every lane, and each lane's block reads only those.
    void takeLaneSettings() noexcept;
    void takeSettings(bool inUse) noexcept;
    bool inUseSinceTake() const noexcept;
    const LaneSettings& blockSettings() const noexcept { return settingsHandOff.current(); }

    // One lane's block from the settings the callback took, in its steps (audio thread).
    void processLaneBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    // Silence, and the host position; nothing is sent.
    void standStill(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    std::optional<Cue> takeManualCue() noexcept;
    bool silentWhileRenderingOffline(const LaneSettings& settings) const noexcept;
    void standDownForOfflineRendering() noexcept;
    void applyClockReset() noexcept;
    // False for a disabled lane, whose block ends there.
    bool followEnableState(const LaneSettings& settings, const std::optional<TransportBlock>& transport, int numSamples,
                           juce::MidiBuffer& midi);
    void takePreparePlaybackRequest(const std::optional<TransportBlock>& transport) noexcept;
    void guardHardwarePort(const LaneSettings& settings, const std::optional<TransportBlock>& transport) noexcept;
    // Each true when the lane's block ends with it.
    bool runSoftwareClock(const LaneSettings& settings, const std::optional<TransportBlock>& transport, int numSamples,
                          juce::MidiBuffer& midi);
    bool runTransportClock(const LaneSettings& settings, const std::optional<TransportBlock>& transport, double nowMs,
                           juce::MidiBuffer& midi);
    bool runManagedTransport(const LaneSettings& settings, bool active, const std::optional<TransportBlock>& transport,
                             double nowMs, juce::MidiBuffer& midi);
    void playCues(const LaneSettings& settings, const std::optional<TransportBlock>& transport,
                  const std::optional<Cue>& request, double nowMs, juce::MidiBuffer& midi);
    CueStatus sendCueAs(const InstrumentProfile& profile, const ScheduledMIDI& cue, juce::MidiBuffer& midi, bool direct,
                        double nowMs) noexcept;

    // The master's callback: lane 1, lanes 2 to 8 and the clock groups (audio thread).
    void runPrimaryLane(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void runSecondaryLanes(juce::AudioBuffer<float>& buffer);
    void forwardLaneScratch(Processor& child, double nowMs) noexcept;
    void runClockGroups(const std::optional<TransportBlock>& transport, double nowMs) noexcept;
    void runClockGroup(Processor& owner, const std::optional<TransportBlock>& transport, double nowMs) noexcept;
    void monitorLane(int laneNumber, Processor* lane);
    void saveLaneState(juce::MemoryBlock& dest);
    void restoreTree(juce::ValueTree saved, bool withLanes); // a saved state that was read and checked
    bool restoreLaneState(juce::ValueTree tree);             // the saved primaryLaneCreated
    void restoreInstrument(juce::ValueTree& tree, juce::String& arrangementToInstall);
    void writePatternStore(juce::ValueTree& tree);
    void readPatternStore(juce::ValueTree& tree);

    // The Rytm transfer worker's callbacks.
    bool rytmTransportRunning() const noexcept;
    void handleRytmResult(const NativeRytm::Result& result);
    void handleDiscoveryReply(const NativeRytm::Result& result);
    void storeRytmResult(const NativeRytm::Result& result);
    void nameRestSlot(int slot);

    // The parameters' raw values, looked up once so the audio thread reads them without a search.
    std::atomic<float>* channelValue = nullptr;
    std::atomic<float>* leadValue = nullptr;

    // The lane's settings of this group (any thread), and their hand-off to the audio thread.
    std::atomic<int> instrumentIndex{0};
    std::atomic<bool> soloOn{false};
    std::atomic<int> colourRow{-1};
    std::atomic<int> restPatternSlot{127};
    std::atomic<bool> restVerified{false};
    LaneSettingsHandOff settingsHandOff;
    // Audio thread only: what the callback decided when it took the settings, and a clock reset
    // the message thread asked for that the lane has not made yet.
    bool takenInUse = false;
    int revisionAtTake = 0;
    bool playsThisCallback = true;
    bool clockResetDue = false;

    // The lane editor's requests, the arrangement's cue count (message thread) and what the host
    // reported last (written by the audio thread).
    std::atomic<uint32_t> manualCueRequest{0};
    std::atomic<uint32_t> sendNowRequest{0};
    int arrangementCueCount = 0;
    std::atomic<double> lastBarLength{4.0};
    std::atomic<double> lastHostPpq{std::numeric_limits<double>::quiet_NaN()};

    // Master only: held while the saved state is written or read, and while the lane set changes,
    // so a host that saves on another thread never sees a lane set half changed. The audio thread
    // never takes it.
    juce::CriticalSection stateLock;

    // Set when the lane is reset or restored while a Rytm job runs: that job belongs to the lane
    // as it was, and its result must not land in the store now. Message thread only.
    bool rytmResultStale = false;

    // The lane's Analog Rytm transfer worker. The destructor ends it before anything else, so its
    // thread and its pending result never meet a member being destroyed, wherever it is declared.
    std::unique_ptr<NativeRytm> rytmWorker;

    // Puts a lane into states only the audio thread or a device reaches.
    friend struct test::ProcessorHooks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Processor)
};

// The default opener of a lane's hardware port: it opens hardware outputs only. Saved states and
// presets name hardware outputs; a "virtual:" id there creates no port (only the lane ports are
// virtual).
DirectMidiOutput::Sender openHardwarePort(const juce::String& portId);

} // namespace kestrova::tamberlin
