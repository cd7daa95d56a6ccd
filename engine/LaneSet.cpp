// The lane set of a master: adding, removing and bringing back lanes, BeatStep Pro groups, the
// all-or-nothing additions, the waits for the audio thread and the lane set's part of the saved
// state. Message thread unless noted.

#include "engine/LaneSet.h"

#include "engine/lane/LaneSupport.h"
#include "platform/Base64Text.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
constexpr const char* settleRefusal = "Wait for audio processing to settle and retry.";

const juce::Identifier masterLanesType{"MasterLanes"};
const juce::Identifier laneType{"Lane"};

// The saved master id with every character dropped but ASCII letters, digits and '-', cut to 40.
juce::String masterIdFromState(const juce::String& saved)
{
    // The limit counts kept characters, not read ones. The test against 128 is needed because
    // isLetterOrDigit also accepts letters beyond ASCII: "Ab_9é-x" becomes "Ab9-x".
    std::string kept;
    for (auto p = saved.getCharPointer(); !p.isEmpty() && kept.size() < 40;)
        if (const auto character = p.getAndAdvance();
            character < 128 && (juce::CharacterFunctions::isLetterOrDigit(character) || character == '-'))
            kept += static_cast<char>(character);
    return juce::String(kept);
}
} // namespace

LaneSet::LaneSet(Owner setOwner, LaneNeighbours& laneNeighbours, Lane& primaryLane, juce::CriticalSection& lock)
    : owner(std::move(setOwner)), neighbours(laneNeighbours), primary(primaryLane),
      primaryAudio(primaryLane.lifecycle().sharedWithAudio(), primaryLane, true), stateLock(lock)
{
}

// audio is made from lane's shared data, so lane has to be constructed first; the declaration
// order in the class decides that, not the order written here.
LaneSet::BuiltLane::BuiltLane(LaneNeighbours& laneNeighbours)
    : lane(laneNeighbours, nullptr), audio(lane.lifecycle().sharedWithAudio(), lane, false)
{
}

LaneSet::~LaneSet()
{
    // Each published pointer is cleared before its lane is destroyed, so a lookup such as laneAt
    // gives null instead of a dying lane.
    for (auto k = lanes.size(); k-- > 0;)
    {
        built[k].store(nullptr);
        lanes[k].reset();
    }
}

LaneSet::BuiltLane& LaneSet::buildLane(std::size_t k)
{
    if (lanes[k] == nullptr)
    {
        lanes[k] = std::make_unique<BuiltLane>(neighbours);
        // Published only when fully constructed. The release store pairs with the acquire loads in
        // the lookups, so a thread that sees the pointer also sees a finished lane.
        built[k].store(lanes[k].get(), std::memory_order_release);
    }
    return *lanes[k];
}

// Scopes one operation on the lane set. The outermost instance sets the deadline and nested ones
// share it, so the three addSingleLane calls inside addLane have one settleLimitMs between them,
// not one each.
LaneSet::SettleDeadline::SettleDeadline(LaneSet& laneSet) : set(laneSet), owns(!laneSet.settleDeadlineMs.has_value())
{
    if (owns)
        set.settleDeadlineMs = juce::Time::getMillisecondCounterHiRes() + set.pace.settleLimitMs;
}

LaneSet::SettleDeadline::~SettleDeadline()
{
    if (!owns)
        return;
    // Only the outermost scope commits, and it does so after a refusal too, so a failing operation
    // must have put its flags back by then.
    set.settleDeadlineMs.reset();
    set.commit();
}

LaneSet::KeptPortThreads::KeptPortThreads(LaneSet& laneSet) noexcept : set(laneSet)
{
    for (int index = 0; index < laneCount; ++index)
        if (auto* lifecycle = set.lifecycleAt(index))
            lifecycle->holdPortThreads();
}

LaneSet::KeptPortThreads::~KeptPortThreads()
{
    // A lane built within the scope was never held; releasing it changes nothing.
    for (int index = 0; index < laneCount; ++index)
        if (auto* lifecycle = set.lifecycleAt(index))
            lifecycle->releasePortThreads();
    // All lanes are released before the first join, so a slow join on one lane does not delay the
    // release of another.
    for (int index = 0; index < laneCount; ++index)
        if (auto* lifecycle = set.lifecycleAt(index))
            lifecycle->joinPortThreads();
}

