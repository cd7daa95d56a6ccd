// The lane editor's Live clip and cue tools against the Live script simulator, through the real
// bridge thread: what each tool sends, how its reply changes the lane and the views, and what
// the hint says when Live answers badly, late or not at all.

#include "ui/lane/LiveClipTools.h"

#include "engine/PluginProcessor.h"
#include "platform/Json.h"
#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/live/LiveBridgeRig.h"
#include "tests/support/ConcurrentSaves.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/TestSeams.h"
#include "transfer/copy/PatternConversion.h"
#include "ui/views/ArrangerView.h"
#include "ui/views/PatternEditorView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrova::tamberlin::test::live_clip_tools_test
{
namespace
{
using Answer = LiveScriptSimulator::Answer;

// The lane's own stored Live-track choice. The tests set it and later compare it for equality, to
// show that connecting, choosing a track and failed replies leave it alone. It names track-1,
// while the failed-reply test chooses track-2, so a choice leaking into the assignment would be
// seen.
const juce::String assignment = R"({"epoch": "set-7f3a", "id": "track-1", "name": "Drums"})";

// All three values are juce::var so that a test can pass the wrong type, such as the text "16" for
// a position or 1.5 for a program. The order is position, program, name.
juce::var cue(const juce::var& position, const juce::var& program, const juce::var& name)
{
    auto entry = object();
    entry.getDynamicObject()->setProperty("program", program);
    entry.getDynamicObject()->setProperty("position", position);
    entry.getDynamicObject()->setProperty("name", name);
    return entry;
}

// An answer whose data gets the property.
Answer withData(const char* key, juce::var value)
{
    // The edit runs later, when the simulator answers, so key and value are captured by value.
    // Only the pointer of key is copied, so pass a string literal. The rest of the simulator's
    // normal reply stays as it is, which leaves the changed property as the one thing under test.
    return Answer{}.edited([key, value](juce::var& reply)
                           { reply["data"].getDynamicObject()->setProperty(key, value); });
}

// Id and name are juce::var so that a test can list a track with a number, a void value or even an
// object in either place.
juce::var track(const juce::var& id, const juce::var& name)
{
    auto entry = object();
    entry.getDynamicObject()->setProperty("id", id);
    entry.getDynamicObject()->setProperty("name", name);
    return entry;
}

// A step draft of full length with '0' at every step; a test then sets single characters in it.
juce::String zeros()
{
    return juce::String(std::string(NativePattern::draftLength, '0'));
}

// Joins the parts of one lane under test. A tool sends through the bridge, the simulator answers
// from the other end, and the bridge's onReply hands the reply to the tools, which change the lane
// and the two views. A test must call build() before it uses the tools, since the profile and the
// state of Live differ from test to test.
class LiveClipToolsThreads : public LiveBridgeRig
{
protected:
    void SetUp() override
    {
        LiveBridgeRig::SetUp();
        rig = std::make_unique<PluginRig>();
        // host counts the plugin's notifications, which is how the tests see that an import is
        // reported once and a refused reply not at all.
        rig->plugin->addListener(&host);
    }

    void TearDown() override
    {
        if (rig == nullptr)
            return;
        // The callback uses tools, so it is taken off before the tools go. The bridge is null when
        // a test has not called build().
        if (liveBridge != nullptr)
            liveBridge->onReply = nullptr;
        // The tools were built on references to the lane, the bridge and both views, so they go
        // first and the rig that owns the lane goes last. Another order would leave the tools
        // holding references to destroyed objects.
        tools.reset();
        liveBridge.reset();
        stepEditor.reset();
        arranger.reset();
        // The listener is a fixture member and outlives the rig, but the plugin must still exist
        // when it is removed.
        rig->plugin->removeListener(&host);
        rig.reset();
        LiveBridgeRig::TearDown();
    }

    // Lane 1 with the profile, its tools over a bridge of their own, and the simulator on the
    // bridge's port unless Live is offline.
    void build(int profile = rytm, bool online = true, LiveSet set = LiveSet::example())
    {
        rig->master->addSingleLane(profile);
        // The offline case still writes a bridge file with a token and a port, but starts no
        // simulator, so a request has somewhere to go and gets no answer there.
        if (online)
            startSimulator(set);
        else
            LiveScriptSimulator::writeBridgeFile(bridgeFile, token, LiveScriptSimulator::pickFreePort());
        liveBridge = std::make_unique<LiveBridge>();
        // The 300 ms time-out keeps the no-reply tests quick. It has to stay well below the 3000
        // ms that answered() waits, so the failure is reported in time, and above the 150 ms delay
        // that one test plans for a late but good answer.
        liveBridge->setTiming({.replyTimeoutMs = 300.0, .waitSliceMs = 10});

        arranger = std::make_unique<ArrangerView>(seams.services);
        arranger->setInstrument(profile);
        stepEditor = std::make_unique<PatternEditorView>();
        // The editor reads each draft from the lane's store when it asks, so it shows what a tool
        // has just stored. A slot without a draft reads as an empty string.
        stepEditor->readDraft = [this](int slot)
        {
            const auto drafts = lane().rytmStore().patternDrafts();
            const auto found = drafts.find(slot);
            return found != drafts.end() ? found->second : juce::String();
        };
        // The hooks count refreshes, keep the last hint shown and refill the track box. The last
        // one goes through tools, which is null until this assignment is done, so it can only run
        // once construction is over.
        tools = std::make_unique<LiveClipTools>(lane(), *liveBridge, LiveClipTools::Views{*arranger, *stepEditor},
                                                LiveClipTools::Hooks{[this] { ++refreshes; },
                                                                     [this](const juce::String& text) { shown = text; },
                                                                     [this] { tools->fillTrackBox(trackBox); }});
        // A request that times out or finds no Live also ends here, with a failure reply. That is
        // why answered() can wait on the count in the failure tests too.
        liveBridge->onReply = [this](juce::var reply)
        {
            ++replies;
            tools->handleReply(reply);
        };
    }

    // A new master, bridge and simulator, for a case of a table that needs a lane of its own.
    void startAfresh()
    {
        // Runs the fixture's own steps by hand in the middle of a test; the caller must then call
        // build() again. The counters and host are plain members that keep their values, so a case
        // compares with a number taken after its build().
        TearDown();
        SetUp();
    }

    // Looked up on each call and not kept, because startAfresh() replaces the rig and the lane
    // with it.
    Lane& lane() { return rig->lane(0); }

    // Runs a tool and waits for the reply to the request it sent.
    void answered(const std::function<void()>& tool, int timeoutMs = 3000)
    {
        // The count is taken before the tool runs, so a quick reply is not missed. On a time-out
        // the ASSERT leaves only this helper and the test goes on, with "no reply" as the first
        // failure to read.
        const auto before = replies;
        tool();
        ASSERT_TRUE(pumpUntil([&] { return replies > before; }, timeoutMs)) << "no reply";
    }

    // Runs a tool that must send nothing.
    void sendsNothing(const std::function<void()>& tool)
    {
        const auto heardBefore = simulator != nullptr ? simulator->heard().size() : 0;
        // The busy flag is compared with its earlier value, not with false, so the check also
        // holds while another request is in flight. It is read straight after the tool, before any
        // reply could clear it.
        const auto busyBefore = liveBridge->busy.load();
        tool();
        EXPECT_EQ(liveBridge->busy.load(), busyBefore);
        // Gives the bridge thread time to deliver a request that was sent after all, before the
        // simulator's list is counted again.
        pumpFor(30);
        if (simulator != nullptr)
        {
            EXPECT_EQ(simulator->heard().size(), heardBefore);
        }
    }

    // Needs a running simulator that has heard at least one request; without one there is no last
    // element to take.
    juce::var lastRequest() const { return simulator->heard().back().request; }

    // A successful connect selects the host's track by itself, so the choice is made after the
    // reply, or it would be overwritten. In the example Set, index 0 is Drums, 1 is Rytm cues and
    // 2 is Quillmarch.
    void connectAndChoose(int trackIndex)
    {
        answered([this] { tools->connect(); });
        tools->selectTrack(trackIndex);
    }

    void selectSlot(int slot) { stepEditor->selectSlot(slot); }

    std::unique_ptr<PluginRig> rig;
    HostNotifications host;
    TestServices seams;
    std::unique_ptr<LiveBridge> liveBridge;
    std::unique_ptr<ArrangerView> arranger;
    std::unique_ptr<PatternEditorView> stepEditor;
    std::unique_ptr<LiveClipTools> tools;
    juce::ComboBox trackBox;
    // The last text passed to the hint hook, kept to compare it with what hint() returns.
    juce::String shown;
    int replies = 0;
    int refreshes = 0;
};
} // namespace

TEST_F(LiveClipToolsThreads, ConnectListsTheTracksAndSelectsTheHostTrack)
{
    build();
    EXPECT_EQ(tools->hint(), LiveClipTools::initialHint);
    tools->connect();
    // connect() is called directly and not through answered(), because these lines check the state
    // between request and reply: the operation is noted, the working hint is out and the bridge is
    // busy before anything is pumped.
    EXPECT_EQ(tools->pendingLiveOp(), "tracks");
    EXPECT_EQ(shown, LiveClipTools::workingHint);
    EXPECT_TRUE(liveBridge->busy.load());
    ASSERT_TRUE(pumpUntil([&] { return replies == 1; }));

    EXPECT_EQ(lastRequest()["op"].toString(), "tracks");
    EXPECT_EQ(lastRequest().getDynamicObject()->getProperties().size(), 3) << "op, token and id only";
    EXPECT_TRUE(tools->liveConnected());
    EXPECT_EQ(tools->liveTrackIds(), juce::StringArray({"track-1", "track-2", "track-3"}));
    EXPECT_EQ(tools->liveTrackNames(), juce::StringArray({"Drums", "Rytm cues", "Quillmarch"}));
    // The host's track is the third of the example Set, so the index is 2 although the lane chose
    // nothing itself.
    EXPECT_EQ(tools->selectedTrackIndex(), 2);
    EXPECT_EQ(tools->hint(), "Choose the track containing your pattern-cue clips, then click Live cues to Arranger. "
                             "Selected: the track containing Quillmarch.");
    EXPECT_EQ(shown, tools->hint());
    EXPECT_EQ(trackBox.getNumItems(), 3);
    EXPECT_EQ(trackBox.getSelectedItemIndex(), 2);
    // Item ids are the index plus one, since a JUCE combo box keeps id 0 for "nothing selected".
    EXPECT_EQ(trackBox.getItemId(0), 1);
    EXPECT_GE(refreshes, 2) << "after the request and after the reply";

    // A Set whose host track is not listed selects nothing.
    auto set = simulator->liveSet();
    // track-9 is in no list entry, so the earlier selection at index 2 must be cleared and not
    // carried over to the new list.
    set.hostTrack = "track-9";
    simulator->setLiveSet(set);
    answered([this] { tools->connect(); });
    EXPECT_EQ(tools->selectedTrackIndex(), -1);
    EXPECT_EQ(trackBox.getSelectedItemIndex(), -1);
    EXPECT_EQ(tools->hint(), "Choose the track containing your pattern-cue clips, then click Live cues to Arranger. "
                             "For exports, choose the target track.");
    // The revision goes up once for each list taken over: two connects, so 2, even though both
    // lists hold the same tracks.
    EXPECT_EQ(tools->trackListRevision(), 2);
}

TEST_F(LiveClipToolsThreads, ASoftwareInstrumentNeedsABridgeWithCueProfiles)
{
    build(tr808);
    // A good connect comes first, so that the list and the chosen track-2 exist and can be seen to
    // survive the refusal below.
    connectAndChoose(1);
    ASSERT_TRUE(tools->liveConnected());

    auto set = simulator->liveSet();
    // Live still answers with a readable track list, but with no support for cue profiles. An 808
    // lane must then count as not connected.
    set.cueProfiles = 0;
    simulator->setLiveSet(set);
    answered([this] { tools->connect(); });
    EXPECT_FALSE(tools->liveConnected());
    EXPECT_EQ(tools->hint(), "Install the updated Live bridge and restart Live for software instrument cue transfers.");
    EXPECT_EQ(tools->liveTrackIds().size(), 3) << "the list stays as it was";
    EXPECT_EQ(tools->selectedTrack(), "track-2");
}

// Live's track list is outside input: whatever it holds, item k of the track box stands for id
// k, the chosen id is the one sent, and the lane's own Live-track assignment is not touched.
TEST_F(LiveClipToolsThreads, OddTrackListsStayUsable)
{
    juce::Array<juce::var> thousands;
    for (int i = 0; i < 2000; ++i)
        thousands.add(track(i, ""));
    const juce::String longName = juce::String::repeatedString("x", 5000);

    struct Case
    {
        const char* what;
        juce::var tracks;
        // Empty in the case of 2000 tracks, where only the number of ids is checked.
        juce::StringArray ids;
        juce::StringArray names; // empty: not compared
    };
    // A repeated id keeps its first entry, so "A again" is dropped. Unnamed tracks are numbered by
    // place in the list. A long name is cut to the limit and gets three dots. The newline in
    // "Kick\nSnare\x07" becomes a space and the bell goes, giving "Kick Snare". In the last case
    // the bare 5, the void, empty and object ids are dropped, and the number 7 becomes the id "7".
    const Case cases[] = {
        {"2000 tracks without names", thousands, {}, {}},
        {"repeated ids",
         juce::Array<juce::var>{track("a", "A"), track("b", "B"), track("a", "A again")},
         {"a", "b"},
         {"A", "B"}},
        {"empty and blank names",
         juce::Array<juce::var>{track("a", ""), track("b", " \t "), track("c", juce::var())},
         {"a", "b", "c"},
         {"Unnamed track 1", "Unnamed track 2", "Unnamed track 3"}},
        {"a very long name",
         juce::Array<juce::var>{track("a", longName)},
         {"a"},
         {juce::String::repeatedString("x", LiveClipTools::maxTrackNameLength) + "..."}},
        {"control characters", juce::Array<juce::var>{track("a", "Kick\nSnare\x07")}, {"a"}, {"Kick Snare"}},
        {"tracks without a usable id",
         juce::Array<juce::var>{5, track(juce::var(), "none"), track("", "empty"), track(object(), "object"),
                                track(7, "seven")},
         {"7"},
         {"seven"}},
    };

    build();
    lane().commands().setLiveTrackAssignment(assignment);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The planned answer holds for this one request; the readCues() further down gets the
        // simulator's ordinary reply.
        simulator->planNextRequest({withData("tracks", c.tracks)});
        answered([this] { tools->connect(); });
        ASSERT_TRUE(tools->liveConnected()) << tools->hint();

        const auto& ids = tools->liveTrackIds();
        EXPECT_EQ(ids.size(), c.ids.isEmpty() ? 2000 : c.ids.size());
        if (!c.ids.isEmpty())
        {
            EXPECT_EQ(ids, c.ids);
        }
        if (!c.names.isEmpty())
        {
            EXPECT_EQ(tools->liveTrackNames(), c.names);
        }
        ASSERT_EQ(trackBox.getNumItems(), ids.size());
        // An ASSERT stops at the first item that differs, so a wrong list of 2000 does not print
        // 2000 failures.
        for (int i = 0; i < ids.size(); ++i)
            ASSERT_EQ(trackBox.getItemText(i), tools->liveTrackNames()[i]) << i;

        // The last track is the one read.
        trackBox.setSelectedItemIndex(ids.size() - 1, juce::dontSendNotification);
        // The box was set without a notification, so the index is passed on by hand, as a user's
        // choice would be.
        tools->selectTrack(trackBox.getSelectedItemIndex());
        // The simulator's Set has no track with an id such as "b", so its answer does not matter
        // here. What counts is the id in the request.
        answered([this] { tools->readCues(); });
        EXPECT_EQ(lastRequest()["track"].toString(), ids[ids.size() - 1]);
        EXPECT_EQ(lane().texts().liveTrackAssignment(), assignment);
    }
}

