// The master window's Live link against the Live script simulator on 127.0.0.1, through the real
// bridge threads: what the track list sets and logs, the offline state and its buttons, the
// re-poll by a clock the test moves, Play and Stop with a Stop that waits for a Play in flight,
// the saved names of assigned lanes, and track lists that no Live would send.

#include "ui/master/LiveLink.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneTexts.h"

#include "engine/PluginProcessor.h"
#include "live/LiveTrackRecord.h"
#include "tests/live/LiveBridgeRig.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/RepaintCount.h"
#include "ui/master/LiveTrackAssignment.h"
#include "ui/views/CuePropertiesStrip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace kestrova::tamberlin::test::live_link_test
{
namespace
{
using Answer = LiveScriptSimulator::Answer;

// Used for each link of these tests. It keeps the cases without a reply short, as they have to
// wait for the whole time-out.
const LiveBridge::Timing shortTiming{.replyTimeoutMs = 300.0, .waitSliceMs = 10};

// Goes through the same textFor that writes real assignments, so the tests can compare a lane's
// saved text as a whole string.
juce::String assigned(const juce::String& epoch, const juce::String& id, const juce::String& name)
{
    auto track = object();
    track.getDynamicObject()->setProperty("id", id);
    track.getDynamicObject()->setProperty("name", name);
    return LiveTrackAssignment::textFor(epoch, track);
}

// The bytes of an ok "tracks" reply of set-7f3a whose "tracks" is the given JSON text.
Answer tracksReply(std::string tracksJson)
{
    // The reply is written as raw text because several cases need what a JSON object could not
    // hold, such as a repeated id next to entries that are not objects, or half a surrogate pair.
    // The request's own id is put in, so the bridge can match the reply to its request.
    return Answer{}.replacedBy(
        [tracksJson](const juce::String& id)
        {
            return "{\"id\": \"" + id.toStdString() +
                   "\", \"ok\": true, \"data\": {\"epoch\": \"set-7f3a\", \"host_track\": \"track-3\", "
                   "\"transport\": 1, \"pattern_copy\": 1, \"drum_maps\": 1, \"track_routing\": 1, \"tracks\": " +
                   tracksJson + "}}";
        });
}

// An answer whose data gets the property.
Answer withData(const char* key, juce::var value)
{
    // Starts from the simulator's normal reply, so only the one property differs. The key is
    // captured as a pointer and read when the request arrives, so callers must pass a string that
    // lives that long, such as a literal.
    return Answer{}.edited([key, value](juce::var& reply)
                           { reply["data"].getDynamicObject()->setProperty(key, value); });
}

class LiveLinkThreads : public LiveBridgeRig
{
protected:
    void SetUp() override
    {
        LiveBridgeRig::SetUp();
        rig = std::make_unique<PluginRig>();
        rig->plugin->addListener(&host);
    }

    // The link goes first, because it refers to the master and its hooks refer to this fixture.
    // The listener is taken off while the plugin still exists, and the null check covers a SetUp
    // that failed before the plugin was made.
    void TearDown() override
    {
        link.reset();
        if (rig != nullptr)
            rig->plugin->removeListener(&host);
        rig.reset();
        LiveBridgeRig::TearDown();
    }

    // The link with the simulator listening (or, offline, nothing on the bridge file's port),
    // after its first track list.
    void build(bool online = true, LiveSet set = LiveSet::example())
    {
        // Offline, the bridge file is still valid but names a port where nobody listens. The
        // request therefore runs into its time-out, which counts as the first reply.
        if (online)
            startSimulator(set);
        else
            LiveScriptSimulator::writeBridgeFile(bridgeFile, token, LiveScriptSimulator::pickFreePort());
        // The constructor itself sends the first track request, so whatever that reply should
        // find, such as lanes with saved assignments, has to exist before this line.
        link = std::make_unique<LiveLink>(*rig->master,
                                          LiveLink::Hooks{[this](const juce::String& text) { statuses.add(text); },
                                                          [this] { ++syncs; }, [this] { return hostPlays; }},
                                          shortTiming, [this] { return clock.now(); });
        ASSERT_TRUE(pumpUntil([&] { return syncs == 1; })) << "the first track list";
        // The link remembers the buttons from this call. Later replies update them on their own,
        // which is why the tests read the buttons after refreshed() without calling this again.
        link->updateTransportButtons(play, stop, hostPlays);
    }

    // Asks for the track list and waits for the reply.
    void refreshed()
    {
        // The count is read before the request goes out, so only a later reply can end the wait. A
        // failed or timed-out request counts too, so callers check the online state themselves.
        const auto before = syncs;
        link->requestTracks();
        ASSERT_TRUE(pumpUntil([&] { return syncs > before; })) << "no track list";
    }

    // Waits until the transport bridge has delivered its reply.
    void transportAnswered()
    {
        ASSERT_TRUE(pumpUntil([&] { return !link->transportBridge().busy.load(); })) << "no transport reply";
    }

    // The requests of an op the script heard.
    std::vector<juce::var> heardOps(const juce::String& op) const
    {
        // Keeps the order in which the script received the requests, so back() is the latest and
        // an index taken before a step stays valid after it.
        std::vector<juce::var> found;
        for (const auto& heard : simulator->heard())
            if (heard.request["op"].toString() == op)
                found.push_back(heard.request);
        return found;
    }

    // The codes of the activity log's events of a category, oldest first.
    juce::StringArray events(const juce::String& category) const
    {
        juce::StringArray codes;
        for (const auto& event : rig->master->supportActivity().events())
            if (event.category == category)
                codes.add(event.code);
        return codes;
    }

    // Ids are compared as texts, so a track sent with the number 7 is listed as "7".
    juce::StringArray trackIds() const
    {
        juce::StringArray ids;
        for (const auto& track : link->state().liveTracks)
            ids.add(track["id"].toString());
        return ids;
    }

    Lane& lane(int index) { return rig->master->lane(index); }

    std::unique_ptr<PluginRig> rig;
    HostNotifications host;
    // Starts above zero, so a lastTracksMs greater than zero proves that a reply has set it.
    ManualClock clock{5000.0};
    // Declared before the buttons, so plain member destruction would remove those while the link
    // still knew them. TearDown resets the link before that can happen.
    std::unique_ptr<LiveLink> link;
    LiveTransportButton play{true};
    LiveTransportButton stop{false};
    juce::StringArray statuses;
    int syncs = 0;
    bool hostPlays = false;
};

} // namespace

// The first list must fill the whole state and log one event. The second comes 100 ms later by the
// test's clock, so its time stamp differs while the connection itself has not changed.
TEST_F(LiveLinkThreads, ATrackListSetsTheStateAndLogsTheConnectionOnce)
{
    build();
    const auto& state = link->state();

    ASSERT_EQ(heardOps("tracks").size(), 1u) << "the first request goes out at construction";
    EXPECT_EQ(heardOps("tracks")[0].getDynamicObject()->getProperties().size(), 3) << "op, token and id only";
    // Exactly these two, in this order: the first when the request goes out, the second when its
    // reply has been read.
    EXPECT_EQ(statuses, juce::StringArray(LiveLink::readingTracksText, LiveLink::tracksRefreshedText));
    EXPECT_TRUE(state.bridgeOnline);
    EXPECT_TRUE(state.transportSupported);
    EXPECT_TRUE(state.patternCopySupported);
    EXPECT_TRUE(state.drumMapsSupported);
    EXPECT_TRUE(state.trackRouting);
    EXPECT_EQ(state.bridgeEpoch, "set-7f3a");
    EXPECT_EQ(state.hostTrack, "track-3");
    EXPECT_EQ(trackIds(), juce::StringArray({"track-1", "track-2", "track-3"}));
    EXPECT_EQ(state.liveTracks[1]["name"].toString(), "Rytm cues");
    EXPECT_EQ(static_cast<int>(state.liveTracks[0]["monitoring"]), 0) << "the whole track objects are kept";
    EXPECT_EQ(state.lastTracksMs, clock.peek());
    EXPECT_EQ(events("Live bridge"), juce::StringArray({"connected"}));

    clock.advance(100.0);
    refreshed();
    EXPECT_EQ(trackIds().size(), 3) << "the list is replaced, not added to";
    EXPECT_EQ(state.lastTracksMs, clock.peek());
    EXPECT_EQ(events("Live bridge"), juce::StringArray({"connected"})) << "still online: no second event";
}

// Each case changes one property of an otherwise normal reply. The text "1" still counts as one,
// while 0, 2, a null value and the text "yes" do not.
TEST_F(LiveLinkThreads, TheScriptsAbilitiesCountOnlyAsTheNumberOne)
{
    build();
    const struct
    {
        const char* key;
        juce::var value;
        // A pointer to the member lets one loop check four different flags of the same state.
        bool LiveLinkState::*flag;
        bool set;
    } cases[] = {
        {"transport", 0, &LiveLinkState::transportSupported, false},
        {"transport", 2, &LiveLinkState::transportSupported, false},
        {"transport", "1", &LiveLinkState::transportSupported, true},
        {"transport", juce::var(), &LiveLinkState::transportSupported, false},
        {"pattern_copy", 0, &LiveLinkState::patternCopySupported, false},
        {"pattern_copy", 1, &LiveLinkState::patternCopySupported, true},
        {"drum_maps", 0, &LiveLinkState::drumMapsSupported, false},
        {"drum_maps", "yes", &LiveLinkState::drumMapsSupported, false},
        {"track_routing", 0, &LiveLinkState::trackRouting, false},
        {"track_routing", 1, &LiveLinkState::trackRouting, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key + (" = " + c.value.toString().toStdString()));
        // The plan covers one request only. The next refresh gets the simulator's normal answer
        // again unless it is planned too, so no case carries over into the next.
        simulator->planNextRequest({withData(c.key, c.value)});
        refreshed();
        EXPECT_EQ(link->state().*c.flag, c.set);
        if (juce::String(c.key) == "track_routing")
        {
            // Routing is the one ability whose lack shows in the status line: the list still
            // arrives, but the text says that only the names are available.
            EXPECT_EQ(statuses[statuses.size() - 1],
                      c.set ? LiveLink::tracksRefreshedText : LiveLink::trackNamesOnlyText);
        }
    }

    // Without transport the buttons stay disabled, although the link is online.
    simulator->planNextRequest({withData("transport", 0)});
    refreshed();
    // The reply itself was fine, so the link counts as online. The buttons need both, an online
    // link and a script that can handle transport.
    EXPECT_TRUE(link->state().bridgeOnline);
    EXPECT_FALSE(play.isEnabled());
    EXPECT_FALSE(stop.isEnabled());
    EXPECT_EQ(play.getTooltip(), LiveLink::enableBridgeTooltip);
}

// The same link is taken from offline to online. The simulator is started later on the same bridge
// file, so the next request must find the new port without the link being rebuilt.
TEST_F(LiveLinkThreads, AnUnreachableScriptLeavesTheLinkOfflineWithTheButtonsDisabled)
{
    build(false);
    const auto& state = link->state();

    EXPECT_FALSE(state.bridgeOnline);
    EXPECT_FALSE(state.transportSupported);
    EXPECT_TRUE(state.liveTracks.empty());
    EXPECT_GT(state.lastTracksMs, 0.0) << "the time-out is a reply";
    EXPECT_EQ(statuses, juce::StringArray(LiveLink::readingTracksText, LiveLink::tracksUnavailableText));
    EXPECT_EQ(events("Live bridge"), juce::StringArray({"unavailable"})) << "the first reply is always logged";
    for (auto* button : {static_cast<juce::Button*>(&play), static_cast<juce::Button*>(&stop)})
    {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->getTooltip(), LiveLink::enableBridgeTooltip);
    }

    // Neither button sends anything while offline.
    link->sendTransport(false);
    link->sendTransport(true);
    // An idle bridge and no waiting Stop mean that both presses were dropped, not kept to be sent
    // once the script is back.
    EXPECT_FALSE(link->transportBridge().busy.load());
    EXPECT_FALSE(link->pendingStop());

    // Once the script listens, Refresh Live brings the link back.
    simulator = std::make_unique<LiveScriptSimulator>(bridgeFile);
    refreshed();
    EXPECT_TRUE(state.bridgeOnline);
    // An event is logged when the connection changes, so one failure and one recovery give two
    // entries.
    EXPECT_EQ(events("Live bridge"), juce::StringArray({"unavailable", "connected"}));
    EXPECT_TRUE(play.isEnabled());
    EXPECT_TRUE(stop.isEnabled());
    EXPECT_EQ(play.getTooltip(), LiveLink::playTooltip);
    EXPECT_EQ(stop.getTooltip(), LiveLink::stopTooltip);
}

