#pragma once

#include "engine/LaneSet.h"
#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LanePatterns.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneTexts.h"

#include <utility>

namespace kestrova::tamberlin::test
{

// Puts a master and its lanes into states that only the audio thread or a device reaches, so a
// test can see what the message thread does meanwhile.
struct EngineHooks
{
    // Where the master's audio callback can be found working.
    enum class AudioStage
    {
        primaryLane, // lane 1's own block
        lane,        // one of lanes 2 to 8 (k, 0 to 6, is entry k of the lane set)
        groupPass    // the clock-group pass
    };

    // The audio thread seems to stay in (or to have left) that stage: the master's waits for it
    // do not end while it stays. Any thread.
    static void holdAudioThread(Master& master, AudioStage stage, bool held, int k = 0)
    {
        auto& set = *master.lanes;
        switch (stage)
        {
        case AudioStage::primaryLane:
            set.primaryBusy.store(held);
            break;
        case AudioStage::lane:
            set.laneBusy[static_cast<size_t>(k)].store(held);
            break;
        case AudioStage::groupPass:
            set.groupBusy.store(held);
            break;
        }
    }

    // Whether the audio thread's last settings take found the lane in use, the lane unreset since.
    // Any thread.
    static bool inUseSinceTake(Master& master, int laneIndex)
    {
        return master.lanes->audioAt(laneIndex)->inUseSinceTake();
    }

    // The lane's saved state in the framework's binary form, as the master's save writes it.
    static void saveLane(Master& master, int laneIndex, juce::MemoryBlock& dest)
    {
        master.lanes->lifecycleAt(laneIndex)->saveBinary(dest);
    }

    // The lane's hardware output, for a test that queues on it between blocks as the audio
    // thread does.
    static DirectMidiOutput& hardwarePort(Lane& lane) { return lane.shared->routing.hardwarePort(); }
    static const DirectMidiOutput& hardwarePort(const Lane& lane) { return lane.shared->routing.hardwarePort(); }
    // The lane port of lanes 2 to 8, and whether the lane's hardware output is claimed by another
    // lane (the lane's own, not its group owner's as its status gives).
    static const DirectMidiOutput& lanePort(const Lane& lane) { return lane.shared->routing.lanePort(); }
    static bool outputOwnedElsewhere(const Lane& lane) { return lane.shared->routing.outputElsewhere(); }

    // The master's audio callbacks and its lanes' ports read their moment from source instead of
    // the millisecond counter. Before the first callback and before a port opens.
    static void useClock(Master& master, MillisecondClock::Source source) { master.clock.use(std::move(source)); }

    // The port's thread reads its clock again at once, as a test that moved an injected clock on
    // needs it to. Any thread.
    static void wakePort(DirectMidiOutput& port) { port.wakeSignal.notify(); }

    // The lane seems to see the host play at ppq (stand for -1), as its last block did.
    static void setHostPosition(Lane& lane, double ppq) { lane.shared->hostPosition.store(ppq); }

    // The lane seems reset, or its store changed, as another operation would count it.
    static void countLaneReset(Lane& lane) { ++lane.shared->laneRevision; }
    static void countStoreChange(Lane& lane) { ++lane.patternStore->revisionCount; }

    // A discovery read of the lane seems to be on its way to the device, its reply awaited.
    static void awaitDiscoveryReply(Lane& lane) { lane.discoveryRun.run.awaitingReply = true; }

    // The lane's store seems to hold that native record or timing record of the slot, as a read
    // from the device, a pattern copy or a discovery leaves one; the store's revision stays.
    static void putNativeRecord(Lane& lane, int slot, RytmPatternStore::NativeRecord record)
    {
        auto& store = *lane.patternStore;
        const juce::ScopedLock lock(store.storeLock);
        store.natives[slot] = std::move(record);
        ++store.contentRevision;
    }
    static void putLibraryRecord(Lane& lane, int slot, RytmPatternStore::LibraryInfo record)
    {
        auto& store = *lane.patternStore;
        const juce::ScopedLock lock(store.storeLock);
        store.library[slot] = record;
        ++store.contentRevision;
    }