TEST_F(LiveClipToolsThreads, TrackNamesWithBrokenCharactersAreShownReadable)
{
    build();
    // A lone surrogate escape and an escaped pair: the pair is one character, the lone one is
    // replaced.
    simulator->planNextRequest({Answer{}.replacedBy(
        [](const juce::String& id)
        {
            return R"({"ok": true, "id": ")" + id.toStdString() +
                   R"(", "data": {"cue_profiles": 1, "tracks": [{"id": "a", "name": "Kick \udc80 \ud83e\udd41"}]}})";
        })});
    answered([this] { tools->connect(); });
    ASSERT_TRUE(tools->liveConnected()) << tools->hint();
    const auto name = tools->liveTrackNames()[0];
    // The lone escape turns into U+FFFD, the bytes ef bf bd. The pair d83e dd41 joins to U+1F941,
    // the bytes f0 9f a5 81. Reading the pair as two halves would give two replacement characters.
    EXPECT_EQ(name, juce::String(juce::CharPointer_UTF8("Kick \xef\xbf\xbd \xf0\x9f\xa5\x81")));
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(name.toRawUTF8(), std::numeric_limits<int>::max()));
}

// Replies that cannot be read leave the list, the selection and the assignment as they were.
TEST_F(LiveClipToolsThreads, UnreadableTrackRepliesKeepTheList)
{
    struct Case
    {
        const char* what;
        Answer answer;
        juce::String hint;
    };
    // The first two replies fail in the bridge and give its own sentence. The third is sound JSON
    // with text where the array belongs, so it reaches the tools, which refuse it with a sentence
    // of their own.
    const Case cases[] = {
        {"invalid UTF-8",
         Answer{}.replacedBy(
             [](const juce::String& id)
             {
                 return R"({"ok": true, "id": ")" + id.toStdString() +
                        "\", \"data\": {\"tracks\": [{\"id\": \"z\", \"name\": \"\xff\xfe\"}]}}";
             }),
         LiveBridge::unavailableMessage},
        {"corrupted", Answer{}.corrupt(), LiveBridge::unavailableMessage},
        {"tracks not an array", withData("tracks", "track-1"),
         "Live sent a track list this lane cannot read. Install the updated Live bridge and restart Live."},
    };

    build();
    lane().commands().setLiveTrackAssignment(assignment);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts with a good connect, because the case before it left the tools
        // disconnected. Track-2 is not the host's track, so a fall back to the default selection
        // would show.
        connectAndChoose(1);
        const auto revision = tools->trackListRevision();
        simulator->planNextRequest({c.answer});
        answered([this] { tools->connect(); });
        EXPECT_FALSE(tools->liveConnected());
        EXPECT_EQ(tools->hint(), c.hint);
        EXPECT_EQ(tools->trackListRevision(), revision);
        EXPECT_EQ(tools->liveTrackIds().size(), 3);
        EXPECT_EQ(tools->selectedTrack(), "track-2");
        EXPECT_EQ(lane().texts().liveTrackAssignment(), assignment);
    }
}