TEST_F(LiveLinkThreads, ASilentScriptKeepsWhatTheLastGoodListSaidButTheTracks)
{
    build();

    simulator->planNextRequest({}); // silence: the bridge's time-out answers
    refreshed();
    const auto& state = link->state();
    // A lost reply clears what would be wrong to act on: the online flag, transport and the
    // tracks. The epoch, the host track and the other three abilities keep the values of the last
    // good list.
    EXPECT_FALSE(state.bridgeOnline);
    EXPECT_FALSE(state.transportSupported);
    EXPECT_TRUE(state.liveTracks.empty());
    EXPECT_EQ(state.bridgeEpoch, "set-7f3a");
    EXPECT_EQ(state.hostTrack, "track-3");
    EXPECT_TRUE(state.trackRouting);
    EXPECT_TRUE(state.patternCopySupported);
    EXPECT_TRUE(state.drumMapsSupported);
    EXPECT_EQ(statuses[statuses.size() - 1], LiveLink::tracksUnavailableText);
    EXPECT_EQ(events("Live bridge"), juce::StringArray({"connected", "unavailable"}));
    EXPECT_FALSE(play.isEnabled());
}

TEST_F(LiveLinkThreads, PollsEveryTwoSecondsOnlyWhileOnline)
{
    build();
    const auto first = link->state().lastTracksMs;

    // Exactly the interval is not enough, as the comparison is strict. One millisecond more, as in
    // the next step, starts the request.
    clock.set(first + LiveLink::pollIntervalMs);
    link->poll();
    EXPECT_FALSE(link->tracksBridge().busy.load()) << "not before more than two seconds";

    clock.set(first + LiveLink::pollIntervalMs + 1.0);
    link->poll();
    EXPECT_TRUE(link->tracksBridge().busy.load());
    EXPECT_EQ(statuses[statuses.size() - 1], LiveLink::readingTracksText);
    link->poll(); // in flight: nothing more
    ASSERT_TRUE(pumpUntil([&] { return syncs == 2; }));
    EXPECT_EQ(heardOps("tracks").size(), 2u);
    EXPECT_EQ(link->state().lastTracksMs, first + LiveLink::pollIntervalMs + 1.0);

    // A reply that is not ok ends the polling until the user asks again.
    simulator->planNextRequest(
        {Answer{}.edited([](juce::var& reply) { reply.getDynamicObject()->setProperty("ok", false); })});
    clock.advance(LiveLink::pollIntervalMs + 1.0);
    link->poll();
    // A reply with ok set to false is still a reply, so the sync hook runs for the third time
    // while the link goes offline.
    ASSERT_TRUE(pumpUntil([&] { return syncs == 3; }));
    EXPECT_FALSE(link->state().bridgeOnline);
    clock.advance(60000.0);
    link->poll();
    EXPECT_FALSE(link->tracksBridge().busy.load());
    // Gives a wrongly started request time to reach the script before the requests are counted.
    // The three expected ones are the first list, the poll and the refused poll.
    pumpFor(30);
    EXPECT_EQ(heardOps("tracks").size(), 3u);
}

