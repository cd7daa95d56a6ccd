// clang-format off
#if defined(QUILLMARCH_WINDOW_CODE)
#error "engine/LaneSet.h is the engine's inside; windows reach a lane through LaneStatus, LaneCommands and its role objects"
#endif
// clang-format on

#pragma once

#include "engine/LaneSetTiming.h"
#include "engine/lane/Lane.h"
#include "engine/lane/LaneAudio.h"
#include "engine/lane/LaneCount.h"
#include "engine/lane/LaneLifecycle.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstddef>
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

// The lane set of a master: its seven secondary lanes, which of the eight lane slots are in use,
// the last removal that undo brings back, and the waits for the audio thread before a lane is
// reset or taken out of use. Only a master has one.
//
// Lane index: 0 is lane 1 (the master itself), k (1..7) the secondary lane in slot k-1.
//
// A secondary lane is built the first time its slot comes into use (an addition, an undo or a
// restore), on the message thread, and published to the other threads before its slot is marked
// in use; from then on it stays until the set goes, in use or not. A slot never used has no lane:
// laneAt gives null for it, never for a slot in use.
//
// The message thread changes the set, under the master's state lock, which it gives up while it
// waits for the audio thread. The audio thread reads which lanes are in use and marks the lane it
// works on with a Work; an operation clears a lane's in-use flag first (removal) or sets it last
// (addition) and waits for the marks between, so the audio thread never works on a lane that is
// being reset. A save reads the lanes in use as the last whole operation left them (savedInUse),
// so a save made while an operation waits never sees the set half changed.
class LaneSet
{
public:
    static constexpr int laneCount = tamberlin::laneCount;
    static constexpr std::size_t secondaryCount = laneCount - 1;

    using Timing = LaneSetTiming;

    // What the set needs of its master: the host's notification, where the host plays and the
    // activity log of a lane state it refused to restore.
    struct Owner
    {
        std::function<void()> stateChanged;
        std::function<double()> playPosition;
        std::function<void(const juce::String& code, int laneNumber)> logRefusal;
        std::function<void(const juce::String& id)> claimMasterId;
        std::function<juce::String()> masterId;
    };

    // Message thread: a set with lane 1 only, not in use; the secondary lanes are built as they come
    // into use. stateLock is the master's state lock, given up while the set waits. The set builds
    // each lane's audio side with it, lane 1's over the master's primary.
    LaneSet(Owner owner, LaneNeighbours& neighbours, Lane& primary, juce::CriticalSection& stateLock);
    // Message thread: destroys the secondary lanes built, from lane 8 down to lane 2.
    ~LaneSet();

    // Takes the waits' timing for the operations from the next one on (message thread).
    void setTiming(const Timing& timing) noexcept { pace = timing; }

    // The audio thread works on a lane (or runs the clock-group pass) while a Work lives; the
    // waits of the message thread do not end before it is gone. Audio thread; lock-free. Setting
    // the mark and the in-use flags are sequentially consistent: the audio thread sets the mark and
    // then reads the flag, the message thread clears the flag and then reads the mark, so at least
    // one of them sees the other. Clearing the mark releases the work done under it to the message
    // thread that reads it clear.
    class [[nodiscard]] Work
    {
    public:
        // Made by the lane set's work functions below.
        explicit Work(std::atomic<bool>& flag) noexcept : mark(flag) { mark.store(true); }
        ~Work() { mark.store(false, std::memory_order_release); }
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

    private:
        std::atomic<bool>& mark;
    };

    // Audio thread: marks lane 1, secondary slot k (0..6), or the clock-group pass.
    Work workOnPrimaryLane() noexcept { return Work(primaryBusy); }
    Work workOnLane(std::size_t k) noexcept { return Work(laneBusy[k]); }
    Work workOnClockGroups() noexcept { return Work(groupBusy); }

    // Gives every wait for the audio thread within its scope one common deadline. A scope opened
    // inside another keeps the outer deadline, so an operation on several lanes waits at most
    // the settle limit in all. The outermost scope is one whole operation: when it ends, the lanes
    // in use are the ones a save writes. Message thread only, under the state lock.
    class SettleDeadline
    {
    public:
        explicit SettleDeadline(LaneSet& set);
        ~SettleDeadline();
        SettleDeadline(const SettleDeadline&) = delete;
        SettleDeadline& operator=(const SettleDeadline&) = delete;

    private:
        LaneSet& set;
        bool owns;
    };

    // Within its scope the ports of every lane built keep their threads when they close, so that a
    // lane whose ports open again before the scope ends (a restore putting the lanes back) goes on
    // with the threads it had instead of ending them and starting new ones. When the scope ends,
    // every port closed then ends its thread, all of them together, before the scope is left.
    // Message thread, under the state lock; on any other thread it does nothing.
    class KeptPortThreads
    {
    public:
        explicit KeptPortThreads(LaneSet& set) noexcept;
        ~KeptPortThreads();
        KeptPortThreads(const KeptPortThreads&) = delete;
        KeptPortThreads& operator=(const KeptPortThreads&) = delete;

    private:
        LaneSet& set;
    };