// Copies the live in-use flags to the ones save reads; until the next commit a save sees the lanes
// as they were here.
void LaneSet::commit() noexcept
{
    for (int index = 0; index < laneCount; ++index)
        committedInUse[static_cast<std::size_t>(index)] = inUse(index);
}

bool LaneSet::savedInUse(int laneIndex) const noexcept
{
    return laneIndex >= 0 && laneIndex < laneCount && committedInUse[static_cast<std::size_t>(laneIndex)];
}

void LaneSet::setPrimaryInUse(bool inUse) noexcept
{
    primaryLaneCreated.store(inUse);
    // Within an operation the outermost SettleDeadline commits at the end; committing here would
    // let a save see it half done.
    if (!settleDeadlineMs.has_value())
        commit();
}

bool LaneSet::inUse(int laneIndex) const noexcept
{
    if (laneIndex == 0)
        return primaryLaneCreated.load();
    if (laneIndex >= 1 && laneIndex < laneCount)
        return laneActive[static_cast<std::size_t>(laneIndex - 1)].load();
    return false;
}

Lane* LaneSet::laneAt(int laneIndex) noexcept
{
    return const_cast<Lane*>(static_cast<const LaneSet*>(this)->laneAt(laneIndex));
}

// Finds a built lane whether or not it is in use, so a removed lane is still returned; inUse tells
// them apart. Null means an index out of range or a lane not built yet.
const Lane* LaneSet::laneAt(int laneIndex) const noexcept
{
    if (laneIndex == 0)
        return &primary;
    if (laneIndex >= 1 && laneIndex < laneCount)
        if (const auto* slot = built[static_cast<std::size_t>(laneIndex - 1)].load(std::memory_order_acquire))
            return &slot->lane;
    return nullptr;
}

void LaneSet::prepareForUse(LaneAudio& audio)
{
    audio.prepare(neighbours.laneSampleRate(), neighbours.laneBlockSize());
}

LaneAudio* LaneSet::audioAt(int laneIndex) noexcept
{
    if (laneIndex == 0)
        return &primaryAudio;
    if (laneIndex >= 1 && laneIndex < laneCount)
        if (auto* slot = built[static_cast<std::size_t>(laneIndex - 1)].load(std::memory_order_acquire))
            return &slot->audio;
    return nullptr;
}

LaneLifecycle* LaneSet::lifecycleAt(int laneIndex) noexcept
{
    if (laneIndex == 0)
        return &primary.lifecycle();
    if (laneIndex >= 1 && laneIndex < laneCount)
        if (auto* slot = built[static_cast<std::size_t>(laneIndex - 1)].load(std::memory_order_acquire))
            return &slot->lane.lifecycle();
    return nullptr;
}

int LaneSet::indexOf(const Lane* lane) const noexcept
{
    if (lane == &primary)
        return 0;
    for (std::size_t k = 0; k < built.size(); ++k)
        if (const auto* slot = built[k].load(std::memory_order_acquire);
            lane != nullptr && slot != nullptr && &slot->lane == lane)
            return static_cast<int>(k) + 1;
    return -1;
}

int LaneSet::freeLaneSlots() const noexcept
{
    int free = 0;
    for (int index = 0; index < laneCount; ++index)
        if (!inUse(index))
            ++free;
    return free;
}

// Returns the largest group id found, not a free one; addLane adds 1. Built lanes out of use count
// too, so an id that a removed lane still holds is not given to a new group. The floor of 0 makes
// the first id 1.
int LaneSet::nextGroupId() const noexcept
{
    int largest = std::max(0, primary.bspGroup());
    for (const auto& lane : lanes)
        if (lane != nullptr)
            largest = std::max(largest, lane->lane.bspGroup());
    return largest;
}

// Returns false when the deadline passes first. groupBusy is tested as well because the group pass
// runs after the lanes' own blocks, where laneFlag alone would not cover it.
bool LaneSet::waitUntilIdle(const std::atomic<bool>& laneFlag) const
{
    const auto deadline = settleDeadlineMs.value_or(juce::Time::getMillisecondCounterHiRes() + pace.settleLimitMs);
    auto idle = [&] { return !laneFlag.load() && !groupBusy.load(); };
    if (idle())
        return true;
    // A host saving on another thread meanwhile writes the lane set as the last whole operation
    // left it.
    const juce::ScopedUnlock unlocked(stateLock);
    // The caller must hold stateLock on this path, since the scoped unlock leaves it here and
    // takes it back on return. State guarded by the lock may have been read or changed meanwhile.
    for (;;)
    {
        if (idle())
            return true;
        // Tested after idle, so an idle lane is accepted even when the shared deadline has already
        // run out.
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep(pace.pollMs);
    }
}