    // The lane's store seems to hold that undo step last, as a pattern copy that added a cue
    // leaves one.
    static void pushUndoStep(Lane& lane, RytmPatternStore::PatternSnapshot step)
    {
        auto& store = *lane.patternStore;
        const juce::ScopedLock lock(store.storeLock);
        store.undo.push_back(std::move(step));
    }

    // Gives the lane a clock-group id as a saved state or a definition could.
    static void setBspGroup(Lane& lane, int group)
    {
        lane.shared->routing.setGroupId(group);
        lane.publishSettings();
    }

    // The lane seems to have been given that bar length (quarter notes) by the host's last block.
    static void setBarLength(Lane& lane, double quarterNotes) { lane.shared->barLength.store(quarterNotes); }

    // The lane seems to have seen the host at ppq in its last block with usable timing.
    static void setHostPpq(Lane& lane, double ppq) { lane.shared->hostPpq.store(ppq); }

    // The last read of the lane's REST slot seems to have found a one-bar rest.
    static void verifyRestSlot(Lane& lane) { lane.switches.restVerified.store(true); }

    // The lane's port seems to have gone away (the lane keeps its name and route).
    static void dropLanePort(Lane& lane) { lane.shared->routing.lanePort().selectPort({}); }

    // A pattern audition seems to run on the lane's hardware port, or to have ended.
    static void setAuditionRunning(Lane& lane, bool running)
    {
        lane.shared->routing.hardwarePort().auditionActive.store(running);
    }

    // Gives the lane a clock group's link mode as a saved state could.
    static void setPatternLink(Lane& lane, BspLinkMode mode)
    {
        lane.shared->routing.setPatternLink(static_cast<int>(mode));
    }

    // What of a lane no window reads: the settings last published for the audio thread, the
    // lane's lease of a BeatStep Pro output, its BeatStep Pro data with the worker, a copy of its
    // group's draft (refused as "not yet read" without one), and the removal of a copied cue as a
    // device's undo makes it.
    static const LaneSettings& laneSettings(const Lane& lane) { return lane.shared->settings.published(); }
    static const BspPortLease& bspLease(const Lane& lane) { return lane.shared->routing.lease(); }
    static BspLaneData& bspLane(Lane& lane) { return lane.bsp().laneData; }
    static const BspLaneData& bspLane(const Lane& lane) { return lane.bsp().laneData; }
    static BspProjectDraft bspDraftSnapshot(const Lane& lane) { return lane.bsp().bspDraftSnapshot(); }
    static void removeCopiedCue(Lane& lane, ArrangementCue cue) { lane.arrangementState.removeCopiedCue(cue); }
    // An event of the lane in the master's activity log, as a transfer of the lane adds one.
    static void logSupportActivity(Lane& lane, const juce::String& category, const juce::String& code)
    {
        lane.logSupportActivity(category, code);
    }
    // The lane's Live-track assignment seems to hold that text, as a damaged saved state leaves
    // it; the windows' command refuses one that is no JSON object.
    static void setLiveTrackText(Lane& lane, const juce::String& text)
    {
        if (lane.textPart->setLiveTrackAssignment(text))
            lane.stateChanged();
    }
    // The lane's own Start bar, which a part of a clock group keeps unused beside its owner's.
    static int ownStartCueBar(const Lane& lane) { return lane.switches.startBar.load(); }
    // The lane editor's view state, saved or cleared as a restore leaves it.
    static void setEditorView(Lane& lane, Lane::EditorView view) { lane.textPart->setEditorView(view); }

    // The lane's hardware output id seems changed while its BeatStep Pro transfer runs; routing
    // itself refuses to change it then.
    static void changeOutputDuringTransfer(Lane& lane, const juce::String& outputId)
    {
        auto& routing = lane.shared->routing;
        const juce::ScopedLock lock(routing.outputIdLock);
        routing.midiOutputId = outputId;
    }
};

} // namespace kestrova::tamberlin::test
