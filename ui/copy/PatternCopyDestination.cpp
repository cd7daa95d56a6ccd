// The copy window's functions for a Rytm or BeatStep Pro DRUM destination: the preview and the
// local apply, the verified device copy, its status and cancel, the sound destination choice and
// the Drum Rack check before a copy that a Live kit sounds.

#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LanePatterns.h"
#include "engine/lane/LaneTexts.h"
#include "live/LiveTrackRecord.h"
#include "transfer/bsp/BspProtocol.h"
#include "transfer/copy/TransferDestinations.h"
#include "ui/copy/PatternCopyFlows.h"
#include "ui/copy/PatternCopyFlowsInternal.h"

#include <utility>

namespace kestrova::tamberlin
{
using namespace copy_flows;

namespace
{
// The destination state a Rytm preview was computed against: the slot's working dump as
// hexadecimal text, then the arrangement text.
juce::String rytmState(const std::vector<uint8_t>& dump, const juce::String& arrangement)
{
    // Joining both texts lets one string comparison in previewOrApply notice a change in either
    // the slot's bytes or the lane's cues. With a group size of 1 the bytes are separated by
    // spaces, so 0x0a and 0xff give "0a ff".
    return juce::String::toHexString(dump.data(), static_cast<int>(dump.size()), 1) + arrangement;
}

// Counts the cues that name a slot by parsing the arrangement text it is given. previewOrApply
// passes the text it took before applying, so a cue that the copy itself adds is not counted.
int cuesOfSlot(const juce::String& arrangement, int slot)
{
    const auto parsed = std::make_unique<ParsedArrangement>(parseArrangement(arrangement.toStdString()));
    int count = 0;
    for (size_t i = 0; i < parsed->arrangement.count; ++i)
        if (parsed->arrangement.cues[i].program == slot)
            ++count;
    return count;
}

// Late replies ask this before touching a view. A deleted view arrives here as null, while a
// closed dialog is only hidden and its view can still report itself visible, so the window is
// tested too. A view outside a dialog counts by its own visibility.
bool shownInItsWindow(const PatternCopyView* view)
{
    if (view == nullptr || !view->isVisible())
        return false;
    const auto* window = view->findParentComponentOfClass<juce::DialogWindow>();
    return window == nullptr || window->isVisible();
}
} // namespace

// Preview and apply share the same path, so an apply repeats each check and the whole conversion
// instead of reusing the preview's result. A refusal leaves by exception, before the lane is
// changed.
juce::String PatternCopyFlows::previewOrApply(const Destination& destination, int slot, const std::vector<int>& mapping,
                                              bool apply)
{
    auto* lane = laneAt(destination.lane);
    // The layout revision was captured when the window was assembled. A lane index is only
    // meaningful under that layout, so a mismatch stops the copy even if some lane still answers
    // to the index.
    if (master.laneLayoutRevision() != destination.layoutRevision || lane == nullptr)
        refuse("Lanes changed. Start the copy again.");
    if (lane->status().laneRevision != destination.laneRevision || lane->status().profileIndex != destination.profile ||
        (destination.bsp() && lane->bspOwner()->texts().midiOutputId() != destination.outputId))
        refuse("Destination changed. Start the copy again.");
    // A negative play position means stopped; zero or more means playing.
    const auto& discovery = lane->patternDiscovery().state();
    if (master.playPosition() >= 0.0 || lane->status().bspTransferBusy || lane->status().rytmTransferBusy ||
        discovery.active || discovery.awaitingReply)
        refuse("Stop playback and finish the destination transfer before copying.");

    // The resulting arrangement is dropped: this is a trial run of the insertion, made before the
    // pattern is converted or the lane is changed.
    const ArrangementCue cue{destination.position, slot};
    (void)lane->arrangement().arrangementWithCopiedCue(cue);

    const auto arrangement = lane->arrangement().arrangementText();
    juce::String text;
    juce::String state;
    if (!destination.bsp())
    {
        // One encoded dump serves twice: as part of the state compared with the preview, and as
        // the base handed to applyRytmCopy, so both refer to the same contents of the slot.
        const auto base = lane->rytmStore().workingNative(slot);
        const auto baseDump = base.encode(-1);
        state = rytmState(baseDump, arrangement);
        const auto result = transferToRytm(destination.pattern, base, mapping);
        text = result.report.text();
        if (apply)
        {
            // The mapping was reviewed against the previewed slot and cues. If either has changed
            // since, for example through an edit to the working pattern, the apply is turned away
            // until a new preview has been made.
            if (*destination.previewedState != state)
                refuse("Destination changed since preview. Review the mapping again.");
            (void)lane->patterns().applyRytmCopy(cue, baseDump, result.pattern);
        }
    }
    else
    {
        // A BSP destination gets only the report from this method. Its writes go through
        // hardwareCopy, and its state text stays empty because no apply ever compares it.
        if (apply)
            refuse("Use Copy to BSP to write and verify this pattern.");
        text = transferToBsp(destination.pattern, bsp::previewDrum(slot, lane->bsp().bspMidiMap()), slot, mapping)
                   .report.text();
    }

    if (const int existing = cuesOfSlot(arrangement, slot); existing > 0)
        text << "\n" << existing << " existing cues already reference this destination slot.";

    // Destination is copied into each callback, but previewedState is a pointer, so the preview's
    // copy and the apply's copy see the same string. An apply leaves it alone, and a repeated
    // apply is still compared with the last preview.
    if (!apply)
        *destination.previewedState = state;
    else
    {
        setStatus("Pattern copied to lane " + juce::String(destination.lane + 1) + "; cue at bar " +
                  barText(destination.position) + ". Local draft; send to hardware separately.");
        if (hooks.syncOverview)
            hooks.syncOverview();
    }

    return text + "\n" +
           (destination.bsp() ? "Copy to BSP replaces this saved Project 1 drum slot with automatic backup and "
                                "verification, then adds its cue."
                              : "Use Write Rytm to send with backup and verification.");
}

// An empty string passed to done means success; any other text is the reason for failure. Refusals
// made before the transfer starts are thrown instead, so callers need a catch that passes the
// message to done.
void PatternCopyFlows::hardwareCopy(const Destination& destination, int slot, std::vector<int> mapping,
                                    std::function<void(juce::String)> done)
{
    if (!destination.bsp())
    {
        (void)previewOrApply(destination, slot, mapping, true);
        // The Rytm branch is a local apply that has finished by now, so done is called before this
        // method returns. The BSP branch calls it later, from the completion.
        done({});
        return;
    }

    // The window may have been open for a long time and a kit check may have run in between, so
    // the destination is compared with its captured revisions again just before the device is
    // written.
    auto* lane = laneAt(destination.lane);
    if (master.laneLayoutRevision() != destination.layoutRevision || lane == nullptr)
        refuse("Lanes changed. Start Copy again.");
    const auto output = lane->bspOwner()->texts().midiOutputId();
    if (lane->status().laneRevision != destination.laneRevision || output != destination.outputId ||
        master.playPosition() >= 0.0)
        refuse("Destination changed or playback started. Stop and review Copy again.");
    const ArrangementCue cue{destination.position, slot};
    (void)lane->arrangement().arrangementWithCopiedCue(cue);

    // The map is read once and used for both the key and the transfer, so the mapping is filed
    // under the same drum map that the copy uses.
    const auto drumMap = lane->bsp().bspMidiMap();
    const auto key =
        copyMapKey(destination.pattern, drumMap, readLiveTrackRecord(lane->texts().liveTrackAssignment()), output);
    const juce::WeakReference<PatternCopyFlows> self(this);
    // The completion can arrive after this object is gone. It then ends silently, without calling
    // done.
    auto completion = [self, done](bool ok, juce::String message)
    {
        auto* flows = self.get();
        if (flows == nullptr)
            return;
        if (!ok)
        {
            done(message + " No cue was added.");
            return;
        }
        // The overview is synchronised before done runs, so the new cue is already shown when the
        // view learns that the copy succeeded.
        if (flows->hooks.syncOverview)
            flows->hooks.syncOverview();
        flows->setStatus("BSP pattern stored and verified; cue added at the source bar.");
        done({});
    };
    if (!lane->bsp().copyBspHardware(cue, destination.pattern, std::move(mapping), drumMap, key, std::move(completion)))
        refuse("BSP is unavailable or busy. Stop playback and check its main USB connection.");
}

// Being const, this cannot use laneAt, so it tests lanePresent itself before asking the master for
// the lane.
juce::String PatternCopyFlows::transferStatus(int destinationLane) const
{
    if (!lanePresent(destinationLane))
        return "Destination unavailable";
    return master.lane(destinationLane).bsp().bspTransferStatus();
}

void PatternCopyFlows::cancelTransfer(int destinationLane)
{
    if (auto* lane = laneAt(destinationLane))
        lane->bsp().cancelBspTransfer();
}

// Stores the chosen sound source in the kit lane's Live track record, then offers the mapping
// remembered for that choice. If the lane has gone or its revision has moved on, the choice is
// dropped without a message.
void PatternCopyFlows::kitChanged(juce::Component::SafePointer<PatternCopyView> view, const Destination& destination,
                                  int kitLane, int kitLaneRevision, const juce::var& drumMaps, int kitIndex)
{
    auto* kit = laneAt(kitLane);
    if (kit == nullptr || kit->status().laneRevision != kitLaneRevision)
        return;
    auto record = readLiveTrackRecord(kit->texts().liveTrackAssignment());
    const auto* kits = drumMaps["kits"].getArray();
    // The index counts kits from 0 and a negative one means external sound: -1 selects the
    // external map, 2 the third kit. An index past the end leaves the record's choice as it was.
    if (kitIndex < 0)
        chooseExternalSoundMap(record);
    else if (kits != nullptr && kitIndex < kits->size())
        chooseDrumRack(record, live.bridgeEpoch, (*kits)[kitIndex]);
    // The record must be stored here because hardwareCopy reads it back from the lane to build its
    // key. Otherwise a finished copy would be filed under the previous choice.
    kit->commands().setLiveTrackAssignment(liveTrackRecordText(record));

    if (destination.bsp() && view != nullptr)
    {
        // For a BSP destination the kit lane is the destination lane itself, so its map and output
        // belong in the key. The record is the one just changed, which lets the mapping follow the
        // kit.
        const auto key =
            copyMapKey(destination.pattern, kit->bsp().bspMidiMap(), record, kit->bspOwner()->texts().midiOutputId());
        view->restoreMapping(record["copy_maps"].getProperty(juce::Identifier(key), juce::var()));
    }
}

// Asks Live for the kit again before a copy, because the pads may have been reassigned since the
// window opened. The copy itself continues in verificationReply when the answer arrives.
void PatternCopyFlows::kitCheckingCopy(juce::Component::SafePointer<PatternCopyView> view,
                                       const Destination& destination, const juce::String& epoch,
                                       const juce::var& drumMaps, const juce::String& kitId,
                                       const juce::String& kitSnapshot, int slot, std::vector<int> mapping,
                                       std::function<void(juce::String)> done)
{
    if (!shownInItsWindow(view.getComponent()))
        return;
    // No kit id means that no Live kit was chosen, so there is nothing to verify and the copy
    // starts at once.
    if (kitId.isEmpty())
    {
        try
        {
            hardwareCopy(destination, slot, std::move(mapping), done);
        }
        catch (const std::exception& error)
        {
            done(messageOf(error));
        }
        return;
    }
    // The bridge has a single onReply handler. Leaving while it is busy keeps the handler of the
    // pending request from being overwritten below.
    if (bridge.busy.load())
    {
        done("Wait for Live kit detection to finish.");
        return;
    }
    if (live.bridgeEpoch != epoch)
    {
        done("Live Set changed. Close this window and start Copy again.");
        return;
    }

    auto request = newObject();
    put(request, "op", "drum_maps");
    put(request, "epoch", epoch);
    if (const auto* kits = drumMaps["kits"].getArray())
    {
        // The request is narrowed to the track that holds the chosen kit. If the id is not in the
        // list the track stays void and is left out of the request.
        juce::var track;
        for (const auto& kit : *kits)
            if (kit["id"].toString() == kitId)
                track = kit["track"];
        if (!track.isVoid())
            put(request, "track", track);
    }

    const juce::WeakReference<PatternCopyFlows> self(this);
    bridge.onReply = [self, view, destination, kitId, kitSnapshot, slot, mapping, done](juce::var reply)
    {
        if (auto* flows = self.get())
            flows->verificationReply(reply, view, destination, kitId, kitSnapshot, slot, mapping, done);
    };
    if (!bridge.request(request))
        done("Wait for Live kit detection to finish.");
}

// Nothing has been sent to the device when this runs, so each early exit leaves both pattern and
// arrangement untouched. A window closed in the meantime gets no done call at all.
void PatternCopyFlows::verificationReply(const juce::var& reply, juce::Component::SafePointer<PatternCopyView> view,
                                         const Destination& destination, const juce::String& kitId,
                                         const juce::String& kitSnapshot, int slot, const std::vector<int>& mapping,
                                         const std::function<void(juce::String)>& done)
{
    if (!shownInItsWindow(view.getComponent()))
        return;
    if (view->cancelled())
    {
        done("Copy cancelled before sending. No cue was added.");
        return;
    }
    try
    {
        if (!static_cast<bool>(reply["ok"]))
        {
            done(reply["error"].toString());
            return;
        }
        // Both the id and the snapshot must match. The same id with another snapshot means that
        // the rack is still there but its pads differ from those the mapping was made for.
        bool same = false;
        if (const auto* kits = reply["data"]["kits"].getArray())
            for (const auto& kit : *kits)
                same = same || (kit["id"].toString() == kitId && kit["snapshot"].toString() == kitSnapshot);
        if (!same)
        {
            done("The Live kit or pad assignments changed. Close this window and open Copy again to refresh the "
                 "mapping.");
            return;
        }
        hardwareCopy(destination, slot, mapping, done);
    }
    catch (const std::exception& error)
    {
        done(messageOf(error));
    }
}

} // namespace kestrova::tamberlin
