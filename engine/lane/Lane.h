#pragma once

#include "engine/lane/ClockGroups.h"
#include "engine/lane/DirectMidiOutput.h"
#include "engine/lane/LaneArrangementText.h"
#include "engine/lane/LaneReport.h"
#include "engine/lane/LaneRouting.h"
#include "engine/lane/LaneSettings.h"
#include "engine/lane/LaneStatus.h"
#include "engine/lane/LaneSwitches.h"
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
class LaneCommands;
class LaneLifecycle;
class LanePatterns;
class LaneTexts;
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

// One instrument lane's engine: its instrument and parameters, its clock group, routing and the
// publication of its settings for the audio thread, and the parts it builds and owns, each with
// its own state and code: what it shares with its audio side (LaneShared), its switches
// (LaneSwitches), its arrangement, its texts, its Rytm pattern store with the discovery beside it,
// its BeatStep Pro side, its commands, its pattern edits and its lifecycle. A master holds eight;
// lane 1's parameters are the plug-in's own.
//
// Every function runs on the message thread unless its comment says otherwise. Operations that
// refuse throw std::runtime_error with a user sentence and leave the lane unchanged.
//
// The lane's audio thread side is not here: the lane set builds a LaneAudio
// (engine/lane/LaneAudio.h) over what the lane shares with it.
class Lane : private juce::AudioProcessorValueTreeState::Listener
{
public:
    // The lane's parameters live on parameterOwner, the plug-in for lane 1, whose host sees them;
    // given none, the lane makes a holder of its own for them (lanes 2 to 8).
    Lane(LaneNeighbours& neighbours, juce::AudioProcessor* parameterOwner);
    ~Lane() override;
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // The windows' doors of the lane: its status, read in one call on any thread, and the parts
    // the lane builds and owns: its commands (engine/lane/LaneCommands.h), its arrangement, its
    // texts (engine/lane/LaneTexts.h), its pattern edits (engine/lane/LanePatterns.h) and its
    // BeatStep Pro side (engine/lane/LaneBsp.h).
    LaneStatus status() const;
    LaneCommands& commands() noexcept { return *commandPart; }
    const LaneArrangementText& arrangement() const noexcept { return arrangementState; }
    const LaneTexts& texts() const noexcept { return *textPart; }
    LanePatterns& patterns() noexcept { return *patternPart; }
    LaneBsp& bsp() noexcept { return *bspSide; }
    const LaneBsp& bsp() const noexcept { return *bspSide; }
    // The lane set's, the master's and the monitor's hands on the lane
    // (engine/lane/LaneLifecycle.h, the engine's inside).
    LaneLifecycle& lifecycle() noexcept { return *lifecyclePart; }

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
    // Whether the lane may offer that BspLinkMode.
    bool supportsPatternLink(int mode) const noexcept;

    // The parameters of the lane (the audio thread reads their raw values).
    juce::AudioProcessorValueTreeState& parameterState() noexcept { return parameters; }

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

    // The Rytm pattern store with its transfer worker (RytmPatternStore::rytmTransfer; their calls
    // say which thread may make them).
    RytmPatternStore& rytmStore() noexcept { return *patternStore; }
    const RytmPatternStore& rytmStore() const noexcept { return *patternStore; }
    // The pattern-library discovery beside the store (message thread).
    PatternDiscovery& patternDiscovery() noexcept { return discoveryRun; }
    const PatternDiscovery& patternDiscovery() const noexcept { return discoveryRun; }

private:
    friend struct test::EngineHooks;
    // Whether the lane owns its clock group (by its profile), and whether it plays: enabled, and
    // soloed while any lane of the set is soloed (any thread).
    bool ownsClockGroup() const noexcept;
    bool lanePlayingEnabled() const noexcept;
    // Where the arrangement's opening program is found (LaneArrangementText::OpeningPosition).
    std::optional<double> openingPosition() const;
    // Adds an event for the lane to the master's activity log.
    void logSupportActivity(const juce::String& category, const juce::String& code);

    void parameterChanged(const juce::String& parameterId, float newValue) override;
    bool isPrimary() const noexcept { return neighbours.laneIndexOf(*this) == 0; }
    void notifyHostOfStateChange();
    RytmPatternStore::Lane storeLane();
    PatternDiscovery::Lane discoveryLane();
    int channelParameter() const noexcept;
    double leadParameter() const noexcept;

    void takeProfile(int index);
    void applyRouting(bool direct, const juce::String& outputId, std::optional<bool> presentOverride);
    void publishSettings();

    LaneNeighbours& neighbours;
    // The parameters' holder when they are not the plug-in's (lanes 2 to 8).
    std::unique_ptr<LaneParameterHost> ownParameterHost;

    // The switches the lane's commands set, its saved state keeps and its settings publication
    // reads.
    LaneSwitches switches;
    // What the lane shares with its audio side: the settings hand-off, the routing with its ports,
    // the report, the arrangement hand-off and the requests (engine/lane/LaneShared.h).
    std::unique_ptr<LaneShared> shared;

    juce::AudioProcessorValueTreeState parameters;
    // The "program" parameter's raw value, which the status reads.
    const std::atomic<float>* programValue = nullptr;
    // The arrangement, installed through the shared hand-off.
    LaneArrangementText arrangementState;
    std::atomic<int> instrumentIndex{0};
    // The lane's texts under their locks.
    std::unique_ptr<LaneTexts> textPart;

    // The pattern store with its Rytm worker; ended first in the destructor.
    std::unique_ptr<RytmPatternStore> patternStore;
    PatternDiscovery discoveryRun;
    // Changes of a BeatStep Pro row's pattern timing, which readers of patternStoreRevision see
    // as changes of the store.
    std::atomic<int> bspTimingChanges{0};
    // The BeatStep Pro side with its worker.
    std::unique_ptr<LaneBsp> bspSide;
    // The windows' commands and pattern edits, which reach the parts above; they go first.
    std::unique_ptr<LanePatterns> patternPart;
    std::unique_ptr<LaneCommands> commandPart;
    std::unique_ptr<LaneLifecycle> lifecyclePart;
};

// A lane's parameters: "channel" (1 to 16), "program" (1 to 128) and "lead" (0 to 8 quarter
// notes).
juce::AudioProcessorValueTreeState::ParameterLayout createLaneParameterLayout();

// The default opener of a lane's hardware port: it opens hardware outputs only. Saved states and
// presets name hardware outputs; a "virtual:" id there creates no port (only the lane ports are
// virtual).
DirectMidiOutput::Sender openHardwarePort(const juce::String& portId);

} // namespace kestrova::tamberlin