void LaneSet::waitForPrimaryIdle()
{
    if (!waitUntilIdle(primaryBusy))
        refuse(settleRefusal);
}

void LaneSet::waitForLaneIdle(int k)
{
    jassert(k >= 0 && k < static_cast<int>(laneBusy.size()));
    if (!waitUntilIdle(laneBusy[static_cast<std::size_t>(k)]))
        refuse(settleRefusal);
}

// Reusing one lane of a recorded group drops the entire record, because that lane's old contents
// are about to be overwritten: a record of 1, 2 and 3 goes when lane 2 is taken.
void LaneSet::forgetRemovalOf(int laneIndex)
{
    if (std::find(removedGroup.begin(), removedGroup.end(), laneIndex) != removedGroup.end())
    {
        removedGroup.clear();
        removedLaneIndex = -1;
    }
}

// Lane index 0 is filled first, then the lowest secondary slot out of use. The in-use flag is set
// only after the reset, the instrument and the preparation, so a failure in one of those leaves
// the lane out of use.
int LaneSet::addSingleLane(int index)
{
    const SettleDeadline settle(*this);
    if (owner.playPosition() >= 0.0)
        refuse("Stop Live before adding an instrument lane.");
    if (!selectableProfile(index))
        refuse("Choose an instrument profile.");

    if (!primaryLaneCreated.load())
    {
        forgetRemovalOf(0);
        if (removedLaneIndex == 0)
            removedLaneIndex = -1;
        waitForPrimaryIdle();
        primary.lifecycle().resetToBlank();
        waitForPrimaryIdle();
        primary.selectInstrument(index);
        prepareForUse(primaryAudio);
        primaryLaneCreated.store(true);
        ++layoutCount;
        owner.stateChanged();
        return 0;
    }

    std::size_t k = 0;
    while (k < laneActive.size() && laneActive[k].load())
        ++k;
    if (k == laneActive.size())
        refuse("This master supports eight instrument lanes.");

    const int laneIndex = static_cast<int>(k) + 1;
    forgetRemovalOf(laneIndex);
    waitForLaneIdle(static_cast<int>(k));
    if (removedLaneIndex == laneIndex)
        removedLaneIndex = -1;
    auto& slot = buildLane(k);
    slot.lane.lifecycle().resetToBlank();
    slot.lane.selectInstrument(index);
    prepareForUse(slot.audio);
    // Slot k = 0 is lane index 1 and opens its port with number 2, the same number restore gets
    // from index + 2.
    slot.lane.lifecycle().openLanePort(laneIndex + 1);
    laneActive[k].store(true);
    ++layoutCount;
    owner.stateChanged();
    return laneIndex;
}

int LaneSet::addLane(int index)
{
    // Profiles from bspSeq1ProfileIndex to unresolvedProfileIndex are not added singly: SEQ 1
    // stands for the whole BeatStep Pro, and the others in that range are refused.
    if (index < bspSeq1ProfileIndex || index > unresolvedProfileIndex)
        return addSingleLane(index);
    if (index != bspSeq1ProfileIndex)
        refuse("Add BeatStep Pro to create its three shared-transport rows.");

    const SettleDeadline settle(*this);
    // Checked before a lane is touched. The rows need not be adjacent: with lanes 0 and 2 in use
    // they land on 1, 3 and 4.
    if (freeLaneSlots() < 3)
        refuse("BeatStep Pro needs three free rows (SEQ 1, SEQ 2, DRUM). Existing lanes are unchanged.");
    const auto largest = nextGroupId();
    if (largest >= maxGroupId)
        refuse("No BSP group identifiers available.");
    const int group = largest + 1;

    struct Row
    {
        int profile;
        float channel;
    };
    constexpr Row rows[] = {{bspSeq1ProfileIndex, 1.0f}, {bspSeq2ProfileIndex, 2.0f}, {bspDrumProfileIndex, 10.0f}};

    const auto added = addAllOrNothing(
        [&](std::vector<int>& lanesAdded)
        {
            for (const auto& row : rows)
            {
                const int laneIndex = addSingleLane(row.profile);
                // Recorded before joinBspGroup, so a failure there rolls this lane back as well.
                lanesAdded.push_back(laneIndex);
                lifecycleAt(laneIndex)->joinBspGroup(group, row.channel);
            }
        });
    owner.stateChanged();
    return added.front();
}