// Sends one Play and one Stop that succeed, then a Play that the script refuses because its epoch
// is out of date.
TEST_F(LiveLinkThreads, PlayAndStopReachLiveWithTheEpochAndAnExpiry)
{
    build();
    const struct
    {
        bool stop;
        const char* action;
        const juce::String& status;
        bool playing;
    } cases[] = {{false, "play", LiveLink::startingText, true}, {true, "stop", LiveLink::stoppingText, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.action);
        // The reply is held back by 100 ms so that the checks right after sendTransport still find
        // the bridge busy. With an immediate answer Play might already be enabled again.
        simulator->planNextRequest({Answer{}.after(100)});
        const auto before = juce::Time::currentTimeMillis();
        link->sendTransport(c.stop);
        const auto after = juce::Time::currentTimeMillis();
        EXPECT_EQ(statuses[statuses.size() - 1], c.status);
        // Stop stays enabled during a request because it can be put in line behind a Play, which
        // the next test shows. Play cannot wait, so its button is disabled.
        EXPECT_FALSE(play.isEnabled()) << "Play waits for the transport bridge";
        EXPECT_TRUE(stop.isEnabled());
        transportAnswered();

        const auto request = heardOps("transport").back();
        EXPECT_EQ(request["action"].toString(), c.action);
        EXPECT_EQ(request["epoch"].toString(), "set-7f3a");
        const auto expires = static_cast<juce::int64>(request["expires"]);
        // The expiry is the moment of sending plus 1500 ms, and that moment lies somewhere between
        // the two clock readings. With readings of 10000 and 10002, any value from 11500 to 11502
        // passes.
        EXPECT_GE(expires, before + 1500);
        EXPECT_LE(expires, after + 1500);
        EXPECT_EQ(simulator->liveSet().playing, c.playing);
        EXPECT_TRUE(play.isEnabled());
    }
    // The log keeps one of the same events within five seconds.
    EXPECT_EQ(events("Live bridge transport"), juce::StringArray("completed"));

    // Live's refusal is shown as Live words it.
    auto set = simulator->liveSet();
    // Only the simulator changes its epoch. The link has not asked for tracks since, so it still
    // sends "set-7f3a" and the script turns the request down.
    set.epoch = "set-other";
    simulator->setLiveSet(set);
    link->sendTransport(false);
    transportAnswered();
    EXPECT_EQ(statuses[statuses.size() - 1], "The Live Set changed. Refresh Live tracks and try again.");
    EXPECT_EQ(events("Live bridge transport"), juce::StringArray("completed", "failed"));
    EXPECT_FALSE(simulator->liveSet().playing);
}

