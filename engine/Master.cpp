// The master: its lanes, the master id, the lane set's operations under the state lock, the
// whole saved state and the master window's view state. Message thread unless noted.

#include "engine/Master.h"

#include "engine/LaneSet.h"
#include "engine/lane/LaneSupport.h"
#include "platform/XmlWriter.h"

#include <juce_events/juce_events.h>

#include <map>
#include <utility>

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
// Master ids of the live masters of this process; shared by every instance the host loads.
juce::CriticalSection& masterRegistryLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::map<juce::String, const Master*>& masterRegistry()
{
    // The map does not own the masters it points to, so a master must take its entry out before it
    // dies. Every access happens under masterRegistryLock.
    static std::map<juce::String, const Master*> registry;
    return registry;
}

// What an exception that reached an edge of the plug-in says of itself.
juce::String describe(const std::exception_ptr& caught)
{
    try
    {
        // Rethrowing lets the catch clauses sort the exception by type. std::bad_alloc derives
        // from std::exception, so its clause has to come first.
        std::rethrow_exception(caught);
    }
    catch (const std::bad_alloc&)
    {
        return "out of memory";
    }
    catch (const std::exception& error)
    {
        return juce::String::fromUTF8(error.what());
    }
    catch (...)
    {
        return "unknown error";
    }
}
} // namespace

// The lane set calls back into this master through the functions given here and keeps references
// to primary and stateLock, so it has to be destroyed before either of them.
Master::Master(juce::AudioProcessor* primaryParameters, std::function<void()> onStateChanged)
    : notifyHost(std::move(onStateChanged)), primary(*this, primaryParameters),
      lanes(std::make_unique<LaneSet>(
          LaneSet::Owner{.stateChanged = [this] { this->stateChanged(); },
                         .playPosition = [this] { return playPosition(); },
                         .logRefusal = [this](const juce::String& code, int laneNumber)
                         { activity.add("plugin", code, laneNumber); },
                         .claimMasterId = [this](const juce::String& savedId) { claimMasterID(savedId); },
                         .masterId = [this] { return masterId(); }},
          static_cast<LaneNeighbours&>(*this), primary, stateLock))
{
    // A new master goes by the first 8 hex digits of a random UUID until a restore claims the
    // saved id through the claimMasterId callback.
    claimMasterID(juce::Uuid().toString().substring(0, 8));
    activity.add("plugin", "instance initialized", 0);
    startTimerHz(4);
}

Master::~Master()
{
    // The timer stops first, so that no callback meets lanes whose threads are already ending.
    stopTimer();
    // Every lane's threads end together: a join waits for one thread only while the others end
    // too.
    for (int index = 0; index < LaneSet::laneCount; ++index)
        if (auto* lane = lanes->lifecycleAt(index))
            lane->signalThreadsToEnd();
    for (int index = 0; index < LaneSet::laneCount; ++index)
        if (auto* lane = lanes->lifecycleAt(index))
            lane->joinThreads();
    const juce::ScopedLock registryLock(masterRegistryLock());
    auto& registry = masterRegistry();
    if (auto found = registry.find(id); found != registry.end() && found->second == this)
        registry.erase(found);
    // The lane set goes next, lanes 8 down to 2, then lane 1.
}

// Takes the wanted id unless another live master holds it; then this master keeps the id it has.
// For example, a copy restored from the state of a master that is still loaded keeps the random id
// from its constructor.
void Master::claimMasterID(juce::String wanted)
{
    const juce::ScopedLock registryLock(masterRegistryLock());
    auto& registry = masterRegistry();
    if (auto held = registry.find(wanted); held != registry.end() && held->second != this)
        return;
    // The old entry goes before the new one is added, so a master has one entry at a time.
    // Claiming its own id again just puts the same entry back.
    if (id.isNotEmpty())
        registry.erase(id);
    id = wanted;
    registry[wanted] = this;
}

juce::String Master::masterId() const
{
    // claimMasterID changes the id under this lock, so a reader on another thread gets a whole
    // copy of either the old id or the new one.
    const juce::ScopedLock registryLock(masterRegistryLock());
    return id;
}

Lane* Master::laneAt(int laneIndex) noexcept
{
    return lanes->laneAt(laneIndex);
}

const Lane* Master::laneAt(int laneIndex) const noexcept
{
    return lanes->laneAt(laneIndex);
}

bool Master::laneInUse(int laneIndex) const noexcept
{
    return lanes->inUse(laneIndex);
}

int Master::laneIndexOf(const Lane& lane) const noexcept
{
    return lanes->indexOf(&lane);
}

int Master::laneLayoutRevision() const noexcept
{
    return lanes->layoutRevision();
}

int Master::removedLane() const noexcept
{
    return lanes->removedLane();
}

std::vector<int> Master::removedGroupLanes() const
{
    return lanes->removedGroupLanes();
}

void Master::setLaneSetTiming(const LaneSetTiming& timing) noexcept
{
    lanes->setTiming(timing);
}

double Master::playPosition() const noexcept
{
    // Lane 1 stands for the whole master here; a negative position means that the host is not
    // playing.
    return primary.hostPosition();
}