// addLanes must push each index as soon as its lane is added, because the rollback reaches only
// what the vector holds at the throw. The original exception then goes on to the caller.
std::vector<int> LaneSet::addAllOrNothing(const std::function<void(std::vector<int>& added)>& addLanes)
{
    std::vector<int> added;
    try
    {
        addLanes(added);
    }
    catch (...)
    {
        removeAddedLanes(added);
        throw;
    }
    return added;
}

void LaneSet::removeSingleLane(int laneIndex)
{
    const SettleDeadline settle(*this);
    if (!inUse(laneIndex))
        refuse("Select a lane to remove.");
    if (owner.playPosition() >= 0.0)
        refuse("Stop Live before removing a lane.");

    // The lane leaves use before the wait, so the audio thread cannot enter it again; a wait that
    // does not settle puts it back exactly as it was, ports and lease untouched.
    if (laneIndex > 0)
    {
        const auto k = static_cast<std::size_t>(laneIndex - 1);
        laneActive[k].store(false);
        if (!waitUntilIdle(laneBusy[k]))
        {
            laneActive[k].store(true);
            refuse(settleRefusal);
        }
        // The lane object stays built with its contents, which is what undoSingleLaneRemoval later
        // puts back into use.
        removedLaneIndex = laneIndex;
        lanes[k]->lane.lifecycle().leaveUse(false);
    }
    else
    {
        primaryLaneCreated.store(false);
        if (!waitUntilIdle(primaryBusy))
        {
            primaryLaneCreated.store(true);
            refuse(settleRefusal);
        }
        removedLaneIndex = laneIndex;
        primary.lifecycle().leaveUse(true);
    }
    ++layoutCount;
    owner.stateChanged();
}

int LaneSet::undoSingleLaneRemoval()
{
    const SettleDeadline settle(*this);
    if (removedLaneIndex < 0 || owner.playPosition() >= 0.0)
        refuse("Stop Live to undo the last lane removal.");

    const int laneIndex = removedLaneIndex;
    if (laneIndex > 0)
    {
        const int k = laneIndex - 1;
        auto& slot = buildLane(static_cast<std::size_t>(k));
        waitForLaneIdle(k);
        prepareForUse(slot.audio);
        slot.lane.lifecycle().routeAsBeforeRemoval();
        slot.lane.lifecycle().openLanePort(laneIndex + 1);
        laneActive[static_cast<std::size_t>(k)].store(true);
    }
    else
    {
        waitForPrimaryIdle();
        prepareForUse(primaryAudio);
        primaryLaneCreated.store(true);
        primary.lifecycle().routeAsBeforeRemoval();
    }
    // Cleared only once the lane is back, so a refused wait leaves the undo available for another
    // try.
    removedLaneIndex = -1;
    ++layoutCount;
    owner.stateChanged();
    return laneIndex;
}

// All indexes are checked before the record is replaced, so a refusal keeps the earlier record.
void LaneSet::rememberRemovedGroup(std::vector<int> laneIndexes)
{
    for (const int laneIndex : laneIndexes)
        if (laneIndex < 0 || laneIndex >= laneCount || inUse(laneIndex))
            refuse("Remove the clock group's lanes before recording them for undo.");
    removedGroup = std::move(laneIndexes);
}

// Points the next undoSingleLaneRemoval at a lane of the caller's choice instead of the one
// removed last.
void LaneSet::chooseRemovedLane(int laneIndex)
{
    if (laneIndex < 0 || laneIndex >= laneCount || inUse(laneIndex))
        refuse("Stop Live to undo the last lane removal.");
    removedLaneIndex = laneIndex;
}

void LaneSet::withdrawAddedLane(int laneIndex)
{
    // A rollback gets a wait of its own: the operation that failed may have used up its deadline.
    const auto outer = std::exchange(settleDeadlineMs, std::nullopt);
    {
        const SettleDeadline settle(*this);
        if (laneIndex > 0)
        {
            const auto k = static_cast<std::size_t>(laneIndex - 1);
            laneActive[k].store(false);
            // When the wait runs out the flag stays false, unlike in removeSingleLane, and
            // leaveUse is skipped because the audio thread may still be inside the lane.
            if (waitUntilIdle(laneBusy[k]))
                lanes[k]->lane.lifecycle().leaveUse(false);
        }
        else if (laneIndex == 0)
        {
            primaryLaneCreated.store(false);
            if (waitUntilIdle(primaryBusy))
                primary.lifecycle().leaveUse(true);
        }
    }
    settleDeadlineMs = outer;
    ++layoutCount;
}