// One Stop can wait behind a request in flight. Both cases press Play twice and Stop twice, and
// the script must hear one Play and then one Stop, whether or not the Play succeeded.
TEST_F(LiveLinkThreads, AStopPressedDuringAPlayGoesOutAfterItsReplyAndASecondPlayIsDropped)
{
    build();
    const struct
    {
        const char* what;
        Answer playAnswer;
    } cases[] = {
        {"the play succeeds", Answer{}.after(150)},
        {"the play fails", Answer{}.after(150).edited(
                               [](juce::var& reply)
                               {
                                   reply.getDynamicObject()->setProperty("ok", false);
                                   reply.getDynamicObject()->setProperty("error", "Live is busy.");
                               })},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The simulator keeps its requests across the cases, so the second case counts from here:
        // its Play is at this index and its Stop at the next one.
        const auto transportsBefore = heardOps("transport").size();
        simulator->planNextRequest({c.playAnswer});
        link->sendTransport(false);
        ASSERT_TRUE(link->transportBridge().busy.load());

        link->sendTransport(false);
        EXPECT_EQ(statuses[statuses.size() - 1], LiveLink::startingText) << "a second Play does nothing";
        EXPECT_FALSE(link->pendingStop());

        link->sendTransport(true);
        EXPECT_TRUE(link->pendingStop());
        EXPECT_EQ(statuses[statuses.size() - 1], LiveLink::stoppingText);
        // A second Stop while one is waiting must not add another request; the exact count below
        // would show a third.
        link->sendTransport(true);

        // The play's reply sends the waiting Stop, once.
        ASSERT_TRUE(pumpUntil([&] { return heardOps("transport").size() == transportsBefore + 2; }));
        EXPECT_FALSE(link->pendingStop());
        transportAnswered();
        // Gives a surplus request the time to arrive before the final count is taken.
        pumpFor(30);
        const auto sent = heardOps("transport");
        ASSERT_EQ(sent.size(), transportsBefore + 2);
        EXPECT_EQ(sent[transportsBefore]["action"].toString(), "play");
        EXPECT_EQ(sent[transportsBefore + 1]["action"].toString(), "stop");
        EXPECT_FALSE(simulator->liveSet().playing);
    }
}

