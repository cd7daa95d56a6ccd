#pragma once

// The master window's link to the Live control-surface script: the track list (op "tracks") and
// Live's transport (op "transport"), each over a LiveBridge of its own, and what the window knows
// of Live from the last track list (LiveLinkState).
//
// The link is waiting before the first reply, online while the last "tracks" reply was ok (the
// window's timer asks again every two seconds through poll) and offline once a reply was not ok
// (no polling until requestTracks is called again). An ok reply also brings the saved track
// assignments of the lanes up to date: a lane assigned in the reply's Live Set epoch to a listed
// track takes that track's current name, and the host is told once for each lane that changed.
//
// Live's track list is outside input. Of the reply's "tracks" the link keeps, in order, the
// objects whose "id" is a usable text (a scalar that is not empty as text), the first of each id,
// at most maxKeptTracks of them. A saved name is replaced only by the name of the one track
// listed with the assignment's id, and only by a usable name: a text that is not blank, not
// longer than maxTrackNameLength characters and holds no broken characters. Ids listed more than
// once rename nothing.
//
// Message thread only: the bridges deliver their replies there; the destructor clears their
// callbacks first, so no reply reaches a link being destroyed.

#include "live/LiveBridge.h"
#include "ui/copy/MasterWindowState.h"
#include "ui/views/CuePropertiesStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace kestrova::tamberlin
{
class Master;

class LiveLink
{
public:
    // What the window does for the link. Each may be empty.
    struct Hooks
    {
        std::function<void(const juce::String&)> showStatus; // the window's status line
        std::function<void()> syncOverview;                  // Overview::sync
        std::function<bool()> hostPlays;                     // whether the host plays now
    };

    // The high-resolution millisecond counter the re-poll is timed by.
    using Clock = std::function<double()>;

    // The status texts and tooltips of the link.
    static const juce::String readingTracksText;
    static const juce::String tracksRefreshedText;
    static const juce::String trackNamesOnlyText;
    static const juce::String tracksUnavailableText;
    static const juce::String startingText;
    static const juce::String stoppingText;
    static const juce::String playTooltip;
    static const juce::String stopTooltip;
    static const juce::String enableBridgeTooltip;

    // How long the link waits between track lists while online.
    static constexpr double pollIntervalMs = 2000.0;
    // Bounds on what is kept of Live's track list.
    static constexpr int maxKeptTracks = 4096;
    static constexpr int maxTrackNameLength = 120;

    // Makes the two bridges (each reads the bridge file), gives them the timing when one is
    // given (tests shorten the waits), binds their replies and sends the first "tracks" request:
    // at once on the message thread, else as soon as the message thread runs (a host may build
    // the plug-in's window on another thread before it hands the plug-in its message thread).
    // The clock defaults to juce::Time::getMillisecondCounterHiRes. Any thread.
    LiveLink(Master& master, Hooks hooks, std::optional<LiveBridge::Timing> timing = std::nullopt, Clock clock = {});
    ~LiveLink();

    LiveLink(const LiveLink&) = delete;
    LiveLink& operator=(const LiveLink&) = delete;

    const LiveLinkState& state() const noexcept { return live; }
    // A Stop waits here while a transport request is in flight.
    bool pendingStop() const noexcept { return stopWaiting; }
    const LiveBridge& tracksBridge() const noexcept { return *tracks; }
    const LiveBridge& transportBridge() const noexcept { return *transport; }

    // Sends {"op": "tracks"}; when the bridge takes it, shows readingTracksText. A request still
    // in flight makes it do nothing.
    void requestTracks();

    // Play (false) or Stop (true) in Live, only while online with transport support. While a
    // transport request is in flight a Stop waits for its reply and a Play is dropped.
    void sendTransport(bool stop);

    // Enables the two buttons and sets their tooltips for the link's state, and shows on the
    // play button (without notification) whether the host plays. The link remembers the buttons
    // and refreshes them itself after its own requests and replies, with the hostPlays hook.
    void updateTransportButtons(LiveTransportButton& play, LiveTransportButton& stop, bool hostPlays);

    // The window timer's re-poll: requestTracks while online, the track bridge idle and more than
    // pollIntervalMs passed since the last track list.
    void poll();

private:
    void tracksReplied(const juce::var& reply);
    void transportReplied(const juce::var& reply);
    void readTrackList(const juce::var& data);
    void refreshAssignedNames();
    void refreshButtons();
    void showStatus(const juce::String& text);

    Master& master;
    Hooks hooks;
    Clock clock;
    LiveLinkState live;
    bool stopWaiting = false;
    std::set<juce::String> ambiguousIds; // ids the last track list held more than once
    juce::Component::SafePointer<LiveTransportButton> playButton;
    juce::Component::SafePointer<LiveTransportButton> stopButton;
    std::unique_ptr<LiveBridge> tracks;
    std::unique_ptr<LiveBridge> transport;

    JUCE_DECLARE_WEAK_REFERENCEABLE(LiveLink)
};

} // namespace kestrova::tamberlin