void LaneSet::removeAddedLanes(const std::vector<int>& added)
{
    // Every lane of the failed group leaves use, also one the audio thread is slow to leave.
    for (const int laneIndex : added)
        withdrawAddedLane(laneIndex);
    removedLaneIndex = -1;
}

void LaneSet::save(juce::ValueTree& tree) const
{
    tree.setProperty("primaryLaneCreated", savedInUse(0), nullptr);
    juce::ValueTree masterLanes(masterLanesType);
    masterLanes.setProperty("version", 1, nullptr);
    masterLanes.setProperty("id", owner.masterId(), nullptr);
    for (std::size_t k = 0; k < lanes.size(); ++k)
    {
        // Goes by the committed flags, not the live ones: a lane whose removal is still waiting is
        // saved, and one only half added is not.
        if (!savedInUse(static_cast<int>(k) + 1))
            continue;
        juce::MemoryBlock laneState;
        lanes[k]->lane.lifecycle().saveBinary(laneState);
        juce::ValueTree lane(laneType);
        lane.setProperty("index", static_cast<int>(k), nullptr);
        lane.setProperty("state", memoryBlockBase64Text(laneState), nullptr);
        masterLanes.appendChild(lane, nullptr);
    }
    // Removes every earlier MasterLanes child, duplicates included, so the tree ends up with
    // exactly one.
    for (auto old = tree.getChildWithName(masterLanesType); old.isValid(); old = tree.getChildWithName(masterLanesType))
        tree.removeChild(old, nullptr);
    tree.appendChild(masterLanes, nullptr);
}

bool LaneSet::takeAllOutOfUse()
{
    const SettleDeadline settle(*this);
    // All flags are cleared before the first wait, so the lanes can fall idle together under one
    // deadline. The old values are kept to put back if a lane does not settle.
    const bool primaryWas = primaryLaneCreated.exchange(false);
    std::array<bool, secondaryCount> activeWas{};
    for (std::size_t k = 0; k < lanes.size(); ++k)
        activeWas[k] = laneActive[k].exchange(false);
    bool idle = waitUntilIdle(primaryBusy);
    for (std::size_t k = 0; k < lanes.size() && idle; ++k)
        idle = waitUntilIdle(laneBusy[k]);
    if (!idle)
    {
        primaryLaneCreated.store(primaryWas);
        for (std::size_t k = 0; k < lanes.size(); ++k)
            laneActive[k].store(activeWas[k]);
        return false;
    }
    removedLaneIndex = -1;
    removedGroup.clear();
    for (auto& lane : lanes)
        if (lane != nullptr)
            lane->lane.lifecycle().leaveUse(false);
    return true;
}

void LaneSet::restore(const juce::ValueTree& masterTree)
{
    const SettleDeadline settle(*this);
    const auto masterLanes = masterTree.getChildWithName(masterLanesType);
    if (savedNumber(masterLanes.getProperty("version")) == 1.0)
    {
        const auto id = masterIdFromState(masterLanes.getProperty("id").toString());
        if (id.isNotEmpty())
            owner.claimMasterId(id);
        for (const auto lane : masterLanes)
        {
            // Usable slots are 0 to secondaryCount - 1. Both limits passed here lie outside them,
            // so an index held to a limit is skipped below and not taken for the last lane.
            const int index = clampedInt(lane.getProperty("index"), -1, -1, static_cast<int>(secondaryCount));
            // A lane already in use is skipped, so the first restored of two entries with one
            // index wins, and lanes to be replaced must be out of use beforehand.
            if (index < 0 || index >= static_cast<int>(secondaryCount) ||
                laneActive[static_cast<std::size_t>(index)].load())
                continue;
            auto& secondary = buildLane(static_cast<std::size_t>(index));
            // A refused lane stays out of use while the remaining entries still load.
            if (const auto refusal = secondary.lane.lifecycle().restoreBase64(lane.getProperty("state").toString()))
            {
                owner.logRefusal("lane state restore refused: " + *refusal, index + 2);
                continue;
            }
            prepareForUse(secondary.audio);
            secondary.lane.lifecycle().openLanePort(index + 2);
            laneActive[static_cast<std::size_t>(index)].store(true);
        }
    }
    ++layoutCount;
}

} // namespace kestrova::tamberlin