TEST_F(LiveLinkThreads, TheButtonsShowWhetherTheHostPlaysAndRepaintNothingUnchanged)
{
    build();
    // The counters are attached after build(), so the repaints of the first button update are not
    // included.
    RepaintCount playRepaints(play);
    RepaintCount stopRepaints(stop);

    link->updateTransportButtons(play, stop, true);
    EXPECT_TRUE(play.getToggleState());
    EXPECT_FALSE(stop.getToggleState());
    EXPECT_GT(playRepaints.take(), 0);

    link->updateTransportButtons(play, stop, true);
    EXPECT_EQ(playRepaints.take(), 0);
    // This is the first reading of the Stop button's counter, so zero covers both calls above,
    // including the one that switched Play on.
    EXPECT_EQ(stopRepaints.take(), 0);

    // The link's own replies refresh the buttons with the host's state as the window reports it.
    hostPlays = false;
    // The last direct call said that the host plays, while the hook now says that it does not.
    // Play switching off therefore shows that the link asks the hook on each reply instead of
    // reusing the earlier argument.
    refreshed();
    EXPECT_FALSE(play.getToggleState());
}

// Five lanes cover the cases of one list: three with an old name, one of another epoch and one
// that already has the right name. Only the first three may change, each with one notice to the
// host.
TEST_F(LiveLinkThreads, ARenamedTrackRenamesItsLanesOfTheSameEpochAndTellsTheHostOncePerLane)
{
    // build() is not used here, because its link would read the first list before the lanes had
    // their assignments.
    startSimulator();
    for (int k = 0; k < 5; ++k)
        rig->master->addSingleLane(rytm);
    ASSERT_TRUE(rig->master->laneInUse(4));

    // Lane 1 keeps keys of the pattern-copy flow; lane 4 is of another Live Set; lane 5 already
    // has the name.
    auto withCopyKeys = readLiveTrackRecord(assigned("set-7f3a", "track-1", "Beats"));
    // Adds keys beyond the id and the name. The renaming has to replace the name alone and keep
    // the rest of the record, which the comparison of the whole text checks later.
    rememberCopyMapping(withCopyKeys, "key", {0, -1}, 2);
    lane(0).commands().setLiveTrackAssignment(liveTrackRecordText(withCopyKeys));
    lane(1).commands().setLiveTrackAssignment(assigned("set-7f3a", "track-1", "Old drums"));
    lane(2).commands().setLiveTrackAssignment(assigned("set-7f3a", "track-2", "Old cues"));
    lane(3).commands().setLiveTrackAssignment(assigned("set-0001", "track-1", "Beats"));
    lane(4).commands().setLiveTrackAssignment(assigned("set-7f3a", "track-3", "Quillmarch"));
    const auto otherSet = lane(3).texts().liveTrackAssignment();
    const auto unchanged = lane(4).texts().liveTrackAssignment();
    // Set to zero after the assignments above, so that only notices caused by the link are
    // counted.
    host.stateChanges = 0;

    // The status and host hooks are left empty, so the link also has to work without them.
    link = std::make_unique<LiveLink>(*rig->master, LiveLink::Hooks{{}, [this] { ++syncs; }, {}}, shortTiming,
                                      [this] { return clock.now(); });
    ASSERT_TRUE(pumpUntil([&] { return syncs == 1; }));

    auto expectedFirst = withCopyKeys;
    expectedFirst.getDynamicObject()->setProperty("name", "Drums");
    EXPECT_EQ(lane(0).texts().liveTrackAssignment(), liveTrackRecordText(expectedFirst));
    EXPECT_EQ(lane(1).texts().liveTrackAssignment(), assigned("set-7f3a", "track-1", "Drums"));
    EXPECT_EQ(lane(2).texts().liveTrackAssignment(), assigned("set-7f3a", "track-2", "Rytm cues"));
    EXPECT_EQ(lane(3).texts().liveTrackAssignment(), otherSet);
    EXPECT_EQ(lane(4).texts().liveTrackAssignment(), unchanged);
    EXPECT_EQ(host.stateChanges, 3);

    // The next list with the same names changes nothing; a rename in Live is taken at once.
    refreshed();
    EXPECT_EQ(host.stateChanges, 3);
    auto set = simulator->liveSet();
    // Index 1 is "track-2", which only the third lane is assigned to, so the rename adds one
    // notice: three become four.
    set.tracks[1].name = "Verse cues";
    simulator->setLiveSet(set);
    refreshed();
    EXPECT_EQ(LiveTrackAssignment::parse(lane(2).texts().liveTrackAssignment())->name, "Verse cues");
    EXPECT_EQ(host.stateChanges, 4);

    // A lane no longer in use is left alone.
    rig->master->removeSingleLane(2);
    // The lane's text can still be read after the removal, so the test can tell that the new name
    // did not get in.
    ASSERT_FALSE(rig->master->laneInUse(2));
    const auto removed = lane(2).texts().liveTrackAssignment();
    set.tracks[1].name = "Chorus cues";
    simulator->setLiveSet(set);
    refreshed();
    EXPECT_EQ(lane(2).texts().liveTrackAssignment(), removed);
}

