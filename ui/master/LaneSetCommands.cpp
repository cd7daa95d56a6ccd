/*
 * Turns the window's add, remove and undo commands into calls on the master and then settles the
 * selection. Checks on the selected lane come first; what the master throws is caught and its text
 * shown in the status line. Removing a group records its lanes in the master, and undoRemove reads
 * that record to choose between restoring a group and restoring a single lane. The order in which
 * the record is cleared and written is what keeps undo right when a group is refused part way.
 */
#include "ui/master/LaneSetCommands.h"

#include "engine/Master.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneTexts.h"
#include "instruments/InstrumentProfile.h"
#include "ui/master/InstrumentLibraryModel.h"

#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{

juce::String laneSetProfileName(int profileIndex)
{
    const auto name = profileAt(profileIndex).name;
    return juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
}

// fromUTF8 keeps characters outside ASCII intact, which the plain const char* constructor does not
// expect.
juce::String laneSetTextOf(const std::exception& error)
{
    return juce::String::fromUTF8(error.what());
}

} // namespace

LaneSetCommands::LaneSetCommands(Master& owner, InstrumentLibraryModel& model, Hooks windowHooks)
    : master(owner), library(model), hooks(std::move(windowHooks))
{
}

void LaneSetCommands::report(const juce::String& text) const
{
    if (hooks.showStatus)
        hooks.showStatus(text);
}

// A busy lane is reported before the id is looked at, so the message appears even when nothing is
// chosen.
void LaneSetCommands::addLane(int chooserId)
{
    if (hooks.selectedLaneBusy && hooks.selectedLaneBusy())
    {
        report(busyRefusal);
        return;
    }
    if (chooserId <= 0)
        return;

    int added = -1;
    juce::String name;
    try
    {
        // Ids below 1000 are built-in: id 3 adds profile 2. From 1000 on they index the library:
        // id 1004 is entry 4.
        if (chooserId < InstrumentLibraryModel::firstLibraryId)
        {
            added = master.addLane(chooserId - 1);
            name = laneSetProfileName(chooserId - 1);
        }
        else
        {
            const auto& definitions = library.libraryDefinitions();
            const auto entry = static_cast<size_t>(chooserId - InstrumentLibraryModel::firstLibraryId);
            // An id past the end of the held definitions is dropped silently, before the master is
            // touched.
            if (entry >= definitions.size())
                return;
            // A copy, so the definition stays whole even if the model replaces its list while the
            // lanes are being loaded.
            const InstrumentDefinition definition = definitions[entry];
            name = juce::String::fromUTF8(definition.name.c_str());
            added = master.loadInstrumentDefinition(definition);
        }
    }
    catch (const std::exception& refusal)
    {
        // Returning here skips the hooks below, so a refused add keeps both the selection and the
        // instrument choice.
        report(laneSetTextOf(refusal));
        return;
    }

    if (hooks.selectLane)
        hooks.selectLane(added);
    if (hooks.clearInstrumentChoice)
        hooks.clearInstrumentChoice();
    report("Added " + name + ".");
    // Comes last, so the tick runs with the new lane selected and the chooser cleared.
    if (hooks.refreshNow)
        hooks.refreshNow();
}

std::vector<int> LaneSetCommands::lanesToRemove() const
{
    const int selected = hooks.selectedLane ? hooks.selectedLane() : -1;
    if (!master.laneInUse(selected))
        return {};
    const auto& chosen = master.lane(selected);
    // A clock group size of 0 or less marks a lane that belongs to no group.
    if (chosen.status().clockGroupSize <= 0)
        return {selected};

    std::vector<int> group;
    for (int index = 0; index < laneCount; ++index)
        if (master.laneInUse(index) && master.lane(index).sharesClockGroup(chosen))
            group.push_back(index);
    // Keeps the result non-empty for a present selected lane, even if no lane reports sharing its
    // group.
    if (group.empty())
        group.push_back(selected);
    return group;
}