void Master::stateChanged()
{
    // While a hold is open, changes are only noted; the last release turns them into one
    // notification.
    if (stateChangeHolds > 0)
    {
        stateChangeGathered = true;
        return;
    }
    if (notifyHost)
        notifyHost();
}

void Master::holdStateChanges()
{
    ++stateChangeHolds;
}

void Master::releaseStateChanges()
{
    jassert(stateChangeHolds > 0);
    // Holds nest. With two open and three changes gathered, the first release takes the count from
    // 2 to 1 and returns; the second reaches 0 and notifies the host once.
    if (stateChangeHolds == 0 || --stateChangeHolds > 0)
        return;
    // The flag is cleared before the host is told, so a hold opened during the notification starts
    // gathering afresh.
    if (std::exchange(stateChangeGathered, false))
        stateChanged();
}

int Master::laneNumberOf(const Lane& lane) const noexcept
{
    const int index = lanes->indexOf(&lane);
    // In-use lanes are numbered from 1, so index 3 gives 4. A lane out of use or of another master
    // gives 0, the number that entries about the plug-in as a whole carry.
    return index >= 0 && lanes->inUse(index) ? index + 1 : 0;
}

void Master::logActivity(const juce::String& category, const juce::String& code, const Lane& lane)
{
    activity.add(category, code, laneNumberOf(lane));
}

void Master::logSupportActivity(const juce::String& category, const juce::String& code)
{
    logActivity(category, code, primary);
}

// Like the wrappers below, this holds the state lock for the whole call, except while the lane set
// gives it up to wait for the audio thread. A refusal's exception passes through and the scoped
// lock is released on the way.
int Master::addSingleLane(int profileIndex)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock state(stateLock);
    return lanes->addSingleLane(profileIndex);
}

int Master::addLane(int profileIndex)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock state(stateLock);
    return lanes->addLane(profileIndex);
}

void Master::removeSingleLane(int laneIndex)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock state(stateLock);
    lanes->removeSingleLane(laneIndex);
}

int Master::undoSingleLaneRemoval()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock state(stateLock);
    return lanes->undoSingleLaneRemoval();
}

void Master::rememberRemovedGroup(std::vector<int> laneIndexes)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock state(stateLock);
    lanes->rememberRemovedGroup(std::move(laneIndexes));
}

void Master::chooseRemovedLane(int laneIndex)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock state(stateLock);
    lanes->chooseRemovedLane(laneIndex);
}

// Adds the lanes of a definition and returns the index of one of them. The refusals up front come
// before any lane is touched. A built-in profile then goes through addLane, while a custom one
// gets a lane per part, joined in a new clock group and added all or not at all.
int Master::loadInstrumentDefinition(const InstrumentDefinition& definition)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock state(stateLock);
    // All lanes added below share this one deadline: with the default timing, three parts wait at
    // most 1000 ms together, not 1000 ms each. A save made during a wait still writes the lanes as
    // they were before the load.
    const LaneSet::SettleDeadline settle(*lanes);
    if (playPosition() >= 0.0)
        refuse("Stop Live before loading an instrument definition.");
    if (lanes->freeLaneSlots() < static_cast<int>(definition.parts.size()))
        refuse("The definition needs more free lanes.");
    // The code below reads the first playback entry and the first part, so both lists must hold
    // something.
    if (definition.parts.empty() || definition.playback.empty())
        refuse("Choose an instrument profile.");
    const auto& entry = definition.playback.front();

    const int firstProfile = definition.runtimeProfile(0);
    const auto* custom = profileAt(firstProfile).custom;
    if (custom == nullptr || custom->partCount == 0)
    {
        const int targetIndex = lanes->addLane(firstProfile);
        auto& target = lane(targetIndex);
        if (firstProfile == bspSeq1ProfileIndex)
        {
            const int group = target.bspGroup();
            // addLane returns a single index even when it added three rows, so the rows are found
            // by their shared clock group. Each is set up from the definition part that its own
            // clockPart names.
            for (int index = 0; index < LaneSet::laneCount; ++index)
                if (laneInUse(index))
                    if (auto& row = lane(index); row.isBsp() && row.bspGroup() == group)
                        lanes->lifecycleAt(index)->setUpDefinitionPart(definition, static_cast<size_t>(row.clockPart()),
                                                                       firstProfile);
        }
        else
        {
            lanes->lifecycleAt(targetIndex)->setUpDefinitionPart(definition, 0, firstProfile);
        }
        target.setRouting(entry.directFirst, {});
        target.setDelayedStart(entry.startCueFirst, 0);
        stateChanged();
        return targetIndex;
    }

    std::vector<int> profiles;
    for (size_t part = 0; part < definition.parts.size() && part < maxClockGroupParts; ++part)
        profiles.push_back(definition.runtimeProfile(part));
    const auto largest = lanes->nextGroupId();
    if (largest >= maxGroupId)
        refuse("No shared clock group identifiers available.");
    // Despite its name, nextGroupId returns the largest id present, so the new group takes one
    // more: 4 gives 5, and 0 gives 1. Lanes out of use count too, so a removed lane brought back
    // by undo does not land in this group.
    const int group = largest + 1;

    const auto added = lanes->addAllOrNothing(
        [&](std::vector<int>& lanesAdded)
        {
            for (size_t part = 0; part < profiles.size(); ++part)
            {
                const int laneIndex = lanes->addSingleLane(profiles[part]);
                // The index is recorded before the set-up steps, since addAllOrNothing takes back
                // only the lanes in this list. If the third part is refused, the first two leave
                // use again.
                lanesAdded.push_back(laneIndex);
                lanes->lifecycleAt(laneIndex)->setUpDefinitionPart(definition, part, firstProfile);
                lanes->lifecycleAt(laneIndex)->joinDefinitionGroup(group);
            }
            // The owner part is clamped to the lanes added: with three lanes, 5 gives 2 and -1
            // gives 0.
            const auto ownerPart =
                static_cast<size_t>(juce::jlimit(0, static_cast<int>(lanesAdded.size()) - 1, custom->ownerPart));
            auto& owner = lane(lanesAdded[ownerPart]);
            owner.setRouting(true, {});
            owner.setDelayedStart(entry.startCueFirst, 0);
        });
    stateChanged();
    return added.front();
}