TEST_F(LiveClipToolsThreads, LiveCuesReplaceTheLanesCuesAndNamesAsOneUndoStep)
{
    build();
    // Gives the lane a cue that the import must replace and not add to. The call returns 0 when
    // the text is accepted.
    ASSERT_EQ(lane().commands().setArrangement("8 A05\n"), 0);
    // Setting the lane's text through its commands does not fill this view, so the view gets the
    // same cues by hand. They are what its undo step then holds.
    arranger->setArrangement(lane().arrangement().parsedArrangement());
    connectAndChoose(1);
    const auto notified = host.stateChanges;

    answered([this] { tools->readCues(); });
    const auto request = lastRequest();
    EXPECT_EQ(request["op"].toString(), "read_cues");
    EXPECT_EQ(request["track"].toString(), "track-2");
    EXPECT_EQ(request["instrument"].toString(), "rytm");

    // Positions are written with ten decimals. Slots run sixteen to a bank, so program 1 is A02
    // and program 16 is B01.
    EXPECT_EQ(lane().arrangement().arrangementText(), "16.0000000000 A02\n32.0000000000 B01\n");
    EXPECT_EQ(lane().status().cueCount, 2);
    EXPECT_EQ(lane().rytmStore().patternNames(), R"({"A02": "Verse"})");
    EXPECT_EQ(arranger->cues().count, 2u);
    EXPECT_EQ(arranger->namesText(), R"({"A02": "Verse"})");
    EXPECT_EQ(arranger->undoSteps(), 1u) << "the cues before the import";
    // Cues and names both change, yet the host hears of it once. Two notifications would let it
    // see the new cues with the old names.
    EXPECT_EQ(host.stateChanges, notified + 1);
    EXPECT_EQ(tools->hint(), "Read 2 cues from Rytm cues; 1 clips need a pattern name or start note.");
}