void LaneSetCommands::removeLane()
{
    if (hooks.selectedLaneBusy && hooks.selectedLaneBusy())
    {
        report(busyRefusal);
        return;
    }
    const int selected = hooks.selectedLane ? hooks.selectedLane() : -1;
    if (master.laneInUse(selected) && master.lane(selected).status().bspTransferBusy)
    {
        report(bspTransferRefusal);
        return;
    }

    auto group = lanesToRemove();
    // Read before the removal, because afterwards the lane can no longer be asked.
    const bool asGroup = master.laneInUse(selected) && master.lane(selected).status().clockGroupSize > 0;
    if (group.empty())
        group.push_back(selected); // the master refuses an absent lane with its own sentence
    try
    {
        removeGroup(group, asGroup);
    }
    catch (const std::exception& refusal)
    {
        report(laneSetTextOf(refusal));
        // With group 2, 3, 4 and lane 2 selected, a refusal at lane 3 finds lane 2 already gone,
        // so a new selection is needed. With lane 4 selected, that lane is still present and stays
        // selected.
        if (asGroup && !master.laneInUse(selected)) // taken before a later lane of its group was refused
            settleSelection(selected);
        return;
    }
    settleSelection(selected);
}

void LaneSetCommands::removeGroup(const std::vector<int>& group, bool asGroup)
{
    // The first removal makes every check of the master's (a lane that is there, Live stopped)
    // before anything changes; only once it took a lane is the previous removal's record dropped.
    // A lane of the group refused after that leaves the lanes taken so far as the removal to undo.
    std::vector<int> removed;
    try
    {
        for (const int laneIndex : group)
        {
            master.removeSingleLane(laneIndex);
            removed.push_back(laneIndex);
            if (removed.size() == 1)
                master.rememberRemovedGroup({});
        }
    }
    catch (...)
    {
        // If 2 and 3 were taken and 4 refused, {2, 3} is recorded. With just one lane taken the
        // record stays empty, and undoRemove uses the master's single-lane undo.
        if (removed.size() > 1)
            master.rememberRemovedGroup(removed);
        throw;
    }
    // A lane without a group leaves the record empty, which sends undoRemove down its single-lane
    // path.
    if (asGroup)
        master.rememberRemovedGroup(removed);
}

// Drops the removed lane's editor before another lane is selected, then takes the lowest lane in
// use.
void LaneSetCommands::settleSelection(int removedLane)
{
    if (hooks.forgetEditor)
        hooks.forgetEditor(removedLane);
    for (int index = 0; index < laneCount; ++index)
        if (master.laneInUse(index))
        {
            if (hooks.selectLane)
                hooks.selectLane(index);
            return;
        }
    if (hooks.clearSelection)
        hooks.clearSelection();
}

void LaneSetCommands::undoRemove()
{
    int restored = -1;
    try
    {
        // Held as a local value, since front() is still read after the master's record has been
        // cleared.
        const auto group = master.removedGroupLanes();
        if (group.empty())
            restored = master.undoSingleLaneRemoval();
        else
        {
            // A lane of the group already in use came back in an undo that was refused part way
            // (a lane added in its place would have dropped the record).
            for (const int laneIndex : group)
                if (!master.laneInUse(laneIndex))
                {
                    // Names the lane that the undo call right after it should bring back, so the
                    // two calls belong together.
                    master.chooseRemovedLane(laneIndex);
                    master.undoSingleLaneRemoval();
                }
            // A second loop, so that no group owner is routed before the lanes of its group are
            // back.
            for (const int laneIndex : group)
                if (auto& lane = master.lane(laneIndex); lane.status().ownsClockGroup)
                    lane.commands().setRouting(true, lane.bspOwner()->texts().midiOutputId());
            // Cleared only after both loops succeed. If a lane is refused, the record remains and
            // another undo resumes with the lanes still absent.
            master.rememberRemovedGroup({});
            restored = group.front();
        }
    }
    catch (const std::exception& refusal)
    {
        report(laneSetTextOf(refusal));
        return;
    }
    if (hooks.selectLane)
        hooks.selectLane(restored);
}

} // namespace kestrova::tamberlin