// For each odd list this checks what the state keeps, what the two lanes are called afterwards and
// how often the host is told. The same list is then sent again, followed by a good one, to show
// that nothing lingers.
TEST_F(LiveLinkThreads, OddTrackListsLeaveTheLinkUsableAndTheSavedAssignmentsIntact)
{
    startSimulator();
    rig->master->addSingleLane(rytm);
    rig->master->addSingleLane(rytm);
    // The assignment holds the id as the text "7", while the lists below send it as a number. The
    // two must still match, or "Sieben" would never reach the lane.
    const auto numbered = assigned("set-7f3a", "7", "Seven");
    const auto named = assigned("set-7f3a", "track-1", "Drums");

    const std::string longName(200, 'n');
    // Makes 4500 tracks with ids 0 to 4499, of which only the first has a name. Without spaces
    // this comes to about 53,000 bytes, which still fits one reply, unlike the 61,000-character
    // name in the last case. Id 7 is among them without a name, so its lane stays "Seven".
    std::string thousands = "[{\"id\": 0, \"name\": \"Zero\"}";
    for (int k = 1; k < 4500; ++k)
        thousands += ",{\"id\":" + std::to_string(k) + "}";
    thousands += "]";

    // Keeping a track and taking its name are separate decisions. An id sent twice is listed once,
    // yet neither of its names is taken, so lane two stays "Drums" and not "A" or "B". Names that
    // are blank, not text, too long or broken are passed over as well, while their tracks stay in
    // the list.
    const struct
    {
        const char* what;
        Answer answer;
        // A list can be useless and the link still online: an object instead of an array only
        // gives no tracks. Offline is expected where the reply as a whole cannot be read, for bad
        // bytes or for its size.
        bool online;
        juce::StringArray firstIds; // the first of the kept ids
        int kept;
        juce::String laneOne; // the saved name of each lane afterwards
        juce::String laneTwo;
    } cases[] = {
        {"thousands of tracks", tracksReply(thousands), true, {"0", "1"}, LiveLink::maxKeptTracks, "Seven", "Drums"},
        {"a repeated id",
         tracksReply(R"([{"id": "track-1", "name": "A"}, {"id": 7, "name": "Sieben"},
                                          {"id": "track-1", "name": "B"}])"),
         true,
         {"track-1", "7"},
         2,
         "Sieben",
         "Drums"},
        {"empty and blank names",
         tracksReply(R"([{"id": 7, "name": ""}, {"id": "track-1", "name": " \t "}])"),
         true,
         {"7", "track-1"},
         2,
         "Seven",
         "Drums"},
        {"names that are no texts",
         tracksReply(R"([{"id": 7, "name": 8}, {"id": "track-1", "name": null}])"),
         true,
         {"7", "track-1"},
         2,
         "Seven",
         "Drums"},
        {"a very long name",
         tracksReply("[{\"id\": 7, \"name\": \"" + longName + "\"}]"),
         true,
         {"7"},
         1,
         "Seven",
         "Drums"},
        {"the longest name taken",
         tracksReply("[{\"id\": 7, \"name\": \"" + std::string(LiveLink::maxTrackNameLength, 'x') + "\"}]"),
         true,
         {"7"},
         1,
         juce::String::repeatedString("x", LiveLink::maxTrackNameLength),
         "Drums"},
        {"a broken character",
         tracksReply(R"([{"id": 7, "name": "Se\ud800ven"}, {"id": "track-1", "name": "D"}])"),
         true,
         {"7", "track-1"},
         2,
         "Seven",
         "D"},
        {"tracks without a usable id",
         tracksReply(R"([5, "track-1", {"name": "x"}, {"id": null}, {"id": ""}, {"id": {"a": 1}}, {"id": [7]},
                        {"id": "track-1", "name": "Drums"}])"),
         true,
         {"track-1"},
         1,
         "Seven",
         "Drums"},
        {"no track array", tracksReply(R"({"id": 7, "name": "Sieben"})"), true, {}, 0, "Seven", "Drums"},
        {"invalid UTF-8",
         Answer{}.replacedBy(
             [](const juce::String& id)
             {
                 // The byte 0xFF never occurs in valid UTF-8. One such byte in a name makes the
                 // whole reply unusable, so the link goes offline instead of skipping that track.
                 return "{\"id\": \"" + id.toStdString() +
                        "\", \"ok\": true, \"data\": {\"epoch\": \"set-7f3a\", \"tracks\": "
                        "[{\"id\": 7, \"name\": \"S\xff\"}]}}";
             }),
         false,
         {},
         0,
         "Seven",
         "Drums"},
        {"more than a datagram",
         tracksReply("[{\"id\": 7, \"name\": \"" + std::string(61000, 'n') + "\"}]"),
         false,
         {},
         0,
         "Seven",
         "Drums"},
    };

    link = std::make_unique<LiveLink>(*rig->master, LiveLink::Hooks{{}, [this] { ++syncs; }, {}}, shortTiming,
                                      [this] { return clock.now(); });
    ASSERT_TRUE(pumpUntil([&] { return syncs == 1; }));

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both assignments are written anew for each case, because a name taken in the case
        // before, such as "Sieben", would otherwise still be there.
        lane(0).commands().setLiveTrackAssignment(numbered);
        lane(1).commands().setLiveTrackAssignment(named);
        host.stateChanges = 0;

        simulator->planNextRequest({c.answer});
        refreshed();
        EXPECT_EQ(link->state().bridgeOnline, c.online);
        EXPECT_EQ(static_cast<int>(link->state().liveTracks.size()), c.kept);
        const auto ids = trackIds();
        // A StringArray gives an empty string for an index past its end, so a list that is too
        // short fails this comparison instead of reading outside the array.
        for (int k = 0; k < c.firstIds.size(); ++k)
            EXPECT_EQ(ids[k], c.firstIds[k]);

        const auto first = LiveTrackAssignment::parse(lane(0).texts().liveTrackAssignment());
        const auto second = LiveTrackAssignment::parse(lane(1).texts().liveTrackAssignment());
        // Both results are optional, so the test has to stop here if an assignment can no longer
        // be read.
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->name, c.laneOne);
        EXPECT_EQ(second->name, c.laneTwo);
        EXPECT_EQ(first->id, "7");
        EXPECT_EQ(second->id, "track-1");
        // One notice for each lane whose name changed: the list with the broken character leaves
        // "Seven" and turns "Drums" into "D", which makes 0 + 1 = 1.
        EXPECT_EQ(host.stateChanges, (c.laneOne != "Seven" ? 1 : 0) + (c.laneTwo != "Drums" ? 1 : 0));

        // The same list again changes nothing more: no name flips back and forth.
        simulator->planNextRequest({c.answer});
        // The plan was used up by the first request, so the same answer had to be planned again.
        // The count is not reset in between, so a single extra notice would fail the next line.
        refreshed();
        EXPECT_EQ(host.stateChanges, (c.laneOne != "Seven" ? 1 : 0) + (c.laneTwo != "Drums" ? 1 : 0));

        // The link stays usable: a good list after the odd one reads as always.
        refreshed();
        EXPECT_TRUE(link->state().bridgeOnline);
        EXPECT_EQ(trackIds(), juce::StringArray({"track-1", "track-2", "track-3"}));
    }
}

