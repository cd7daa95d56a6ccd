#pragma once

#include "engine/LaneSetTiming.h"
#include "engine/SupportActivity.h"
#include "engine/lane/Lane.h"
#include "engine/lane/LaneCount.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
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

class LaneAudio;
class LaneSet;

// One plug-in instance's engine: its eight lanes with the lane set, the audio callback over them
// and the clock-group pass, the 4 Hz monitor with the activity log, the master id and the whole
// saved state. It is no juce::AudioProcessor: the plug-in (Processor) hands it the host's blocks,
// play head and state chunks, and lends lane 1 its parameters.
//
// Lane index: 0 is lane 1, k (1..7) the secondary lane in slot k-1 of the lane set. Every function
// runs on the message thread unless its comment says otherwise; refusals throw
// std::runtime_error with a user sentence.
class Master : private juce::Timer, private LaneNeighbours
{
public:
    // primaryParameters carries lane 1's parameters (the plug-in's own; null makes a holder for
    // them); onStateChanged tells the host that the non-parameter state changed.
    Master(juce::AudioProcessor* primaryParameters, std::function<void()> onStateChanged);
    ~Master() override;
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // The lanes (any thread): lane(k) for k in 0..7 once slot k was in use (lane 1 always is
    // there); laneAt is null outside 0..7 and for a secondary slot never in use, never for a slot
    // in use.
    Lane& lane(int laneIndex) noexcept { return *laneAt(laneIndex); }
    const Lane& lane(int laneIndex) const noexcept { return *laneAt(laneIndex); }
    Lane* laneAt(int laneIndex) noexcept override;
    const Lane* laneAt(int laneIndex) const noexcept override;
    bool laneInUse(int laneIndex) const noexcept override;
    int laneIndexOf(const Lane& lane) const noexcept override;
    bool primaryLaneCreated() const noexcept { return laneInUse(0); }
    int laneLayoutRevision() const noexcept;
    int removedLane() const noexcept;
    std::vector<int> removedGroupLanes() const;

    // The lane set. Each waits for the audio thread to leave the lanes it changes, without the
    // state lock held while it waits.
    int addLane(int profileIndex);
    int addSingleLane(int profileIndex);
    // Puts a validated definition into free lanes; returns the lane index of its first lane.
    int loadInstrumentDefinition(const InstrumentDefinition& definition);
    void removeSingleLane(int laneIndex);
    int undoSingleLaneRemoval();
    // The group undo of the master window: the lanes of the clock group it removed, and the one
    // of them the next undoSingleLaneRemoval brings back. Lanes in use are refused.
    void rememberRemovedGroup(std::vector<int> laneIndexes);
    void chooseRemovedLane(int laneIndex);
    // How long the lane set's operations wait for the audio thread to leave the lanes they change.
    void setLaneSetTiming(const LaneSetTiming& timing) noexcept;

    // Master id: takes id unless another live master holds it.
    void claimMasterID(juce::String id);
    juce::String currentMasterId() const { return masterId(); }

    // The host's preparation and release, and one audio callback over all lanes and the clock
    // groups (audio thread: allocates nothing, locks nothing).
    void prepare(double sampleRate, int samplesPerBlock);
    void release();
    void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const juce::AudioPlayHead* head,
                 bool offline) noexcept;
    // 0 before the host prepared the plug-in (any thread).
    double preparedSampleRate() const noexcept { return preparedRate.load(); }
    int preparedBlockSize() const noexcept { return preparedBlock.load(); }

    // Where the host plays as lane 1 saw it, -1 while it stands (any thread).
    double playPosition() const noexcept override;
    // Whether the host's last audio callback rendered offline (any thread).
    bool hostRendersOffline() const noexcept override { return renderingOffline.load(); }

    // The whole saved state. Neither throws: anything that goes wrong is logged and refused, a
    // save writing nothing and a restore changing nothing. Any thread the host uses.
    void saveState(juce::MemoryBlock& dest) noexcept;
    void restoreState(const void* data, int sizeInBytes) noexcept;

    // The 4 Hz monitor tick: turns changes since the previous tick into activity events; the
    // support report calls it once before it reads the log.
    void timerCallback() override;
    // The activity log, and an event of the master itself (lane 1 when it is in use).
    const SupportActivity& supportActivity() const noexcept { return activity; }
    void logSupportActivity(const juce::String& category, const juce::String& code);

    // The master window's view state, kept for the next window (any thread; locks).
    struct WindowView
    {
        bool editorViewSaved = false;
        bool detailsVisible = false;
        int detailHeight = 0;
        int selectedLane = -1;
    };
    WindowView windowView() const;
    void setWindowView(WindowView view);

private:
    friend struct test::EngineHooks;

    juce::String masterId() const override;
    double laneSampleRate() const noexcept override { return blockRate; }
    int laneBlockSize() const noexcept override { return blockSize; }
    const MillisecondClock& laneClock() const noexcept override { return clock; }
    void logActivity(const juce::String& category, const juce::String& code, const Lane& lane) override;
    void stateChanged() override;
    void holdStateChanges() override;
    void releaseStateChanges() override;
    int laneNumberOf(const Lane& lane) const noexcept;

    void takeLaneSettings() noexcept;
    void runSecondaryLanes(juce::AudioBuffer<float>& buffer, const BlockContext& block) noexcept;
    void runClockGroups(const BlockContext& block) noexcept;
    void runClockGroup(LaneAudio& owner, const BlockContext& block) noexcept;
    void monitorLane(int laneNumber, Lane* lane);
    void writeState(juce::MemoryBlock& dest);
    void readState(const void* data, int sizeInBytes);

    // What the 4 Hz monitor last reported for one lane number.
    struct LaneMonitor
    {
        int profile = 0;
        CueStatus cueStatus = CueStatus::noRequest;
        int route = 0;
        bool direct = false;
        bool known = false;
    };

    const std::function<void()> notifyHost;
    // The open batches of notifications, and whether one came while any was open.
    int stateChangeHolds = 0;
    bool stateChangeGathered = false;
    juce::String id;
    SupportActivity activity;
    std::array<LaneMonitor, laneCount> laneMonitor{};
    bool hostWasPlaying = false;
    std::atomic<double> preparedRate{0.0};
    std::atomic<int> preparedBlock{0};
    std::atomic<bool> renderingOffline{false};
    double blockRate = 48000.0;
    int blockSize = 512;
    juce::MidiBuffer laneMidiScratch;
    // The engine's millisecond clock and the callbacks' timeline, which makes each callback's one
    // block context.
    MillisecondClock clock;
    HostTimeline timeline;
    mutable juce::CriticalSection viewLock;
    WindowView view;

    // Held while the saved state is written or read and while the lane set changes, never while
    // the lane set waits for the audio thread (which never takes it).
    juce::CriticalSection stateLock;

    // Lane 1, then the lane set with lanes 2 to 8 and every lane's audio side and lifecycle
    // (engine/LaneSet.h, the engine's inside); the lane set goes first.
    Lane primary;
    std::unique_ptr<LaneSet> lanes;
};

} // namespace kestrova::tamberlin
