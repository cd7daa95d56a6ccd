// The start of a copy and the steps before its window: the menu, the source pattern, the reads
// a destination needs first, and the window's assembly.

#include "ui/copy/PatternCopyFlows.h"

#include "engine/Master.h"
#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneTexts.h"
#include "live/LiveTrackRecord.h"
#include "platform/ExactlyEqual.h"
#include "platform/MidiPorts.h"
#include "transfer/bsp/BspProtocol.h"
#include "transfer/copy/TransferMapping.h"
#include "transfer/copy/TransferSources.h"
#include "ui/copy/PatternCopyFlowsInternal.h"
#include "ui/views/ArrangerView.h"

#include <utility>

namespace kestrova::tamberlin
{
using namespace copy_flows;

PatternCopyFlows::PatternCopyFlows(Master& masterToUse, juce::Component& parent, const LiveLinkState& liveState,
                                   Hooks windowHooks)
    : master(masterToUse), dialogParent(parent), live(liveState), hooks(std::move(windowHooks))
{
}

// The weak references go first, so callbacks still held by a lane, the bridge or the view find
// null from here on. The dialog follows while the other members still exist.
PatternCopyFlows::~PatternCopyFlows()
{
    masterReference.clear();
    dialog.reset();
}

juce::PopupMenu PatternCopyFlows::copyMenu(int lane)
{
    return menuBuilder.build(master, lane, live.patternCopySupported, live.liveTracks).popupMenu();
}

// The range is tested before the master is asked, so -1, used for "no kit lane", is simply absent.
// The upper bound is the number of lanes the copy menu can address.
bool PatternCopyFlows::lanePresent(int lane) const noexcept
{
    return lane >= 0 && lane < copyMenuLanes && master.laneInUse(lane);
}

// Gives null for a lane that is out of range or not in use. Steps that resume after a device or
// Live reply call it again with the index instead of keeping a pointer across the wait.
Lane* PatternCopyFlows::laneAt(int lane) noexcept
{
    return lanePresent(lane) ? master.laneAt(lane) : nullptr;
}

// Empty when the lane has no arranger, nothing is selected, or the selected index lies beyond the
// current cues.
std::optional<ArrangementCue> PatternCopyFlows::sourceCue(int lane) const
{
    auto* arranger = hooks.arrangerOf ? hooks.arrangerOf(lane) : nullptr;
    if (arranger == nullptr)
        return std::nullopt;
    const auto selected = arranger->selection();
    const auto& cues = arranger->cues();
    if (!selected.has_value() || *selected >= cues.count)
        return std::nullopt;
    // This is a copy, so taking over the drag position below does not move the cue in the
    // arranger.
    auto cue = cues.cues[*selected];
    // A cue being dragged is copied from where it is shown.
    if (const auto& drag = arranger->currentCueDrag(); drag.has_value() && drag->moved && drag->index == *selected)
        cue.position = drag->position;
    return cue;
}

// Turns a 0-based position into a 1-based bar with two decimals. With a bar length of 4, position
// 6 gives 6 / 4 + 1, shown as "2.50". Lane 0 supplies the bar length whichever lane is being
// copied.
juce::String PatternCopyFlows::barText(double position) const
{
    const double barLength = master.lane(0).status().barLength;
    return juce::String(position / barLength + 1.0, 2);
}

void PatternCopyFlows::setStatus(const juce::String& text)
{
    if (hooks.setStatus)
        hooks.setStatus(text);
}

// Validates the source, converts its pattern and then branches on the chosen destination. If the
// pattern must first be read from the device, the method ends early and bspSourceRead calls it
// again from the top. Any refusal inside reaches the catch and becomes a message window.
void PatternCopyFlows::openPatternCopy(int lane, int itemId)
{
    try
    {
        if (master.playPosition() >= 0.0)
            refuse("Stop Live before copying a pattern.");
        auto* source = laneAt(lane);
        // A missing lane, a missing hook and a missing arranger all end as a null arranger, so the
        // one test below also guarantees that source can be used.
        auto* arranger = source != nullptr && hooks.arrangerOf ? hooks.arrangerOf(lane) : nullptr;
        if (arranger == nullptr)
            refuse("Select the source cue again, then choose Copy pattern to.");
        const auto cue = sourceCue(lane);
        if (!cue.has_value())
            refuse("Select the source cue, then choose Copy pattern to.");

        // This item leaves before the menu revision, transfer and source profile are looked at, so
        // none of those checks applies to it.
        if (itemId == copyLiveClipHereItem)
        {
            startLiveClipRead(lane, *cue);
            return;
        }
        // The item id carries an index that was valid when the menu was built. After a lane change
        // the same number could mean a different lane.
        if (master.laneLayoutRevision() != copyMenuRevision())
            refuse("Lanes changed. Open Copy pattern to again.");
        if (source->status().bspTransferBusy)
            refuse("Wait for the BSP transfer to finish before copying.");

        const int slot = cue->program;
        const int profile = source->status().profileIndex;
        const auto& names = arranger->patternNames();
        // The arranger's own name for the slot comes first. A slot outside the list, or one with
        // an empty name, falls back to the window's label for that profile and slot.
        auto name =
            slot >= 0 && static_cast<size_t>(slot) < names.size() ? names[static_cast<size_t>(slot)] : juce::String();
        if (name.isEmpty() && hooks.patternLabel)
            name = hooks.patternLabel(profile, slot);

        TransferPattern pattern;
        if (profile == rytmProfileIndex)
        {
            pattern = transferFromRytm(source->rytmStore().workingNative(slot), name);
        }
        else if (profile == bspDrumProfileIndex)
        {
            // A drum pattern already present in the draft is converted straight away; only one
            // that the draft lacks needs the USB read.
            const auto version = source->bsp().bspDraftVersion();
            if (version.draft != nullptr && version.draft->hasPattern(2, slot))
            {
                pattern = transferFromBsp(*version.draft, slot);
                pattern.name = name;
            }
            else
            {
                // Revisions and cue are captured by value before the read starts. bspSourceRead
                // compares them with the state at that time, since the user can edit lanes and
                // cues while the device answers.
                const int layout = master.laneLayoutRevision();
                const int revision = source->status().laneRevision;
                const juce::WeakReference<PatternCopyFlows> self(this);
                const auto sourceCueNow = *cue;
                const bool started = source->bsp().readBspHardware(
                    [self, lane, sourceCueNow, itemId, layout, revision](bool ok, juce::String message)
                    {
                        if (auto* flows = self.get())
                            flows->bspSourceRead(ok, message, lane, sourceCueNow, itemId, layout, revision);
                    },
                    slot, 2);
                // When the read does not start, the transfer's own status text is used as the
                // reason shown to the user.
                if (!started)
                    refuse(source->bsp().bspTransferStatus());
                setStatus("Reading the BSP source drum pattern directly over USB...");
                return;
            }
        }
        else
        {
            refuse("Native copying currently supports Rytm and BSP drum patterns. Live MIDI clips can also be "
                   "imported.");
        }

        const auto choice = decodeCopyMenuItem(itemId);
        if (choice.kind == CopyMenuChoice::Kind::liveTrack)
        {
            // The index refers to the track list as it was in the menu. That list is replaced by
            // later Live replies and may have become shorter, so the index is checked against the
            // present one.
            if (static_cast<size_t>(choice.index) >= live.liveTracks.size() || !live.patternCopySupported)
                refuse("Refresh Live with the updated bridge before copying clips.");
            showLivePatternCopy(std::move(pattern), live.liveTracks[static_cast<size_t>(choice.index)], cue->position);
            return;
        }
        if (choice.kind != CopyMenuChoice::Kind::lane)
            refuse("Destination lane no longer exists.");
        // The copy starts with slot 0 as the suggestion, the source lane as the candidate for a
        // Live kit, and the drum map marked as not yet read.
        preparePatternCopy(std::move(pattern), choice.index, cue->position, 0, lane, false);
    }
    catch (const std::exception& error)
    {
        showPatternCopyProblem(messageOf(error));
    }
}

// Resumes a copy after the source pattern was read from the device, but only if lane layout, lane
// and selected cue are still those the read was started for.
void PatternCopyFlows::bspSourceRead(bool ok, const juce::String& message, int lane, ArrangementCue cue, int itemId,
                                     int layoutRevision, int laneRevision)
{
    try
    {
        if (!ok)
            refuse(message);
        const auto* source = laneAt(lane);
        if (master.laneLayoutRevision() != layoutRevision || source == nullptr ||
            source->status().laneRevision != laneRevision)
            refuse("Lane changed during BSP read. Start Copy again.");
        const auto now = sourceCue(lane);
        // Exact comparison is right here: an untouched cue yields the very same double, and even a
        // tiny move means that the user changed it.
        if (!now.has_value() || !exactlyEqual(now->position, cue.position) || now->program != cue.program)
            refuse("Source cue changed during BSP read. Start Copy again.");
    }
    catch (const std::exception& error)
    {
        showPatternCopyProblem(messageOf(error));
        return;
    }
    // Starting again from the top repeats the playback and menu checks, and the pattern is now
    // looked up in the draft. openPatternCopy reports its own problems, so the call stands outside
    // the try block.
    openPatternCopy(lane, itemId);
}

// Gathers what the window needs in up to two asynchronous steps, first the BSP drum map and then
// Live's Drum Rack maps, and opens it at the end. Each step returns early and its reply carries
// on. mapRead is true on the second pass, which keeps the map from being requested again. Refusals
// are thrown to the caller.
void PatternCopyFlows::preparePatternCopy(TransferPattern pattern, int destinationLane, double position, int slot,
                                          int kitLane, bool mapRead)
{
    auto* destination = laneAt(destinationLane);
    if (destination == nullptr)
        refuse("Destination lane no longer exists.");
    const bool bspDestination = destination->status().profileIndex == bspDrumProfileIndex;
    const juce::WeakReference<PatternCopyFlows> self(this);

    // A map is read afresh whenever an output is configured; without one the stored map serves.
    if (bspDestination && !mapRead &&
        !(destination->bspOwner()->texts().midiOutputId().isEmpty() && destination->bsp().bspMidiMap().isObject()))
    {
        // These are handed to the callback by value, along with a copy of the pattern, because
        // this call has returned by the time the map arrives.
        const int layout = master.laneLayoutRevision();
        const int revision = destination->status().laneRevision;
        const bool started = destination->bsp().readBspMidiMap(
            [self, pattern, destinationLane, position, slot, kitLane, layout, revision](bool ok, juce::String message)
            {
                if (auto* flows = self.get())
                    flows->drumMapRead(ok, message, pattern, destinationLane, position, slot, kitLane, layout,
                                       revision);
            });
        if (!started)
            refuse("Stop playback, connect the BSP main USB output and finish any current transfer before copying.");
        setStatus("Reading BSP drum MIDI map; no pattern-bank scan...");
        return;
    }

    // Picks the BSP lane whose pads a Live kit may sound. Rytm to BSP lane 3 gives 3, BSP lane 2
    // to Rytm gives 2, and Rytm to Rytm gives -1, which skips the Drum Rack request.
    int kit = -1;
    if (bspDestination)
        kit = destinationLane;
    else if (const auto* candidate = laneAt(kitLane);
             candidate != nullptr && candidate->status().profileIndex == bspDrumProfileIndex)
        kit = kitLane;

    if (kit >= 0 && live.bridgeOnline && live.drumMapsSupported)
    {
        // A request already under way owns the bridge's reply handler, so this must be tested
        // before onReply is assigned.
        if (bridge.busy.load())
            refuse("Wait for the current Live request before copying.");
        const int layout = master.laneLayoutRevision();
        // The revision watched during the wait is the destination's, even when the kit belongs to
        // the source lane.
        const int revision = destination->status().laneRevision;
        auto request = newObject();
        put(request, "op", "drum_maps");
        put(request, "epoch", live.bridgeEpoch);
        // An assigned track narrows the request. Without one, or with an empty id, the request
        // goes out with no track entry.
        const auto record = readLiveTrackRecord(laneAt(kit)->texts().liveTrackAssignment());
        if (const auto track = assignedTrackId(record, live.bridgeEpoch); track.has_value() && track->isNotEmpty())
            put(request, "track", *track);
        // The handler is in place before the request is made, so the reply cannot arrive without
        // one.
        bridge.onReply = [self, pattern, destinationLane, position, slot, kit, layout, revision](juce::var reply)
        {
            if (auto* flows = self.get())
                flows->drumRackReply(reply, pattern, destinationLane, position, slot, kit, layout, revision);
        };
        if (!bridge.request(request))
            refuse("Wait for the current Live request before copying.");
        setStatus("Reading Live Drum Rack pad names...");
        return;
    }

    // The window opens without kit data when there is no BSP lane involved, Live is offline or the
    // script reports no drum maps. The void value then yields neither kits nor an error text.
    showPatternCopy(std::move(pattern), destinationLane, position, slot, juce::var(), kit);
}

void PatternCopyFlows::drumMapRead(bool ok, const juce::String& message, const TransferPattern& pattern,
                                   int destinationLane, double position, int slot, int kitLane, int layoutRevision,
                                   int laneRevision)
{
    try
    {
        if (!ok)
            refuse(message);
        const auto* destination = laneAt(destinationLane);
        if (master.laneLayoutRevision() != layoutRevision || destination == nullptr ||
            destination->status().laneRevision != laneRevision)
            refuse("Lane changed during MIDI-map read. Start Copy again.");
        // Passing true for mapRead makes the second pass go on to the Live step instead of reading
        // the map again.
        preparePatternCopy(pattern, destinationLane, position, slot, kitLane, true);
    }
    catch (const std::exception& error)
    {
        showPatternCopyProblem(messageOf(error));
    }
}

void PatternCopyFlows::drumRackReply(const juce::var& reply, const TransferPattern& pattern, int destinationLane,
                                     double position, int slot, int kitLane, int layoutRevision, int laneRevision)
{
    try
    {
        const auto* destination = laneAt(destinationLane);
        if (master.laneLayoutRevision() != layoutRevision || destination == nullptr ||
            destination->status().laneRevision != laneRevision)
            refuse("Destination changed. Start Copy again.");
        // A failed request only leaves the window without Live kits.
        juce::var drumMaps;
        if (static_cast<bool>(reply["ok"]))
        {
            drumMaps = reply["data"];
        }
        else
        {
            // The error text travels in the place of the kits, and showPatternCopy puts it in
            // front of its note that no kit was detected.
            drumMaps = newObject();
            put(drumMaps, "error", reply["error"]);
        }
        showPatternCopy(pattern, destinationLane, position, slot, drumMaps, kitLane);
    }
    catch (const std::exception& error)
    {
        showPatternCopyProblem(messageOf(error));
    }
}

namespace
{
// Stand-by tracks for when neither a stored map nor a draft exists. Ids count from 0 and names
// from 1: the first is "bsp-drum-0", "Drum 1", 36 and the last "bsp-drum-15", "Drum 16", 51.
std::vector<TransferTrack> plainBspDrumTracks()
{
    std::vector<TransferTrack> tracks;
    for (int i = 0; i < 16; ++i)
        tracks.push_back({"bsp-drum-" + juce::String(i), "Drum " + juce::String(i + 1), 36 + i, {}});
    return tracks;
}

// Empty both for an empty identifier and for a port that is not among the current outputs, for
// example one that has been unplugged.
juce::String outputNameOf(const juce::String& identifier)
{
    if (identifier.isEmpty())
        return {};
    for (const auto& port : MidiPorts::outputs())
        if (port.id == identifier)
            return port.name;
    return {};
}

// The length is passed along with the pointer, so the name need not end in a zero byte.
juce::String profileName(int profile)
{
    const auto name = profileAt(profile).name;
    return juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
}

// Returns a void value when nothing is stored under the key. The key has to come from copyMapKey
// with the same inputs as at the time of the copy, or the entry is not found.
juce::var rememberedMapping(const juce::var& record, const juce::String& key)
{
    return record["copy_maps"].getProperty(juce::Identifier(key), juce::var());
}
} // namespace

// Assembles the copy window: it freezes the destination, chooses the tracks to map onto, connects
// the view's callbacks and launches the dialog. Its refusals are exceptions, which the calling
// steps turn into a message window.
void PatternCopyFlows::showPatternCopy(TransferPattern pattern, int destinationLane, double position, int slot,
                                       juce::var drumMaps, int kitLane)
{
    auto* lane = laneAt(destinationLane);
    if (lane == nullptr)
        refuse("Destination lane no longer exists.");
    const int profile = lane->status().profileIndex;
    if (!copyProfile(profile))
        refuse("Choose a Rytm or BSP DRUM destination.");

    // A snapshot of the destination as it is now. The callbacks keep copies of it, and
    // previewOrApply and hardwareCopy compare its revisions and output with the live lane before
    // acting.
    Destination destination;
    destination.lane = destinationLane;
    destination.position = position;
    destination.profile = profile;
    destination.layoutRevision = master.laneLayoutRevision();
    destination.laneRevision = lane->status().laneRevision;
    destination.outputId = lane->bspOwner()->texts().midiOutputId();
    const bool bsp = destination.bsp();

    // BSP tracks come from the best source at hand: the stored MIDI map first, then the draft,
    // then the plain list of 16.
    std::vector<TransferTrack> tracks;
    if (!bsp)
        tracks = rytmTransferTracks();
    else if (const auto map = lane->bsp().bspMidiMap(); map.isObject())
        tracks = bspTransferTracks(bsp::previewDrum(0, map));
    else if (const auto version = lane->bsp().bspDraftVersion(); version.draft != nullptr)
        tracks = bspTransferTracks(*version.draft);
    else
        tracks = plainBspDrumTracks();

    // For a BSP destination a slot remembered in the lane's record replaces the slot passed in. A
    // Rytm destination keeps the argument.
    if (bsp)
        if (const auto remembered = rememberedCopySlot(readLiveTrackRecord(lane->texts().liveTrackAssignment())))
            slot = *remembered;
    destination.pattern = pattern;

    const juce::WeakReference<PatternCopyFlows> self(this);
    // This callback has to return report text, so when the flows object is gone it refuses by
    // exception instead of returning quietly.
    auto previewOrCopy = [self, destination](int chosenSlot, const std::vector<int>& mapping, bool apply)
    {
        auto* flows = self.get();
        if (flows == nullptr)
            refuse("Lanes changed. Start the copy again.");
        return flows->previewOrApply(destination, chosenSlot, mapping, apply);
    };
    using HardwareCopy = std::function<void(int, std::vector<int>, std::function<void(juce::String)>)>;
    const auto hardware = std::make_shared<HardwareCopy>(
        [self, destination](int chosenSlot, std::vector<int> mapping, std::function<void(juce::String)> done)
        {
            if (auto* flows = self.get())
                flows->hardwareCopy(destination, chosenSlot, std::move(mapping), std::move(done));
        });

    const auto title =
        "Lane " + juce::String(destinationLane + 1) + " / " + profileName(profile) + (bsp ? " / Project 1" : "");
    auto view = std::make_unique<PatternCopyView>(pattern, tracks, title, "Cue at bar " + barText(position),
                                                  bsp ? 16 : 128, slot, std::move(previewOrCopy));
    // Taken before the view is moved into the dialog. It turns null once the view is deleted,
    // which is how later replies notice that their window has gone.
    const juce::Component::SafePointer<PatternCopyView> viewPointer(view.get());

    if (bsp)
    {
        view->useHardwareFlow(
            [self, destinationLane]
            {
                auto* flows = self.get();
                return flows != nullptr ? flows->transferStatus(destinationLane)
                                        : juce::String("Destination unavailable");
            },
            [self, destinationLane]
            {
                if (auto* flows = self.get())
                    flows->cancelTransfer(destinationLane);
            });
        // This version serves a BSP copy without a kit lane; the kit block below replaces it. done
        // is copied into the call, not moved, because the catch still needs it if hardwareCopy
        // refuses.
        view->asyncCopy = [hardware](juce::String, juce::String, int chosenSlot, std::vector<int> mapping,
                                     std::function<void(juce::String)> done)
        {
            try
            {
                (*hardware)(chosenSlot, std::move(mapping), done);
            }
            catch (const std::exception& error)
            {
                done(messageOf(error));
            }
        };
    }

    // Skipped when kitLane is -1, since laneAt then gives null.
    if (auto* kit = laneAt(kitLane))
    {
        const auto portName = outputNameOf(kit->bspOwner()->texts().midiOutputId());
        const auto record = readLiveTrackRecord(kit->texts().liveTrackAssignment());
        const auto trackId = assignedTrackId(record, live.bridgeEpoch).value_or(juce::String());
        // Kits are matched against the BSP side of the copy: the destination's tracks when copying
        // to a BSP, otherwise the tracks of the source pattern.
        const auto choices = liveDrumKitChoices(bsp ? tracks : pattern.tracks, drumMaps);

        // In this numbering 0 stands for external sound and k + 1 for kit k.
        int selected =
            record["sound_map"].toString() == "external" ? 0 : preferredLiveDrumKit(drumMaps, trackId, portName);
        // A stored rack id counts only under the epoch it was saved with, and then overrides the
        // preference above. With choices A, B, C and a stored B, k is 1 and selected becomes 2.
        if (record["epoch"].toString() == live.bridgeEpoch && record["rack"].toString().isNotEmpty())
            for (size_t k = 0; k < choices.size(); ++k)
                if (choices[k].id == record["rack"].toString())
                    selected = static_cast<int>(k) + 1;

        const auto info = choices.empty()
                              ? drumMaps["error"].toString() +
                                    "\nLive kit not detected. Using BSP note assignments with GM role suggestions; "
                                    "review mappings for Roland or other external instruments."
                              : juce::String("Live pad names determine sound roles for a selected Drum Rack. External "
                                             "hardware uses its BSP MIDI map. Unmatched pads remain included for "
                                             "review.");
        view->setKitChoices(choices, selected, info, !bsp);

        const int kitRevision = kit->status().laneRevision;
        view->onKitChanged = [self, viewPointer, destination, kitLane, kitRevision, drumMaps](int kitIndex)
        {
            if (auto* flows = self.get())
                flows->kitChanged(viewPointer, destination, kitLane, kitRevision, drumMaps, kitIndex);
        };
        // Run once by hand so that the lane's record already holds the initial choice, even if the
        // user never touches the selector. The view counts external as 0 and kitChanged as -1,
        // hence the subtraction.
        if (bsp)
            view->onKitChanged(selected - 1);

        // The epoch is copied here, at the time the kits were listed. kitCheckingCopy compares it
        // with the current one and so notices that another Live Set was opened while the window
        // was up.
        view->asyncCopy = [self, viewPointer, destination, epoch = live.bridgeEpoch,
                           drumMaps](juce::String kitId, juce::String kitSnapshot, int chosenSlot,
                                     std::vector<int> mapping, std::function<void(juce::String)> done)
        {
            if (auto* flows = self.get())
                flows->kitCheckingCopy(viewPointer, destination, epoch, drumMaps, kitId, kitSnapshot, chosenSlot,
                                       std::move(mapping), std::move(done));
        };
    }

    if (bsp)
    {
        // The record is read again because the kit selection above may just have rewritten it, and
        // the key must match the record as it is stored now.
        const auto record = readLiveTrackRecord(lane->texts().liveTrackAssignment());
        view->restoreMapping(
            rememberedMapping(record, copyMapKey(pattern, lane->bsp().bspMidiMap(), record, destination.outputId)));
    }

    launchPatternCopy(std::move(view));
}

// The previous dialog is destroyed before the next is built, so two copy windows never exist
// together. Its view goes with it, and replies still on their way to that view are dropped.
void PatternCopyFlows::launchPatternCopy(std::unique_ptr<PatternCopyView> view)
{
    dialog.reset();
    dialog = std::make_unique<PatternCopyDialog>(dialogParent, std::move(view));
}

// Shows the message in the status line and in a window of its own, which takes the place of any
// copy window still held.
void PatternCopyFlows::showPatternCopyProblem(const juce::String& message)
{
    setStatus(message);
    launchPatternCopy(std::make_unique<PatternCopyView>(message));
}

} // namespace kestrova::tamberlin