// A reply goes through two steps: the bridge stores it, then the message loop delivers it. This
// test destroys the link exactly between the two, when a delivery that still reached it would use
// freed memory.
TEST_F(LiveLinkThreads, ALinkDestroyedWithRepliesWaitingHearsNothing)
{
    build();
    // The first list of build() has already been counted, so the test waits for a change from
    // these values, not for a fixed number.
    const auto tracksStored = link->tracksBridge().repliesStored();
    const auto transportStored = link->transportBridge().repliesStored();
    link->requestTracks();
    link->sendTransport(false);

    // Waits without running the message loop, so both replies are stored and neither delivered.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    // Goes on until both counters have moved or three seconds have passed. Using pumpUntil here
    // would deliver the replies and leave nothing waiting.
    while ((link->tracksBridge().repliesStored() == tracksStored ||
            link->transportBridge().repliesStored() == transportStored) &&
           juce::Time::getMillisecondCounterHiRes() < end)
        std::this_thread::yield();
    // The loop may also have ended by its deadline. Without these two checks the test could pass
    // with no reply waiting at all.
    ASSERT_GT(link->tracksBridge().repliesStored(), tracksStored);
    ASSERT_GT(link->transportBridge().repliesStored(), transportStored);

    // Read only now, because requestTracks and sendTransport have already shown their own texts.
    // What is added from here on could only come from a late delivery.
    const auto syncsBefore = syncs;
    const auto statusesBefore = statuses.size();
    const auto eventsBefore = rig->master->supportActivity().events().size();
    link.reset();
    // Runs the deliveries that were posted while the link still existed, which is the moment this
    // test is about.
    ASSERT_TRUE(pumpPostedMessages());
    EXPECT_EQ(syncs, syncsBefore);
    EXPECT_EQ(statuses.size(), statusesBefore);
    EXPECT_EQ(rig->master->supportActivity().events().size(), eventsBefore);
}

} // namespace kestrova::tamberlin::test::live_link_test