TEST_F(LiveClipToolsThreads, CueNamesLoseTheirSlotPrefix)
{
    struct Case
    {
        const char* what;
        int profile;
        juce::var cueName;
        int program;
        juce::String names;
    };
    // A prefix is dropped only if it is this slot's label in the lane's own profile. Program 1 is
    // A02, so "B01 Verse" stays whole there. Program 2 is the third slot: "Var C" on the 808, "Var
    // 3" on the 303 and "Pattern 3" on the BeatStep Pro row. A cue name that is only a label
    // leaves no name to store.
    const Case cases[] = {
        {"Rytm label and name", rytm, "A02 Verse", 1, R"({"A02": "Verse"})"},
        {"Rytm label only", rytm, "A02", 1, "{}"},
        {"Rytm label in lower case", rytm, "a02   Chorus ", 1, R"({"A02": "Chorus"})"},
        {"Rytm other label", rytm, "B01 Verse", 1, R"({"A02": "B01 Verse"})"},
        {"lettered variation", tr808, "Var C Fill", 2, R"({"A03": "Fill"})"},
        {"numbered variation", tb303, "Var 3 Acid", 2, R"({"A03": "Acid"})"},
        {"lettered name on a numbered profile", tb303, "Var C Acid", 2, R"({"A03": "Var C Acid"})"},
        {"BeatStep Pro pattern", bspSeq1, "Pattern 3 Drop", 2, R"({"A03": "Drop"})"},
        {"variation name on a BeatStep Pro row", bspSeq1, "Var C Drop", 2, R"({"A03": "Var C Drop"})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case has its own profile, and names from an earlier case would otherwise stay in
        // the store.
        startAfresh();
        build(c.profile);
        connectAndChoose(1);
        simulator->planNextRequest({withData("cues", juce::Array<juce::var>{cue(16, c.program, c.cueName)})});
        answered([this] { tools->readCues(); });
        // The position and slot must be right whatever becomes of the name.
        EXPECT_EQ(lane().arrangement().arrangementText(), "16.0000000000 " + slotLabel(c.program) + "\n");
        EXPECT_EQ(lane().rytmStore().patternNames(), c.names);
    }
}

// A cue reply that cannot be read whole is refused before the lane is touched.
TEST_F(LiveClipToolsThreads, UnreadableCueRepliesChangeNothing)
{
    const juce::String invalid = "Invalid imported cue arrangement";
    const juce::String outdated = "Instrument profile changed or bridge is outdated. Reconnect and read cues again.";
    juce::Array<juce::var> tooMany;
    // Positions 0, 4, 8 and so on are distinct and every program is in range, so the number of
    // cues is the only thing wrong.
    for (int i = 0; i < 257; ++i)
        tooMany.add(cue(i * 4, 1, "A02"));
    // The incomplete cue follows a complete one, so a reader that stored cues one by one would
    // leave A01 behind and fail the test.
    const auto missing = [](const char* key)
    {
        auto c = cue(16, 1, "A02 Verse");
        c.getDynamicObject()->removeProperty(key);
        return juce::Array<juce::var>{cue(0, 0, "A01"), c};
    };

    struct Case
    {
        const char* what;
        int profile;
        const char* key;
        juce::var value;
        juce::String hint;
    };
    // 1.0e300 fits no int, so the range has to be checked before the value is converted. Program 8
    // is within 0 to 127, but the 808 profile has no such slot. The last case changes the
    // instrument and not the cues, which gives the other hint.
    const Case cases[] = {
        {"no cues", rytm, "cues", juce::var(), invalid},
        {"cues not an array", rytm, "cues", "16 A02", invalid},
        {"a cue not an object", rytm, "cues", juce::Array<juce::var>{cue(0, 0, "A01"), 3}, invalid},
        {"position missing", rytm, "cues", missing("position"), invalid},
        {"program missing", rytm, "cues", missing("program"), invalid},
        {"name missing", rytm, "cues", missing("name"), invalid},
        {"position as text", rytm, "cues", juce::Array<juce::var>{cue("16", 1, "A02")}, invalid},
        {"negative position", rytm, "cues", juce::Array<juce::var>{cue(-4, 1, "A02")}, invalid},
        {"program as text", rytm, "cues", juce::Array<juce::var>{cue(16, "1", "A02")}, invalid},
        {"fractional program", rytm, "cues", juce::Array<juce::var>{cue(16, 1.5, "A02")}, invalid},
        {"program above 127", rytm, "cues", juce::Array<juce::var>{cue(16, 128, "A02")}, invalid},
        {"huge program", rytm, "cues", juce::Array<juce::var>{cue(16, 1.0e300, "A02")}, invalid},
        {"name as number", rytm, "cues", juce::Array<juce::var>{cue(16, 1, 2)}, invalid},
        {"two cues at one position", rytm, "cues", juce::Array<juce::var>{cue(16, 1, "A02"), cue(16, 2, "A03")},
         invalid},
        {"257 cues", rytm, "cues", tooMany, invalid},
        {"slot the profile lacks", tr808, "cues", juce::Array<juce::var>{cue(16, 8, "Var I")}, invalid},
        {"another instrument", tr808, "instrument", "tr909", outdated},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        startAfresh();
        build(c.profile);
        ASSERT_EQ(lane().commands().setArrangement("8 A02\n"), 0);
        lane().rytmStore().setPatternNames(R"({"A02": "Intro"})");
        // The import may add undo steps of its own, so the step count to compare with is taken
        // only after it, and the host count likewise.
        arranger->importArrangement(lane().arrangement().parsedArrangement(), lane().rytmStore().patternNames());
        connectAndChoose(1);
        const auto notified = host.stateChanges;
        const auto undo = arranger->undoSteps();

        simulator->planNextRequest({withData(c.key, c.value)});
        answered([this] { tools->readCues(); });
        EXPECT_EQ(tools->hint(), c.hint);
        // An import writes positions with ten decimals, so the short "8 A02" shows that the text
        // was not even written back.
        EXPECT_EQ(lane().arrangement().arrangementText(), "8 A02\n") << "the installed text stays";
        EXPECT_EQ(lane().rytmStore().patternNames(), R"({"A02": "Intro"})");
        EXPECT_EQ(arranger->undoSteps(), undo);
        EXPECT_EQ(arranger->cues().count, 1u);
        EXPECT_EQ(host.stateChanges, notified);
    }
}

TEST_F(LiveClipToolsThreads, ReadCuesWithoutASelectedTrackSendsNothing)
{
    build();
    // No connect has run, so there is no track to read from. The tool must refuse before it notes
    // an operation, or the next reply would be taken for this one.
    sendsNothing([this] { tools->readCues(); });
    EXPECT_EQ(tools->hint(), LiveClipTools::noTrackMessage);
    EXPECT_TRUE(tools->pendingLiveOp().isEmpty());
}

TEST_F(LiveClipToolsThreads, ExportSendsEveryCueWithItsName)
{
    build();
    // Export needs neither a connect nor a chosen track: the request carries cues and the
    // instrument, and Live makes the reference track. An empty lane is still sent, as an empty
    // list.
    answered([this] { tools->exportCues(); });
    EXPECT_EQ(JsonText::write(lastRequest()["cues"]), "[]") << "a lane without cues";

    ASSERT_EQ(lane().commands().setArrangement("0 A01\n16.5 B01\n"), 0);
    lane().rytmStore().setPatternNames(R"({"B01": "Verse", "C01": "Unused"})");
    answered([this] { tools->exportCues(); });
    const auto request = lastRequest();
    EXPECT_EQ(request["op"].toString(), "export_cues");
    EXPECT_EQ(request["instrument"].toString(), "rytm");
    // A01 has no name and goes out as null, not as an empty text. The name stored for C01 has no
    // cue and is left out.
    EXPECT_EQ(JsonText::write(request["cues"]), R"([{"op": "cue", "position": 0.0, "program": 0, "name": null}, )"
                                                R"({"op": "cue", "position": 16.5, "program": 16, "name": "Verse"}])");
    EXPECT_EQ(tools->hint(),
              "Exported 2 cues to muted reference track: Quillmarch cues (rytm). This export does not start the "
              "instrument.");
    // The simulator adds the reference track at the end of its Set, with one clip for each cue.
    EXPECT_EQ(simulator->liveSet().tracks.back().clips.size(), 2u);
}

TEST_F(LiveClipToolsThreads, LiveClipReplacesTheSlotsDraftAndKeepsTheHardwareDump)
{
    build();
    const auto confirmed = rytmPattern(5, 3, true);
    // The record holds a dump read from the hardware and no edited one, so anything found in the
    // edited dump later came from the clip.
    EngineHooks::putNativeRecord(lane(), 5, {dumpOf(confirmed), {}});
    selectSlot(5);
    const auto storeRevision = lane().status().patternStoreRevision;
    const auto undo = lane().rytmStore().patternUndo().size();
    const auto notified = host.stateChanges;

    answered([this] { tools->readClip(); });
    EXPECT_EQ(lastRequest()["op"].toString(), "read_clip");
    EXPECT_EQ(tools->liveClipSlot(), 5);

    const auto clip = simulator->liveSet().tracks[0].clips[0];
    juce::Array<juce::var> notes;
    for (const auto& n : clip.notes)
        notes.add(juce::Array<juce::var>{n.pitch, n.start, n.length, n.velocity});
    // The expected pattern comes from the program's own conversion, applied to the confirmed
    // pattern as template. This test therefore checks where the result is stored and shown, not
    // how notes are converted.
    const auto expected = liveNotesToNative(confirmed, notes, clip.duration);

    const auto record = lane().rytmStore().nativePatterns().at(5);
    // The hardware's dump has to survive, because the pattern in the Rytm has not changed yet. The
    // result goes beside it as the edited dump, with a draft that matches.
    EXPECT_EQ(record.confirmed, dumpOf(confirmed));
    EXPECT_EQ(record.edited, expected.encode(-1));
    EXPECT_EQ(lane().rytmStore().patternDrafts().at(5).toStdString(), expected.draft());
    EXPECT_EQ(stepEditor->currentDraft().toStdString(), expected.draft());
    EXPECT_EQ(lane().rytmStore().patternUndo().size(), undo + 1);
    EXPECT_GT(lane().status().patternStoreRevision, storeRevision);
    EXPECT_EQ(host.stateChanges, notified + 1);
    EXPECT_EQ(tools->liveClip()["id"].toString(), "clip-1");
    EXPECT_EQ(tools->liveClipReadSlot(), 5);
    EXPECT_TRUE(tools->clipMatchesStepEditor());
    EXPECT_EQ(tools->hint(), "Read Live clip: Beat A. Draft sequence replaced; locks, conditions and FX trigs "
                             "cleared. Hardware unchanged until Write Rytm.");

    // A slot never read from the Rytm has no template to read into.
    selectSlot(6);
    sendsNothing([this] { tools->readClip(); });
    EXPECT_EQ(tools->hint(),
              "Read this Rytm slot first to obtain its native kit/template, then read the Live MIDI clip.");
    // The clip belongs to slot 5, where it was read, and the editor now shows slot 6. Writing from
    // here would put the wrong pattern into the clip.
    EXPECT_FALSE(tools->clipMatchesStepEditor());
}

// A host saving on another thread while Live clips are read into a slot finds the slot as it was
// before or after each read: a clip's dump never beside the draft it replaced. The two clips
// alternate, so each read changes the draft.
TEST_F(LiveClipToolsThreads, AStateSavedDuringALiveClipReadHoldsTheSlotBeforeOrAfterTheRead)
{
    build();
    constexpr int slot = 5;
    const auto confirmed = rytmPattern(slot, 3, true);
    EngineHooks::putNativeRecord(lane(), slot, {dumpOf(confirmed), {}});
    // The slot starts with a draft that matches its dump, so the first state in the set below is a
    // whole one too.
    lane().rytmStore().setPatternDraft(slot, juce::String(confirmed.draft()));
    selectSlot(slot);
    using Row = juce::Array<juce::var>;
    // Each row is pitch, start, length and velocity.
    const juce::var clips[] = {Row{Row{36, 0.0, 0.25, 127}, Row{38, 1.0, 0.25, 100}},
                               Row{Row{42, 0.5, 0.25, 90}, Row{36, 2.0, 0.25, 127}, Row{37, 3.0, 0.25, 110}}};
    auto slotNow = [this] { return savedSlot(stateOf(*rig->plugin), slot); };

    // Collects each state the slot may rightly be saved in: the one at the start, and the one
    // after each read.
    std::set<std::string> whole{slotNow()};
    // Saving starts here on another thread and goes on through all the reads. The starting state
    // was taken before it.
    ConcurrentSaves saves(*rig->plugin, [](const juce::ValueTree& state) { return savedSlot(state, slot); });
    for (int read = 0; read < 300; ++read)
    {
        simulator->planNextRequest({withData("notes", clips[read % 2])});
        answered([this] { tools->readClip(); });
        // A refused read would leave the slot unchanged, and the comparison would then pass
        // without having tested anything.
        ASSERT_TRUE(tools->hint().startsWith("Read Live clip: ")) << tools->hint();
        whole.insert(slotNow());
    }
    EXPECT_GT(saves.saves(), 0);
    // Saved states are compared only after the last read. A save can catch a new state before the
    // loop has added it to the set, so checking at once would report false failures.
    EXPECT_EQ(saves.stopAndCountOutside(whole), 0) << "saved states of the slot that no whole state holds";
}

// A clip reply the conversion cannot take leaves the slot's draft, its dumps and the undo steps
// as they were, and no clip counts as read.
TEST_F(LiveClipToolsThreads, UnreadableClipRepliesChangeNothing)
{
    struct Case
    {
        const char* what;
        const char* key;
        juce::var value;
        juce::String hint;
    };
    const Case cases[] = {
        {"notes not an array", "notes", "36 0 0.25 100", "Invalid MIDI clip notes"},
        {"a note row of text", "notes", juce::Array<juce::var>{"36"}, "Invalid MIDI note row"},
        {"a short note row", "notes", juce::Array<juce::var>{juce::Array<juce::var>{36, 0}}, "Invalid MIDI note row"},
    };
    // One lane serves all the cases, since each of them must leave it exactly as it found it.
    build();
    EngineHooks::putNativeRecord(lane(), 5, {dumpOf(rytmPattern(5, 3, true)), {}});
    selectSlot(5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // These are copies, so they still hold the old state when they are compared after the
        // reply.
        const auto natives = lane().rytmStore().nativePatterns();
        const auto drafts = lane().rytmStore().patternDrafts();
        const auto undo = lane().rytmStore().patternUndo().size();
        const auto notified = host.stateChanges;
        simulator->planNextRequest({withData(c.key, c.value)});
        answered([this] { tools->readClip(); });
        EXPECT_EQ(tools->hint(), c.hint);
        EXPECT_EQ(lane().rytmStore().nativePatterns().at(5).edited, natives.at(5).edited);
        EXPECT_EQ(lane().rytmStore().patternDrafts(), drafts);
        EXPECT_EQ(lane().rytmStore().patternUndo().size(), undo);
        EXPECT_EQ(host.stateChanges, notified);
        EXPECT_FALSE(tools->liveClip().isObject());
        // -1 stands for no clip read. It guards writeClip(), which needs to know which slot a clip
        // came from.
        EXPECT_EQ(tools->liveClipReadSlot(), -1);
    }
}

TEST_F(LiveClipToolsThreads, WriteClipReplacesTheClipReadIntoThisSlotOnly)
{
    build();
    const auto pattern = rytmPattern(5, 3, true);
    EngineHooks::putNativeRecord(lane(), 5, {dumpOf(pattern), {}});
    selectSlot(5);

    selectSlot(6);
    sendsNothing([this] { tools->writeClip(); });
    EXPECT_EQ(tools->hint(), "Read a Live clip into this pattern before replacing its notes.");

    selectSlot(5);
    answered([this] { tools->readClip(); });
    // Taken before the write, so the notes in the request are compared with the pattern as the
    // read left it.
    const auto working = lane().rytmStore().workingNative(5);
    answered([this] { tools->writeClip(); });
    auto request = lastRequest();
    EXPECT_EQ(request["op"].toString(), "write_clip");
    EXPECT_EQ(request["clip"].toString(), "clip-1");
    EXPECT_EQ(request["snapshot"].toString(), "s-1");
    EXPECT_EQ(static_cast<double>(request["duration"]), 4.0) << "16 steps at speed index 2";
    EXPECT_EQ(JsonText::write(request["notes"]), JsonText::write(nativeToLiveNotes(working, 4.0)["notes"]));
    EXPECT_EQ(tools->hint(), "Wrote Live clip: Beat A. Live Undo is available. Native performance details are a "
                             "static MIDI snapshot.");

    // The clip written is the one the next write replaces: its new snapshot goes back.
    const auto snapshot = simulator->liveSet().tracks[0].clips[0].snapshot;
    EXPECT_EQ(tools->liveClip()["snapshot"].toString(), snapshot);
    answered([this] { tools->writeClip(); });
    EXPECT_EQ(lastRequest()["snapshot"].toString(), snapshot);
    EXPECT_TRUE(tools->hint().startsWith("Wrote Live clip: Beat A.")) << tools->hint();

    // The clip changed in Live meanwhile: Live's sentence.
    auto set = simulator->liveSet();
    // The tools still hold the snapshot of their last write. The simulator compares it with the
    // changed one and refuses, so edits made in Live are not overwritten.
    set.tracks[0].clips[0].snapshot = "edited in Live";
    simulator->setLiveSet(set);
    answered([this] { tools->writeClip(); });
    EXPECT_EQ(tools->hint(), "The Live clip changed since it was read. Read it again before replacing its notes.");
}

TEST_F(LiveClipToolsThreads, NewClipFromAStepDraft)
{
    build();
    selectSlot(9);
    sendsNothing([this] { tools->newClip(); });
    EXPECT_EQ(tools->hint(), LiveClipTools::noTrackMessage);

    connectAndChoose(0);
    auto draft = zeros();
    // Character 4 is the fifth step of the first row. At 0.25 a step it starts at 4 x 0.25 = 1.0,
    // which is the start in the note expected below.
    draft = draft.replaceSection(4, 1, "2");
    lane().rytmStore().setPatternDraft(9, draft);
    answered([this] { tools->newClip(); });
    const auto request = lastRequest();
    EXPECT_EQ(request["op"].toString(), "new_clip");
    EXPECT_EQ(request["track"].toString(), "track-1");
    EXPECT_EQ(request["name"].toString(), "A10");
    EXPECT_EQ(JsonText::write(request["notes"]), "[[11, 1.0, 0.125, 127]]");
    // The slot has no dump to give a length or speed, so the clip gets 16.0, the same as the empty
    // slot 10 at the end.
    EXPECT_EQ(static_cast<double>(request["duration"]), 16.0);
    EXPECT_EQ(tools->hint(), "Wrote Live clip: A10. Live Undo is available. Native performance details are a static "
                             "MIDI snapshot.");
    EXPECT_EQ(tools->liveClipReadSlot(), 9);
    EXPECT_TRUE(tools->clipMatchesStepEditor()) << "the new clip can be written again";

    selectSlot(10); // no draft at all
    answered([this] { tools->newClip(); });
    // A slot without a draft still makes a clip, with no notes in it. An empty draft is not an
    // error.
    EXPECT_EQ(JsonText::write(lastRequest()["notes"]), "[]");
    EXPECT_EQ(static_cast<double>(lastRequest()["duration"]), 16.0);
}

TEST_F(LiveClipToolsThreads, ClipDurationFollowsThePatternsLengthAndSpeed)
{
    // The length in steps is drum track 1's in normal time mode and the master length in advanced;
    // the other one is set to something else in every case.
    struct Case
    {
        int mode;
        int steps;
        int speed;
        std::optional<double> duration; // none: refused
    };
    // At speed 2 a step lasts 0.25, so 32 steps give 8.0. At speed 6 it lasts 2.0, so 16 steps
    // give 32.0. Master lengths of 0 and 1025 are out of range and count as 64 steps, giving 16.0.
    // 1024 steps at speed 6 would be 2048 and are held to 128.0. Speed 7 is unknown and refused.
    const Case cases[] = {
        {0, 32, 2, 8.0}, {0, 64, 2, 16.0},   {0, 16, 6, 32.0},    {1, 64, 2, 16.0}, {1, 16, 6, 32.0},
        {1, 0, 2, 16.0}, {1, 1025, 2, 16.0}, {1, 1024, 6, 128.0}, {1, 1, 0, 0.25},  {0, 16, 7, {}},
    };
    build();
    connectAndChoose(0);
    selectSlot(3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.mode == 0 ? "normal, " : "advanced, ") + juce::String(c.steps) +
                     " steps at speed " + juce::String(c.speed));
        auto pattern = rytmPattern(3, 9, true);
        // The length that must be ignored is 16, or 48 when the tested one is 16 itself. Reading
        // the wrong field would therefore give a different duration.
        const int other = c.steps == 16 ? 48 : 16;
        const int master = c.mode == 0 ? other : c.steps;
        pattern.raw[NativePattern::Offset::timeMode] = static_cast<uint8_t>(c.mode);
        // The master length takes two bytes, high byte first: 1025 is stored as 4 and 1. The track
        // length below has a single byte, which is enough for the 64 steps used in normal mode.
        pattern.raw[NativePattern::Offset::masterLength] = static_cast<uint8_t>(master >> 8);
        pattern.raw[NativePattern::Offset::masterLength + 1] = static_cast<uint8_t>(master & 0xff);
        pattern.raw[static_cast<size_t>(NativePattern::trackBase(0) + NativePattern::Offset::length)] =
            static_cast<uint8_t>(c.mode == 0 ? c.steps : other);
        pattern.raw[NativePattern::Offset::masterSpeed] = static_cast<uint8_t>(c.speed);
        // Replaces the record of the case before, so one lane and one connect do for the whole
        // table.
        EngineHooks::putNativeRecord(lane(), 3, {dumpOf(pattern), {}});
        if (c.duration)
        {
            answered([this] { tools->newClip(); });
            EXPECT_EQ(static_cast<double>(lastRequest()["duration"]), *c.duration);
        }
        else
        {
            sendsNothing([this] { tools->newClip(); });
            EXPECT_EQ(tools->hint(), "Unknown native pattern speed");
        }
    }
}

