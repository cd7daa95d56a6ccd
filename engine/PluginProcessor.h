#pragma once

#include "engine/ArrangementClock.h"
#include "engine/BspClock.h"
#include "engine/BspLane.h"
#include "engine/ClockGroups.h"
#include "engine/CueScheduler.h"
#include "engine/DirectMidiOutput.h"
#include "engine/LaneReport.h"
#include "engine/LaneRouting.h"
#include "engine/LaneSet.h"
#include "engine/LaneSettings.h"
#include "engine/ManagedTransport.h"
#include "engine/PatternStore.h"
#include "engine/SoftwarePatternClock.h"
#include "engine/SupportActivity.h"
#include "engine/TimingTypes.h"
#include "instruments/Configuration.h"
#include "instruments/InstrumentDefinition.h"
#include "instruments/InstrumentProfile.h"
#include "transfer/NativePattern.h"
#include "transfer/NativeRytm.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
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
// it drives from its own audio callback and stores inside its own state. The master keeps them in
// its lane set (LaneSet), which it holds through the LaneSetHolder base.
//
// Lane index: 0 is lane 1 (the master itself), k (1..7) the secondary lane in slot k-1 of the lane
// set.
class Processor : public juce::AudioProcessor,
                  public juce::AudioProcessorValueTreeState::Listener,
                  public juce::Timer,
                  private LaneSetHolder
{
public:
    // The pattern store's records: a Rytm slot's dumps, its timing, and one undo step.
    using NativeRecord = PatternStore::NativeRecord;
    using LibraryInfo = PatternStore::LibraryInfo;
    using PatternSnapshot = PatternStore::PatternSnapshot;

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
    // Whether the slot is in use (any thread).
    bool laneInUse(int laneIndex) const noexcept;
    // The lane of a slot, in use or not; null for an index outside 0..7 (any thread).
    Processor* laneAt(int laneIndex) noexcept;
    const Processor* laneAt(int laneIndex) const noexcept;
    int laneIndexOf(const Processor* lane) const noexcept;
    // The lane that undoSingleLaneRemoval would bring back, -1 for none.
    int removedLane() const noexcept;
    // The lanes of a clock group removed together, which the master window replays.
    std::vector<int> removedGroupLanes() const;
    // On the master whether lane 1 is in use; on a secondary lane always true (any thread).
    bool primaryLaneCreated() const noexcept;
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
    int patternStoreRevision() const noexcept { return patternStore->revision(); }
    // What the audio thread last reported (any thread).
    int cueStatus() const noexcept { return report.cueStatus.load(); }
    int lastSendStatus() const noexcept { return report.lastSendStatus.load(); }
    bool transportStarted() const noexcept { return report.transportStarted.load(); }
    bool startBlocked() const noexcept { return report.startBlocked.load(); }
    // Counts changes of the lane set (master; any thread).
    int laneLayoutRevision() const noexcept;
    // The lane's own routing and start settings (any thread); delayedStart and startBar give the
    // group owner's for a group member.
    bool directRouting() const noexcept { return routing.direct(); }
    bool delayedRytmStart() const noexcept { return delayedStartOn.load(); }
    int rytmStartCueBar() const noexcept { return startCueBar.load(); }
    int songStopCueBar() const noexcept { return stopCueBar.load(); }
    // The lane's clock group, 0 for none (any thread).
    int bspGroup() const noexcept { return routing.groupId(); }
    // True while another lane's group holds the lane's hardware output (any thread).
    bool outputOwnedElsewhere() const noexcept { return routing.outputElsewhere(); }
    // The last output id given to setRouting, kept also when no port was opened for it (any
    // thread but the audio thread; locks).
    juce::String midiOutputId() const { return routing.outputId(); }
    // The lane port's name, "Quillmarch " + master id + " Lane " + the lane number; empty until
    // openLanePort gave it one.
    juce::String lanePortName() const { return routing.lanePortName(); }
    // The lane's ports and its claim on a clock group's output within the process. Which port
    // each opens is up to setRouting, openLanePort and the lane set.
    const DirectMidiOutput& lanePort() const noexcept { return routing.lanePort(); }
    const DirectMidiOutput& hardwarePort() const noexcept { return routing.hardwarePort(); }
    const BspPortLease& bspLease() const noexcept { return routing.lease(); }
    bool supportsPatternLink(int mode) const noexcept;

    // The parameters of the lane (message thread; the audio thread reads their raw values).
    juce::AudioProcessorValueTreeState& parameterState() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& parameterState() const noexcept { return parameters; }
    // Whether the lane took its blank state, which a reset restores.
    bool hasBlankState() const noexcept { return !blankState.isEmpty(); }
    // Copies, taken under the arrangement lock, of the arrangement as setArrangement last parsed
    // it (the audio thread takes it at its next block) and of its text.
    Arrangement parsedArrangement() const;
    juce::String arrangementText() const;
    // Counts the arrangement edits made outside the arrangement text (removed or copied cues).
    int arrangementEditCount() const noexcept { return arrangementEdits; }
    // Copies, taken under the instrument lock, of a definition lane's texts: its definition, the
    // definition's digest, its slot ids, why the saved definition could not be used, and the
    // setup lines shown for the instrument.
    juce::String instrumentDefinition() const;
    juce::String instrumentDefinitionDigest() const;
    juce::String instrumentSlotIds() const;
    juce::String definitionProblem() const;
    juce::StringArray setupLines() const;
    // The BeatStep Pro editor's velocity height as saved (read under the pattern store's lock).
    int bspVelocityHeight() const;
    // The master's activity log.
    const SupportActivity& supportActivity() const noexcept { return activity; }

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

    // The pattern store (message thread unless noted), kept by the lane's PatternStore. The
    // store's maps and texts are guarded by its lock; the discovery fields are used on the
    // message thread only.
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
    bool discoveryActive() const noexcept { return patternStore->discovery().active; }
    bool discoveryAwaitingReply() const noexcept { return patternStore->discovery().awaitingReply; }
    const std::deque<int>& discoveryQueue() const noexcept { return patternStore->discovery().queue; }
    int discoveryDevice() const noexcept { return patternStore->discovery().device; }
    int discoveryDone() const noexcept { return patternStore->discovery().done; }
    int discoveryTotal() const noexcept { return patternStore->discovery().total; }
    int discoverySlot() const noexcept { return patternStore->discovery().slot; }
    juce::String discoveryStatus() const { return patternStore->discovery().status; }
    // The pattern names as JSON text; the arranger's name edits store the whole text.
    juce::String patternNames() const;
    void setPatternNames(const juce::String& json);
    // Copies of the store's drafts, native records, timing library and undo steps (any thread).
    std::map<int, juce::String> patternDrafts() const;
    std::map<int, NativeRecord> nativePatterns() const;
    std::map<int, LibraryInfo> patternLibrary() const;
    std::vector<PatternSnapshot> patternUndo() const;
    // 768 characters, each '0', '1' or '2'.
    static bool validPatternDraft(const juce::String& text);
    // The timing record of a pattern, marked fresh.
    static LibraryInfo libraryRecordOf(const NativePattern& pattern);

    // Transfer workers. A BeatStep Pro row's transfer is its group owner's; the two BeatStep Pro
    // calls are false and nothing for every other lane (any thread for busy, as the audio thread
    // keeps a clock group silent while it runs).
    bool rytmTransferBusy() const noexcept;
    // The lane's Analog Rytm transfer worker (its calls say which thread may make them).
    NativeRytm& rytmTransfer() noexcept { return patternStore->rytmTransfer(); }
    const NativeRytm& rytmTransfer() const noexcept { return patternStore->rytmTransfer(); }
    bool bspTransferBusy() const noexcept;
    void cancelBspTransfer() noexcept;

    // BeatStep Pro lanes and copied cues (message thread; engine/ProcessorBsp.cpp). A BeatStep
    // Pro row keeps its part's timing; the group's owner keeps the draft and runs the transfers.
    // Refusals throw std::runtime_error with a user sentence unless noted.
    using BspDraftUndo = kestrova::tamberlin::BspDraftUndo;
    // Merges a project or a snapshot of one pattern (0..15, -1 for a whole project) into the
    // group's draft and the timing of the rows of `part`.
    void importBspDraft(const juce::String& text, const juce::String& name, int pattern, bool copy, int part);
    // Replaces the timing of all three rows from a project; the draft and the device stay.
    void importBspProject(const juce::String& text, const juce::String& name);
    // Starts a USB read of a pattern (-1 the whole project) on the group owner's worker; done is
    // called once when it ends. False, with the refusal as transfer message, when it does not
    // start; then done is never called. Never throws.
    bool readBspHardware(std::function<void(bool, juce::String)> done, int pattern, int part);
    juce::String bspTransferStatus() const;
    BspProjectDraft bspDraftSnapshot() const;
    juce::String bspDraftSummary() const;
    juce::String bspTimingSummary() const;
    juce::var bspMidiMap() const;
    // The arrangement text with a copied cue added; nothing is installed.
    juce::String arrangementWithCopiedCue(ArrangementCue cue) const;
    // On the DRUM row: copies a pattern into a DRUM slot of the device and, once it is verified,
    // adds the cue and remembers the mapping. False when the copy does not start; the cue's and
    // the worker's refusals are thrown.
    bool copyBspHardware(ArrangementCue cue, TransferPattern pattern, std::vector<int> mapping, juce::var drumMap,
                         juce::String mapKey, std::function<void(bool, juce::String)> completion);
    // Empty when linking is off or possible, else why the group cannot link.
    juce::String bspPatternLinkWarning() const;
    // The lane's BeatStep Pro data, and its worker, used through the group owner.
    BspLaneData& bspLane() noexcept { return bspLaneData; }
    const BspLaneData& bspLane() const noexcept { return bspLaneData; }
    NativeBsp& bspTransfer() noexcept { return bspLaneData.transfer(); }
    const NativeBsp& bspTransfer() const noexcept { return bspLaneData.transfer(); }

private:
    // The group's hardware output: the owner's midiOutputId, read under its outputIdLock.
    juce::String groupOutput() const;
    // On the group owner before a transfer: drops what its hardware port holds, stops its transport.
    void silenceHardwarePortForTransfer();
    int groupPatternLink() const noexcept;
    void countPatternStoreChange() noexcept;
    std::optional<double> bspPatternCycle(int slot) const;
    void connectBspTransfer();
    void handleBspResult(NativeBsp::Result result);
    void restoreBspState(juce::ValueTree& tree);
    void saveBspState(juce::ValueTree& tree) const;

private:
    // Counts resets and restores of the lane, nothing else: a lane counted during a callback sits
    // that callback out (inUseSinceTake).
    std::atomic<int> laneRevisionCount{0};
    // Where the host plays in quarter notes, -1 while it stands (written by the audio thread).
    std::atomic<double> hostPlayPosition{-1.0};
    // What the audio thread reports about the lane's sending and its transport.
    LaneReport report;
    // The lane's routing and start settings.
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
    juce::String masterId;
    juce::MidiBuffer laneMidiScratch;
    int audioBlockSize = 512;
    Arrangement audioArrangement;
    uint64_t arrangementGeneration = 0;
    uint64_t appliedGeneration = 0;
    juce::String configurationName{"Current configuration"};
    juce::String unresolvedProfileKey;
    juce::String unresolvedCues;
    juce::NamedValueSet unresolvedProperties;
    bool editorViewSaved = false;
    bool detailsVisible = false;
    int editorPage = 1;
    int editorSetupSection = 2;
    int detailHeight = 0;
    int selectedLane = -1;
    // The lane's ports, output and clock group; its ports are closed, their threads joined,
    // before it gives up its claim on an output.
    LaneRouting routing;
    SoftwarePatternClock softwareClock;
    std::array<SoftwareNote, 4096> softwareNotes{};
    bool softwareClockActive = false;
    ManagedTransport managedTransport;
    std::array<TransportMIDI, 4096> transportEvents{};
    bool managedTransportActive = false;
    std::atomic<bool> preparePlaybackRequest{false};
    std::atomic<double> hostTempo{120.0};
    ArrangementClock arrangementClock;
    std::atomic<bool> clockResetRequest{false};
    std::array<ScheduledMIDI, 256> scheduled{};
    CueScheduler cueScheduler;
    std::optional<TransportBlock> previousDirectTransport;
    double audioSampleRate = 48000.0;
    std::array<LaneMonitor, 8> laneMonitor{};
    // Counted per lane: each lane's own refusals (the monitor reads every lane's counters).
    std::array<std::atomic<int>, 3> midiErrorCounts{};
    bool hostWasPlaying = false;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

    juce::AudioProcessorValueTreeState parameters;
    juce::MemoryBlock blankState;
    // The arrangement and its text, guarded by arrangementLock (the audio thread only tries it).
    juce::SpinLock arrangementLock;
    Arrangement pendingArrangement;
    juce::String currentArrangementText;
    int arrangementEdits = 0;
    // The instrument's texts, guarded by instrumentLock.
    juce::CriticalSection instrumentLock;
    juce::String configurationNotes;
    juce::String instrumentDefinitionText;
    juce::String instrumentDefinitionDigestText;
    juce::String instrumentSlotIdsText;
    juce::String definitionProblemText;
    juce::StringArray instrumentSetupLines;
    int bspVelocityHeightSetting = 30;
    SupportActivity activity;

    bool isMaster() const noexcept { return parentLane == nullptr; }
    Processor& master() noexcept;
    const Processor& master() const noexcept;
    void notifyHostOfStateChange();
    // What the pattern store reads and tells of this lane.
    PatternStore::Lane storeLane();
    void setParameterValue(const char* id, float value);
    int channelParameter() const noexcept;
    double leadParameter() const noexcept;
    // The lane's own part of the lane set's operations (LaneSet calls them).
    //
    // Makes a secondary lane one of owner's lanes and takes its blank state.
    void joinMaster(Processor& owner);
    // Restores the lane's blank state.
    void resetToBlank();
    // Prepares the lane at the master's sample rate and block size.
    void prepareForUse();
    // Takes the lane out of use once the audio thread has left it: releases its output claim and
    // closes its ports; lane 1 also drops what its hardware port queued.
    void leaveUse();
    // A lane brought back by undo takes its direct route again: a clock-group lane or a directly
    // routed hardware lane selects its clock-group owner's (or its own) output.
    void routeAsBeforeRemoval();
    // Makes a row just added one of a BeatStep Pro group's rows on the channel.
    void joinBspGroup(int group, float channel);
    // Restores a secondary lane from its saved state in the framework's base-64 form; why not, when
    // it holds no state of ours.
    std::optional<juce::String> restoreSavedLane(const juce::String& encoded);

    // Makes the profile the lane's, with the group pass's state first when it owns a clock group.
    void takeProfile(int index);
    void setUpDefinitionPart(const InstrumentDefinition& definition, size_t part, int firstPartProfile);
    // setRouting for a lane that is present or not regardless of its flag (the state restore
    // routes lane 1 before it marks it in use).
    void applyRouting(bool direct, const juce::String& outputId, std::optional<bool> presentOverride);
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
    // Runs the software clock over the block for an instrument (0 none: the previous one winds
    // down) and adds its notes, each at its own velocity.
    void playSoftwareClock(const LaneSettings& settings, int profileIndex, int sendNowSlot, int stopBar,
                           const std::optional<TransportBlock>& transport, int numSamples,
                           juce::MidiBuffer& midi) noexcept;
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

    // The lane's pattern store with its Analog Rytm transfer worker; its functions of the lane
    // read the members above. The destructor ends the store (and with it the worker's thread)
    // before anything else, so the worker never meets a member being destroyed, wherever the
    // store is declared.
    std::unique_ptr<PatternStore> patternStore;

    // The lane's BeatStep Pro data with its transfer worker. Declared last, it goes first: its
    // worker's thread is joined before any member that the worker calls back into.
    BspLaneData bspLaneData;

    // The lane set drives the lanes' own part of its operations.
    friend class LaneSet;
    // Puts a lane into states only the audio thread or a device reaches.
    friend struct test::ProcessorHooks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Processor)
};

// The default opener of a lane's hardware port: it opens hardware outputs only. Saved states and
// presets name hardware outputs; a "virtual:" id there creates no port (only the lane ports are
// virtual).
DirectMidiOutput::Sender openHardwarePort(const juce::String& portId);

} // namespace kestrova::tamberlin