// No exception may leave this function, as it is noexcept and would end the process. A failed save
// gives an empty block and an activity entry with the reason.
void Master::saveState(juce::MemoryBlock& dest) noexcept
{
    try
    {
        writeState(dest);
    }
    catch (...)
    {
        dest.reset();
        const auto reason = describe(std::current_exception());
        // Adding the entry can itself throw, for instance when memory has run out; the entry is
        // then given up.
        try
        {
            activity.add("plugin", "state save refused: " + reason, 0);
        }
        catch (...)
        {
        }
    }
}

void Master::writeState(juce::MemoryBlock& dest)
{
    const juce::ScopedLock state(stateLock);
    // Lane 1 builds the master's tree and calls the lane set back to add its part, so both are
    // taken under one hold of the state lock.
    const auto tree = lanes->lifecycleAt(0)->saveTree([this](juce::ValueTree& masterTree) { lanes->save(masterTree); });
    juce::MemoryBlock written;
    XmlWriter::toBinary(tree, written); // what copyXmlToBinary(*tree.createXml(), dest) writes
    // The caller's block is replaced only once the whole state has been written.
    dest = std::move(written);
}

void Master::restoreState(const void* data, int sizeInBytes) noexcept
{
    try
    {
        readState(data, sizeInBytes);
    }
    catch (...)
    {
        const auto reason = describe(std::current_exception());
        try
        {
            activity.add("plugin", "state restore refused: " + reason, 0);
        }
        catch (...)
        {
        }
    }
}

void Master::readState(const void* data, int sizeInBytes)
{
    // The size becomes 0 when negative, because a cast of -1 to size_t would give a huge length.
    // Reading happens before the state lock is taken, so a long or unreadable state does not hold
    // up other users of the lock.
    auto reading = readSavedState(data, sizeInBytes > 0 ? static_cast<size_t>(sizeInBytes) : 0,
                                  primary.parameterState().state.getType());
    if (!reading.tree.isValid())
    {
        // Nothing changes; the support report tells why.
        activity.add("plugin", "state restore refused: " + reading.refusal, 0);
        return;
    }

    const juce::ScopedLock state(stateLock);
    // The order of these three objects matters, as they end in reverse: first the threads of ports
    // left closed end, then the lanes in use become the ones a save writes, and the state lock is
    // released last.
    const LaneSet::SettleDeadline settle(*lanes);
    // The lanes close their ports below and open them again as they come back; their output
    // threads go on through that, and only the threads of ports left closed end.
    const LaneSet::KeptPortThreads keep(*lanes);
    // Every lane leaves use and the audio thread leaves every lane before anything is reset;
    // every output claim goes before the restored lanes claim theirs.
    if (!lanes->takeAllOutOfUse())
    {
        activity.add("plugin", "state restore skipped: audio processing did not settle", 0);
        return;
    }
    lanes->lifecycleAt(0)->releaseOutputClaim();

    auto tree = std::move(reading.tree);
    const bool primaryInUse = static_cast<bool>(take(tree, "primaryLaneCreated", true));
    // Lane 1 is restored before the others because the lane set reads the secondary lanes from the
    // tree that lane 1 holds afterwards.
    lanes->lifecycleAt(0)->restore(tree, primaryInUse);
    // The lane set's child stays in lane 1's tree until the next save writes it anew.
    lanes->restore(primary.parameterState().state);
    // takeAllOutOfUse cleared this flag. Setting it last keeps the audio thread off lane 1 until
    // the whole restore is done.
    lanes->setPrimaryInUse(primaryInUse);
}

Master::WindowView Master::windowView() const
{
    // The view has its own lock, so reading or storing it does not wait for a lane operation or a
    // save that holds the state lock.
    const juce::ScopedLock lock(viewLock);
    return view;
}

void Master::setWindowView(WindowView newView)
{
    const juce::ScopedLock lock(viewLock);
    view = newView;
}

} // namespace kestrova::tamberlin