TEST_F(LiveClipToolsThreads, NoReplyAndAnOfflineBridgeShowTheBridgesSentence)
{
    build();
    connectAndChoose(1);
    // An empty plan means that the simulator takes the request and sends nothing back, so only the
    // bridge's time-out can end it.
    simulator->planNextRequest({});
    const auto started = juce::Time::getMillisecondCounterHiRes();
    answered([this] { tools->connect(); });
    // The time-out is 300 ms. The wide limit of 2000 allows for a slow machine and still notices a
    // longer default being used.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << "the short time-out counts";
    EXPECT_FALSE(tools->liveConnected());
    EXPECT_EQ(tools->hint(), LiveBridge::unavailableMessage);
    EXPECT_EQ(tools->liveTrackIds().size(), 3);

    // A failed clip request changes nothing of the lane.
    EngineHooks::putNativeRecord(lane(), 0, {dumpOf(rytmPattern(0, 1, true)), {}});
    selectSlot(0);
    simulator->planNextRequest({});
    // The slot has a template, so the read is sent and fails on the way, not for want of a dump.
    const auto drafts = lane().rytmStore().patternDrafts();
    answered([this] { tools->readClip(); });
    EXPECT_EQ(tools->hint(), LiveBridge::unavailableMessage);
    EXPECT_EQ(lane().rytmStore().patternDrafts(), drafts);
    EXPECT_FALSE(tools->liveClip().isObject());
}