    // Whether the slot is in use; false for an index outside 0..7. Any thread.
    bool inUse(int laneIndex) const noexcept;
    // The lane of a slot, in use or not; null for an index outside 0..7 and for a secondary slot
    // never in use. Any thread.
    Lane* laneAt(int laneIndex) noexcept;
    const Lane* laneAt(int laneIndex) const noexcept;
    // The audio side of a slot's lane (audio thread, and the lane set), and the lifecycle
    // of a slot's lane (message thread); null where laneAt is.
    LaneAudio* audioAt(int laneIndex) noexcept;
    LaneLifecycle* lifecycleAt(int laneIndex) noexcept;
    // The lane index of a lane of this set, -1 for any other. Any thread.
    int indexOf(const Lane* lane) const noexcept;
    // Whether the slot was in use when the last whole operation ended (message thread, or a
    // thread holding the state lock).
    bool savedInUse(int laneIndex) const noexcept;
    // Counts changes of the set (any thread).
    int layoutRevision() const noexcept { return layoutCount.load(); }
    // The lane that undoSingleLaneRemoval would bring back, -1 for none.
    int removedLane() const noexcept { return removedLaneIndex; }
    // Lanes of a clock group removed together; a slot of it taken for a new lane empties it.
    const std::vector<int>& removedGroupLanes() const noexcept { return removedGroup; }
    int freeLaneSlots() const noexcept;
    // The largest clock group id on the lanes built, in use or not (0 at least).
    int nextGroupId() const noexcept;

    // The operations of the set. Refusals throw std::runtime_error with a user sentence.
    int addSingleLane(int profileIndex);
    // A profile's lane, or for "bsp-seq1" the three BeatStep Pro rows as one clock group.
    int addLane(int profileIndex);
    // Runs addLanes, which adds lanes and appends the lane index of each to the list it is given.
    // When it throws, every lane added so far leaves use again, the undo is forgotten and the
    // refusal propagates. Returns the lanes added.
    std::vector<int> addAllOrNothing(const std::function<void(std::vector<int>& added)>& addLanes);
    void removeSingleLane(int laneIndex);
    int undoSingleLaneRemoval();
    // The master window's group removal: it records the lanes of a clock group it removed one by
    // one, and before each undo of one of them names that lane as the one to bring back; a lane
    // in use, or outside 0..7, is refused.
    void rememberRemovedGroup(std::vector<int> laneIndexes);
    void chooseRemovedLane(int laneIndex);
    // Wait until the audio thread is not inside lane 1, respectively secondary slot k (0..6), nor
    // inside the clock-group pass.
    void waitForPrimaryIdle();
    void waitForLaneIdle(int k);

    // The saved state (under the master's state lock). save writes whether lane 1 is in use into
    // the master's tree and the secondary lanes in use as its "MasterLanes" child.
    void save(juce::ValueTree& masterTree) const;
    // Before a restore: every lane leaves use and the audio thread leaves every lane; the undo is
    // forgotten and every secondary lane is taken out of use. False, with the set unchanged, when
    // the audio thread does not settle.
    bool takeAllOutOfUse();
    // Claims the saved master id and puts the saved secondary lanes of the master's restored tree
    // back into use; counts a change of the set.
    void restore(const juce::ValueTree& masterTree);
    // Whether lane 1 is in use, as its restored state says.
    void setPrimaryInUse(bool inUse) noexcept;

private:
    // A secondary lane with its audio side, built together.
    struct BuiltLane
    {
        explicit BuiltLane(LaneNeighbours& neighbours);
        Lane lane;
        LaneAudio audio;
    };

    // The secondary lane of slot k (0..6), built if it never was; message
    // thread, before the slot comes into use.
    BuiltLane& buildLane(std::size_t k);
    // Polls every pollMs until the audio thread has left the lane and the group pass, until the
    // operation's deadline; the state lock is given up while it polls.
    bool waitUntilIdle(const std::atomic<bool>& laneFlag) const;
    void commit() noexcept;
    // Takes a lane just added by a group that failed out of use again; it stays out of use even
    // when the audio thread does not leave it in time.
    void withdrawAddedLane(int laneIndex);
    // Takes back the lanes an all-or-nothing addition has added so far; forgets the undo.
    void removeAddedLanes(const std::vector<int>& added);
    void forgetRemovalOf(int laneIndex);
    // Prepares a lane's audio side at the master's rate and block size; the audio thread is outside
    // the lane meanwhile.
    void prepareForUse(LaneAudio& audio);

    const Owner owner;
    LaneNeighbours& neighbours;
    Lane& primary;
    LaneAudio primaryAudio;
    juce::CriticalSection& stateLock;
    Timing pace;
    // The secondary lanes built, owned by the message thread; built publishes each to the other
    // threads once it is whole, and never changes again while the set lives.
    std::array<std::unique_ptr<BuiltLane>, secondaryCount> lanes;
    std::array<std::atomic<BuiltLane*>, secondaryCount> built{};
    std::array<bool, laneCount> committedInUse{};
    // Set and cleared by the message thread, read by the audio thread.
    std::atomic<bool> primaryLaneCreated{false};
    std::array<std::atomic<bool>, secondaryCount> laneActive{};
    // Set and cleared by the audio thread (Work), polled by the message thread.
    std::atomic<bool> primaryBusy{false};
    std::array<std::atomic<bool>, secondaryCount> laneBusy{};
    std::atomic<bool> groupBusy{false};
    std::atomic<int> layoutCount{0};
    // Message thread only.
    int removedLaneIndex = -1;
    std::vector<int> removedGroup;
    // The end of the one wait for the audio thread that an operation on several lanes shares;
    // empty outside such an operation.
    std::optional<double> settleDeadlineMs;

    // Holds the audio thread seemingly inside a lane.
    friend struct test::EngineHooks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LaneSet)
};

} // namespace kestrova::tamberlin
