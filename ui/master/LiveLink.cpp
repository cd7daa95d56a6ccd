/*
 * Keeps a picture of Live's tracks and abilities and sends play and stop, using one bridge for
 * track requests and another for transport so that each has its own busy state. A tracks reply
 * refills live, which sendTransport, poll and the buttons then consult; it also brings the track
 * names saved in the lanes up to date. A stop pressed while a transport request is under way is
 * remembered and sent when that request's reply arrives. Both reply handlers must be in place
 * before the first request, which the constructor starts.
 */
#include "ui/master/LiveLink.h"

#include "engine/Master.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneCount.h"
#include "engine/lane/LaneTexts.h"
#include "ui/master/LiveTrackAssignment.h"

namespace kestrova::tamberlin
{
namespace
{

// The var shares ownership of the object, so a caller can add fields through getDynamicObject()
// after this returns.
juce::var command(const juce::String& op)
{
    auto request = juce::var(new juce::DynamicObject());
    request.getDynamicObject()->setProperty("op", op);
    return request;
}

// A missing property converts to 0, so a bridge that does not mention a feature counts as not
// supporting it.
bool supported(const juce::var& flag)
{
    return static_cast<int>(flag) == 1;
}

// The text of a track's id when it can name the track: a scalar that is not empty as text.
std::optional<juce::String> usableId(const juce::var& track)
{
    if (!track.isObject())
        return std::nullopt;
    const auto id = track["id"];
    // Numbers pass as well as strings: id 7 becomes "7", the same text form refreshAssignedNames
    // compares with.
    if (id.isVoid() || id.isUndefined() || id.isObject() || id.isArray() || id.isBinaryData() || id.isMethod())
        return std::nullopt;
    auto text = id.toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A name a saved assignment may take: a text that is not blank, not too long and without
// broken characters (lone surrogates, anything outside Unicode).
bool usableName(const juce::var& name)
{
    if (!name.isString())
        return false;
    const auto text = name.toString();
    // Trimming serves only the blank test; the length limit applies to the text with its outer
    // spaces.
    if (text.trim().isEmpty() || text.length() > LiveLink::maxTrackNameLength)
        return false;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            return false;
    }
    return true;
}

} // namespace

const juce::String LiveLink::readingTracksText = "Reading Live track names and input routing...";
const juce::String LiveLink::tracksRefreshedText = "Live tracks refreshed. Assign a destination in each header. Input "
                                                   "checks do not verify audio or alter MIDI routing.";
// Shown when the bridge answers successfully but does not report track_routing as supported.
const juce::String LiveLink::trackNamesOnlyText =
    "Track names available. Install the updated bridge and restart Live for input checks.";
const juce::String LiveLink::tracksUnavailableText =
    "Live track link unavailable - enable QuillmarchBridge, then Refresh Live. Saved assignments are unverified.";
const juce::String LiveLink::startingText = "Starting Ableton...";
const juce::String LiveLink::stoppingText = "Stopping Ableton...";
const juce::String LiveLink::playTooltip = "Start Ableton from its insert marker.";
const juce::String LiveLink::stopTooltip = "Stop Ableton playback.";
const juce::String LiveLink::enableBridgeTooltip = "Enable the updated Live bridge; see Help > Play and Stop Ableton.";

// On the message thread the first request goes out during construction, so the showStatus hook may
// run before the constructor returns.
LiveLink::LiveLink(Master& owner, Hooks windowHooks, std::optional<LiveBridge::Timing> timing, Clock millisecondClock)
    : master(owner), hooks(std::move(windowHooks)), clock(std::move(millisecondClock)),
      tracks(std::make_unique<LiveBridge>()), transport(std::make_unique<LiveBridge>())
{
    if (!clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    if (timing)
    {
        tracks->setTiming(*timing);
        transport->setTiming(*timing);
    }
    // These capture a plain this pointer, which is why the destructor clears them.
    tracks->onReply = [this](juce::var reply) { tracksReplied(reply); };
    transport->onReply = [this](juce::var reply) { transportReplied(reply); };
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        requestTracks();
        return;
    }
    // On another thread the first request is posted to the message thread. The weak reference
    // turns it into nothing if the link is destroyed before the message runs.
    juce::WeakReference<LiveLink> self(this);
    juce::MessageManager::callAsync(
        [self]
        {
            if (auto* link = self.get())
                link->requestTracks();
        });
}

// Detaches the handlers before the members are destroyed, so that neither bridge calls into a link
// that is going away.
LiveLink::~LiveLink()
{
    tracks->onReply = nullptr;
    transport->onReply = nullptr;
}

// The reading text appears only if the bridge accepted the request; otherwise the current status
// stays.
void LiveLink::requestTracks()
{
    if (tracks->request(command("tracks")))
        showStatus(readingTracksText);
}

void LiveLink::sendTransport(bool stop)
{
    if (!live.bridgeOnline || !live.transportSupported)
        return;

    // While a request is under way, a play is dropped but a stop is kept for transportReplied. It
    // is a single flag, so several presses lead to one waiting stop.
    if (transport->busy.load())
    {
        if (stop)
        {
            stopWaiting = true;
            showStatus(stoppingText);
        }
        return;
    }

    auto request = command("transport");
    auto* fields = request.getDynamicObject();
    fields->setProperty("action", stop ? "stop" : "play");
    // The epoch comes from the last successful tracks reply and goes with the command.
    fields->setProperty("epoch", live.bridgeEpoch);
    // A wall-clock deadline 1.5 seconds ahead: a request built at 10000 carries 11500. The link's
    // own clock would not do, as its default counter has no meaning as a time of day.
    fields->setProperty("expires", juce::Time::currentTimeMillis() + 1500);
    if (transport->request(request))
        showStatus(stop ? stoppingText : startingText);
    // Run after the request, so that Play reflects the bridge's new busy state at once.
    refreshButtons();
}

// Keeps the addresses of both buttons for refreshButtons, so they must stay alive as long as the
// link may refresh them.
void LiveLink::updateTransportButtons(LiveTransportButton& play, LiveTransportButton& stop, bool hostPlays)
{
    playButton = &play;
    stopButton = &stop;

    const auto enabled = live.bridgeOnline && live.transportSupported;
    // Play is disabled during a request, but Stop stays available because sendTransport can hold a
    // stop until the reply.
    play.setEnabled(enabled && !transport->busy.load());
    stop.setEnabled(enabled);
    play.setTooltip(enabled ? playTooltip : enableBridgeTooltip);
    stop.setTooltip(enabled ? stopTooltip : enableBridgeTooltip);
    // Shows the host's state without notification, so that the update is not taken for a click.
    play.setToggleState(hostPlays, juce::dontSendNotification);
}

// The interval counts from the last reply, not from the last request. While the bridge is offline
// nothing is polled, and a new requestTracks call is needed to reconnect.
void LiveLink::poll()
{
    if (live.bridgeOnline && !tracks->busy.load() && clock() - live.lastTracksMs > pollIntervalMs)
        requestTracks();
}

void LiveLink::tracksReplied(const juce::var& reply)
{
    // Both are emptied before the result is known, so a failed reply leaves no old tracks. The
    // epoch and host track keep their earlier values in that case.
    live.liveTracks.clear();
    ambiguousIds.clear();
    const auto ok = static_cast<bool>(reply["ok"]);

    // Logs a change of state or the first reply, not each poll. It must come before the two fields
    // it compares are overwritten below.
    if (ok != live.bridgeOnline || live.lastTracksMs == 0.0)
        master.logSupportActivity("Live bridge", ok ? "connected" : "unavailable");

    live.bridgeOnline = ok;
    live.lastTracksMs = clock();

    const auto data = reply["data"];
    // Needs ok as well as the flag, so a failed reply withdraws transport; the buttons are
    // refreshed straight after.
    live.transportSupported = ok && supported(data["transport"]);
    refreshButtons();

    if (ok)
    {
        live.patternCopySupported = supported(data["pattern_copy"]);
        live.drumMapsSupported = supported(data["drum_maps"]);
        live.bridgeEpoch = data["epoch"].toString();
        live.trackRouting = supported(data["track_routing"]);
        live.hostTrack = data["host_track"].toString();
        readTrackList(data["tracks"]);
        // Depends on the epoch, the track list and the ambiguous ids having been filled from this
        // same reply.
        refreshAssignedNames();
        showStatus(live.trackRouting ? tracksRefreshedText : trackNamesOnlyText);
    }
    else
    {
        showStatus(tracksUnavailableText);
    }

    if (hooks.syncOverview)
        hooks.syncOverview();
}

// Anything but an array leaves the list empty.
void LiveLink::readTrackList(const juce::var& list)
{
    const auto* elements = list.getArray();
    if (elements == nullptr)
        return;

    std::set<juce::String> seen;
    for (const auto& track : *elements)
    {
        const auto id = usableId(track);
        if (!id)
            continue;
        // A repeated id cannot identify one track. For ids 7, 8, 7 the list keeps the first 7 and
        // the 8, and 7 becomes ambiguous, so no saved name is updated from it.
        if (!seen.insert(*id).second)
        {
            ambiguousIds.insert(*id);
            continue;
        }
        // Only the storing stops at the limit; the scan goes on, so a duplicate further down is
        // still noticed.
        if (static_cast<int>(live.liveTracks.size()) < maxKeptTracks)
            live.liveTracks.push_back(track);
    }
}

// Follows tracks renamed in Live: a saved assignment keeps its id and takes the new name.
void LiveLink::refreshAssignedNames()
{
    if (live.bridgeEpoch.isEmpty())
        return;

    for (int index = 0; index < laneCount; ++index)
    {
        if (!master.laneInUse(index))
            continue;
        auto& lane = master.lane(index);
        const auto assignment = LiveTrackAssignment::parse(lane.texts().liveTrackAssignment());
        // An id is matched only within the epoch it was saved under; in another epoch the same id
        // could stand for a different track.
        if (!assignment || assignment->epoch != live.bridgeEpoch || assignment->id.isEmpty() ||
            ambiguousIds.count(assignment->id) != 0)
            continue;

        for (const auto& track : live.liveTracks)
        {
            if (track["id"].toString() != assignment->id)
                continue;
            const auto name = track["name"];
            // Writes only a usable name that differs, so a regular poll with unchanged names does
            // not touch the lanes.
            if (usableName(name) && name.toString() != assignment->name)
                lane.commands().setLiveTrackAssignment(assignment->textWithName(name.toString()));
            break;
        }
    }
}

void LiveLink::transportReplied(const juce::var& reply)
{
    const auto ok = static_cast<bool>(reply["ok"]);
    master.logSupportActivity("Live bridge transport", ok ? "completed" : "failed");
    // A failure shows the bridge's own error text; a stop sent below may then replace it with the
    // stopping text.
    if (!ok)
        showStatus(reply["error"].toString());

    if (stopWaiting)
    {
        // Cleared before sending, because sendTransport sets the flag again if the bridge is still
        // busy. It also repeats the online check, so a waiting stop is dropped if the link was
        // lost meanwhile.
        stopWaiting = false;
        sendTransport(true);
    }
    refreshButtons();
}

void LiveLink::refreshButtons()
{
    // Until updateTransportButtons has been called once there are no buttons to refresh.
    if (playButton == nullptr || stopButton == nullptr)
        return;
    // Without the hook, a play position of 0 or more counts as playing.
    const auto plays = hooks.hostPlays ? hooks.hostPlays() : master.playPosition() >= 0.0;
    updateTransportButtons(*playButton, *stopButton, plays);
}

void LiveLink::showStatus(const juce::String& text)
{
    if (hooks.showStatus)
        hooks.showStatus(text);
}

} // namespace kestrova::tamberlin