TEST_F(LiveClipToolsThreads, OfflineBridge)
{
    build(rytm, false);
    answered([this] { tools->connect(); });
    EXPECT_FALSE(tools->liveConnected());
    EXPECT_EQ(tools->hint(), LiveBridge::unavailableMessage);
    // No connect has succeeded in this test, so there is no earlier list to keep, unlike after a
    // time-out that follows a good connect.
    EXPECT_TRUE(tools->liveTrackIds().isEmpty());
}

// While Live plays, nothing is written into the Live Set.
TEST_F(LiveClipToolsThreads, WritingToLiveWaitsForLiveToStop)
{
    build();
    connectAndChoose(0);
    ASSERT_EQ(lane().commands().setArrangement("0 A01\n"), 0);
    EngineHooks::putNativeRecord(lane(), 5, {dumpOf(rytmPattern(5, 3, true)), {}});
    selectSlot(5);
    // A clip is read first, so that writeClip() has one to replace. Its refusal below can then
    // only come from Live playing.
    answered([this] { tools->readClip(); });

    // A position of 0 or more makes the lane see Live as playing; the -1.0 further down makes it
    // stopped again.
    EngineHooks::setHostPosition(lane(), 8.0);
    sendsNothing([this] { tools->exportCues(); });
    EXPECT_EQ(tools->hint(), "Stop Live before copying cues to Live.");
    sendsNothing([this] { tools->writeClip(); });
    EXPECT_EQ(tools->hint(), "Stop Live before writing a Live clip.");
    sendsNothing([this] { tools->newClip(); });
    EXPECT_EQ(tools->hint(), "Stop Live before writing a Live clip.");

    // Reading from Live goes on.
    answered([this] { tools->readCues(); });
    // Neither clip on Drums names a pattern, so no cue is found. The hint shows that the request
    // was sent and answered while Live was playing.
    EXPECT_EQ(tools->hint(), "Read 0 cues from Drums; 2 clips need a pattern name or start note.");

    EngineHooks::setHostPosition(lane(), -1.0);
    answered([this] { tools->exportCues(); });
    EXPECT_EQ(lastRequest()["op"].toString(), "export_cues");
}

// A request the bridge refuses while another is in flight leaves that one's op and slot, so its
// reply is read as what it answers.
TEST_F(LiveClipToolsThreads, ARefusedRequestKeepsTheOneInFlight)
{
    build();
    EngineHooks::putNativeRecord(lane(), 5, {dumpOf(rytmPattern(5, 3, true)), {}});
    EngineHooks::putNativeRecord(lane(), 6, {dumpOf(rytmPattern(6, 4, true)), {}});
    selectSlot(5);
    // The 150 ms hold the first request open for the two refused calls, yet end before the 300 ms
    // time-out, so the reply still counts as good.
    simulator->planNextRequest({Answer{}.after(150)});
    // Called directly, since answered() would wait for the reply and leave nothing in flight.
    tools->readClip();
    ASSERT_TRUE(liveBridge->busy.load());

    selectSlot(6);
    tools->readClip(); // refused by the busy bridge
    EXPECT_EQ(tools->pendingLiveOp(), "read_clip");
    // The editor already shows slot 6, but the answer on its way holds the clip for slot 5. Had
    // the refused call stored its slot, that clip would land in slot 6.
    EXPECT_EQ(tools->liveClipSlot(), 5);
    tools->connect(); // refused too
    EXPECT_EQ(tools->pendingLiveOp(), "read_clip");

    ASSERT_TRUE(pumpUntil([&] { return replies == 1; }));
    EXPECT_EQ(tools->liveClipReadSlot(), 5);
    // Slot 6 has a template as well, so a reply read into the wrong slot would have been accepted
    // there and would show.
    EXPECT_EQ(lane().rytmStore().nativePatterns().at(6).edited.size(), 0u) << "slot 6 untouched";
    EXPECT_FALSE(lane().rytmStore().nativePatterns().at(5).edited.empty());
}

TEST_F(LiveClipToolsThreads, ARytmTransferKeepsTheToolsQuiet)
{
    build();
    rig->ports->addInput("rytm-in", "Rytm", "rytm");
    rig->ports->addOutput("rytm-out", "Rytm", "rytm");
    // 2000 ms is far longer than the 30 ms that sendsNothing() pumps, so the transfer is still
    // busy during the whole check.
    lane().rytmStore().rytmTransfer().setTiming(quickTiming(2000.0));
    ASSERT_TRUE(lane().rytmStore().rytmTransfer().selectPorts("rytm-in", "rytm-out", false));
    // A read with no Rytm answering keeps the worker busy until its reply times out.
    ASSERT_TRUE(lane().rytmStore().rytmTransfer().read(0, 0, false));
    ASSERT_TRUE(lane().rytmStore().rytmTransfer().busy());
    sendsNothing([this] { tools->connect(); });
    EXPECT_TRUE(tools->pendingLiveOp().isEmpty());
    // This refusal is silent: unlike a refusal for want of a track, it leaves the hint alone.
    EXPECT_EQ(tools->hint(), LiveClipTools::initialHint);
}

} // namespace kestrova::tamberlin::test::live_clip_tools_test
