/*
 * Drives the Live bridge through its script operations against a simulated script and checks both
 * the replies and what the simulated Live Set holds afterwards. A test builds a request object,
 * sends it with the rig's ask, which runs the message loop until the reply arrives, and then
 * passes the reply to dataOf for a success or expectRefused for a refusal. Steps within a test
 * share one simulator, so a clip written or a transport state set by an earlier request is still
 * there for the next. Requests that carry an epoch or a snapshot must repeat the value the
 * simulator currently holds, or they are refused.
 */
#include "live/LiveBridge.h"

#include "platform/Json.h"
#include "tests/live/LiveBridgeRig.h"
#include "transfer/copy/TransferSources.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace live_bridge_ops_test
{
using namespace kestrova::tamberlin;
using namespace kestrova::tamberlin::test;

namespace
{

using Answer = LiveScriptSimulator::Answer;

// The var holds a reference-counted object, so the fields are added to the object the caller
// passed, not to a copy. The calls here pass a newly made operation, so no fields leak from one
// request into another. The request must hold an object, and a key given twice keeps its last
// value.
juce::var with(juce::var request, std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    for (const auto& [key, value] : fields)
        request.getDynamicObject()->setProperty(key, value);
    return request;
}

// Builds the nested array that "notes" carries. rows({{40, 0.5, 0.125, 90}}) is one row: pitch 40,
// start 0.5, length 0.125, velocity 90. The row length is not checked here, which lets a test send
// a row that is too short.
juce::var rows(std::initializer_list<juce::Array<juce::var>> notes)
{
    juce::Array<juce::var> all;
    for (const auto& note : notes)
        all.add(note);
    return all;
}

// An absolute deadline on the wall clock: 1500 gives one a second and a half ahead, -10 one that
// has already passed. Milliseconds since 1970 are far below 2^53, so the double holds them
// exactly.
double expiresIn(double ms)
{
    return static_cast<double>(juce::Time::currentTimeMillis()) + ms;
}

// A reply that the script refused, with its sentence.
void expectRefused(const juce::var& reply, const juce::String& sentence)
{
    // A missing "ok" would also convert to false, so its type is checked before its value.
    EXPECT_TRUE(reply["ok"].isBool());
    EXPECT_FALSE(static_cast<bool>(reply["ok"])) << JsonText::write(reply);
    EXPECT_EQ(reply["error"].toString(), sentence);
    EXPECT_FALSE(reply.getDynamicObject()->hasProperty("data"));
}

// Uses EXPECT, not ASSERT, because ASSERT can only return from a void function. After a failure
// the caller therefore goes on with whatever "data" holds, and checks array pointers itself before
// using them.
juce::var dataOf(const juce::var& reply)
{
    EXPECT_TRUE(static_cast<bool>(reply["ok"])) << JsonText::write(reply);
    EXPECT_NE(reply["data"].getDynamicObject(), nullptr);
    return reply["data"];
}

// For values such as positions and durations, where a whole number may be read back as an integer
// or a double. Pitches, programs and indexes are held to isInt instead.
bool isNumber(const juce::var& v)
{
    return v.isDouble() || v.isInt() || v.isInt64();
}

class LiveScriptOpsThreads : public LiveBridgeRig
{
protected:
    // The order matters: the base SetUp chooses the temporary folder and the bridge file's path,
    // startSimulator writes that file and listens on its port, and the bridge made last is number
    // 0, the one ask uses by default.
    void SetUp() override
    {
        LiveBridgeRig::SetUp();
        startSimulator();
        makeBridge();
    }
};

// The epoch of the simulator's example set. Tests send "set-old" where they want a mismatch.
const juce::String epoch = "set-7f3a";
const juce::String epochChanged = "The Live Set changed. Refresh Live tracks and try again.";

} // namespace

TEST_F(LiveScriptOpsThreads, TracksListsTheSetAndTheScriptsAbilities)
{
    const auto data = dataOf(ask(operation("tracks")));
    EXPECT_EQ(data["epoch"].toString(), epoch);
    EXPECT_EQ(data["host_track"].toString(), "track-3");
    // An ability missing from the reply would convert to 0 and fail here under its own name.
    for (const auto* ability : {"transport", "pattern_copy", "drum_maps", "track_routing", "cue_profiles"})
        EXPECT_EQ(static_cast<int>(data[ability]), 1) << ability;

    const auto* tracks = data["tracks"].getArray();
    ASSERT_NE(tracks, nullptr);
    ASSERT_EQ(tracks->size(), 3);
    const auto& drums = (*tracks)[0];
    EXPECT_EQ(drums["id"].toString(), "track-1");
    EXPECT_EQ(drums["name"].toString(), "Drums");
    EXPECT_TRUE(drums["index"].isInt());
    // Indexes count from 0 while the ids count from 1, so "track-3" has index 2.
    EXPECT_EQ(static_cast<int>((*tracks)[2]["index"]), 2);
    EXPECT_TRUE(drums["monitoring"].isInt());
    EXPECT_EQ(static_cast<int>(drums["monitoring"]), 0);
    EXPECT_TRUE(drums["armed"].isBool());
    EXPECT_TRUE(static_cast<bool>(drums["armed"]));
    EXPECT_EQ(drums["input_type"].toString(), "Quillmarch 1a2b3c4d Lane 2");
    EXPECT_EQ(drums["input_channel"].toString(), "All Channels");
    EXPECT_TRUE(drums["muted"].isBool());
    EXPECT_TRUE(static_cast<bool>((*tracks)[2]["muted"]));
}

TEST_F(LiveScriptOpsThreads, TransportStartsAndStopsLiveWhileTheRequestIsCurrent)
{
    // Leaves the epoch and the expiry to the caller, so that each refusal below has one cause: the
    // first has a current epoch with a past deadline, the second a future deadline with an old
    // epoch.
    const auto transport = [&](const char* action, const juce::String& e, double expires) {
        return ask(with(operation("transport"), {{"action", action}, {"epoch", e}, {"expires", expires}}));
    };

    EXPECT_TRUE(static_cast<bool>(transport("play", epoch, expiresIn(1500))["ok"]));
    EXPECT_TRUE(simulator->liveSet().playing);
    EXPECT_TRUE(static_cast<bool>(transport("stop", epoch, expiresIn(1500))["ok"]));
    EXPECT_FALSE(simulator->liveSet().playing);

    expectRefused(transport("play", epoch, expiresIn(-10)), "The transport request expired before it reached Live.");
    expectRefused(transport("play", "set-old", expiresIn(1500)), epochChanged);
    // The accepted stop left Live stopped, so this shows that neither refused "play" started it.
    EXPECT_FALSE(simulator->liveSet().playing);

    // The expiry goes out as a number of milliseconds since 1970.
    const auto sent = simulator->heard().front().request["expires"];
    // A present-day count is about 1.7e12, beyond the 32-bit range, so a plain int here would mean
    // the value had been cut.
    EXPECT_TRUE(sent.isDouble() || sent.isInt64());
}

TEST_F(LiveScriptOpsThreads, ReadCuesGivesTheTracksAssignedUnmutedClips)
{
    const auto data = dataOf(ask(with(operation("read_cues"), {{"track", "track-2"}, {"instrument", "rytm"}})));
    EXPECT_EQ(data["instrument"].toString(), "rytm");
    EXPECT_EQ(data["track"].toString(), "Rytm cues");
    // Clips left out of "cues" are counted, not dropped silently: one is skipped and two are
    // returned.
    EXPECT_EQ(static_cast<int>(data["skipped"]), 1);
    const auto* cues = data["cues"].getArray();
    ASSERT_NE(cues, nullptr);
    ASSERT_EQ(cues->size(), 2);
    EXPECT_TRUE((*cues)[0]["program"].isInt());
    EXPECT_EQ(static_cast<int>((*cues)[0]["program"]), 1);
    EXPECT_TRUE(isNumber((*cues)[0]["position"]));
    EXPECT_DOUBLE_EQ(static_cast<double>((*cues)[0]["position"]), 16.0);
    EXPECT_EQ((*cues)[0]["name"].toString(), "A02 Verse");
    EXPECT_EQ(static_cast<int>((*cues)[1]["program"]), 16);
    EXPECT_DOUBLE_EQ(static_cast<double>((*cues)[1]["position"]), 32.0);

    expectRefused(ask(with(operation("read_cues"), {{"track", "track-9"}, {"instrument", "rytm"}})),
                  "Live track not found. Refresh Live tracks.");
}

TEST_F(LiveScriptOpsThreads, ExportCuesWritesAMutedReferenceTrack)
{
    // The name is a var so that {} can stand for a slot without a name; the property is still set,
    // and is written as null.
    auto cue = [](double position, int program, juce::var name)
    {
        auto c = object();
        c.getDynamicObject()->setProperty("op", "cue");
        c.getDynamicObject()->setProperty("position", position);
        c.getDynamicObject()->setProperty("program", program);
        c.getDynamicObject()->setProperty("name", name);
        return c;
    };
    const auto data = dataOf(
        ask(with(operation("export_cues"),
                 {{"instrument", "tr808"}, {"cues", juce::Array<juce::var>{cue(0.0, 0, "Intro"), cue(16.0, 2, {})}}})));
    EXPECT_EQ(static_cast<int>(data["count"]), 2);
    EXPECT_EQ(data["track"].toString(), "Quillmarch cues (tr808)");

    const auto set = simulator->liveSet();
    // The example set has three tracks, so the fourth is the one the export added, at the end.
    ASSERT_EQ(set.tracks.size(), 4u);
    EXPECT_TRUE(set.tracks.back().muted);
    ASSERT_EQ(set.tracks.back().clips.size(), 2u);
    EXPECT_EQ(set.tracks.back().clips[1].program, 2);
    // The name went out as null for the slot without one.
    EXPECT_TRUE(simulator->heard().back().request["cues"][1]["name"].isVoid());

    // A text in place of the list is refused by the script; the bridge passes such a request on.
    expectRefused(ask(with(operation("export_cues"), {{"instrument", "tr808"}, {"cues", "none"}})),
                  "Cue export needs an instrument and a list of cues.");
}

// Notes that start or last under a hundredth of a quarter note reach the plug-in as the doubles
// the script sent, written by our writer (the simulator's) or by a Python script's json module,
// and the clip converts with them.
TEST_F(LiveScriptOpsThreads, ClipNotesUnderAHundredthOfAQuarterNoteComeThroughExactly)
{
    // Pitch, start, length and velocity. The starts and lengths include fractions with no exact
    // decimal form, so a writer that rounds to a few digits would change them.
    const std::vector<LiveNote> notes = {{36, 1.0 / 600.0, 1.0 / 600.0, 100},
                                         {38, 0.005, 1.0 / 300.0, 90},
                                         {40, 1.0 / 60000.0, 0.0001, 80},
                                         {42, 2.0 / 3.0, 1.0 / 120.0, 70}};
    auto set = simulator->liveSet();
    set.tracks[0].clips[0].notes = notes;
    // Long enough for the last note, which ends at 2/3 + 1/120 = 0.675.
    set.tracks[0].clips[0].duration = 1.0;
    simulator->setLiveSet(set);

    // The reply as a Python script's json module writes it for the same notes.
    const auto pythonReply = [](const juce::String& id)
    {
        // The outer id must be the request's own, or the bridge would ignore the text as not its
        // reply; the inner "clip-1" is the clip's. The digits are the shortest that read back as
        // the same double, so 1/600 is written 0.0016666666666666668.
        return "{\"id\": \"" + id.toStdString() +
               "\", \"ok\": true, \"data\": {\"name\": \"Short\", \"duration\": 1.0, \"notes\": "
               "[[36, 0.0016666666666666668, 0.0016666666666666668, 100], [38, 0.005, 0.0033333333333333335, 90], "
               "[40, 1.6666666666666667e-05, 0.0001, 80], [42, 0.6666666666666666, 0.008333333333333333, 70]], "
               "\"id\": \"clip-1\", \"snapshot\": \"s-1\"}}";
    };

    for (const bool python : {false, true})
    {
        SCOPED_TRACE(python ? "a Python script's texts" : "our writer's texts");
        // The planned answer applies to the next request alone. The first round has no plan and
        // gets the simulator's own answer.
        if (python)
            simulator->planNextRequest({Answer{}.replacedBy(pythonReply)});

        const auto data = dataOf(ask(operation("read_clip")));
        const auto* rows = data["notes"].getArray();
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->size(), static_cast<int>(notes.size()));
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& row = (*rows)[static_cast<int>(i)];
            // EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ accepts a difference of a few units in the
            // last place, which would hide a rounding.
            EXPECT_EQ(static_cast<double>(row[1]), notes[i].start) << i;
            EXPECT_EQ(static_cast<double>(row[2]), notes[i].length) << i;
        }

        const auto pattern = transferFromLive(data);
        // Even the shortest note, 0.0001 long, must survive the conversion and keep its place in
        // the order.
        ASSERT_EQ(pattern.notes.size(), notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ(pattern.notes[i].start, notes[i].start) << i;
            EXPECT_EQ(pattern.notes[i].length, notes[i].length) << i;
        }
    }
}

// The steps build on each other: the read supplies the id and snapshot for the write, the write
// makes that snapshot stale, and clips are then added to the same track.
TEST_F(LiveScriptOpsThreads, ClipsAreReadReplacedAndCreated)
{
    const auto read = dataOf(ask(operation("read_clip")));
    EXPECT_EQ(read["name"].toString(), "Beat A");
    EXPECT_TRUE(isNumber(read["duration"]));
    EXPECT_DOUBLE_EQ(static_cast<double>(read["duration"]), 4.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(read["position"]), 16.0);
    EXPECT_EQ(read["id"].toString(), "clip-1");
    EXPECT_EQ(read["snapshot"].toString(), "s-1");
    const auto* notes = read["notes"].getArray();
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->size(), 2);
    const auto& first = *(*notes)[0].getArray();
    ASSERT_EQ(first.size(), 4);
    EXPECT_TRUE(first[0].isInt());
    EXPECT_EQ(static_cast<int>(first[0]), 36);
    EXPECT_DOUBLE_EQ(static_cast<double>(first[1]), 0.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(first[2]), 0.25);
    EXPECT_EQ(static_cast<int>(first[3]), 127);
    EXPECT_DOUBLE_EQ(static_cast<double>((*notes)[1][1]), 1.0);

    const auto newNotes = rows({{40, 0.5, 0.125, 90}});
    // Hands back the id and snapshot just read, which is how the script can tell that the clip has
    // not changed in between.
    const auto written = dataOf(
        ask(with(operation("write_clip"),
                 {{"clip", read["id"]}, {"snapshot", read["snapshot"]}, {"notes", newNotes}, {"duration", 8.0}})));
    EXPECT_EQ(written["name"].toString(), "Beat A");
    EXPECT_EQ(written["id"].toString(), "clip-1");
    EXPECT_NE(written["snapshot"].toString(), "s-1") << "a new stamp for the next write";
    // The clip had two notes and the request carried one, so a count of 1 shows replacement, not
    // appending.
    EXPECT_EQ(simulator->liveSet().tracks[0].clips[0].notes.size(), 1u);

    // The stamp read first is stale now.
    expectRefused(ask(with(operation("write_clip"),
                           {{"clip", "clip-1"}, {"snapshot", "s-1"}, {"notes", newNotes}, {"duration", 8.0}})),
                  "The Live clip changed since it was read. Read it again before replacing its notes.");

    // Neither position nor epoch is given, and the script accepts the clip without them.
    const auto made = dataOf(ask(
        with(operation("new_clip"), {{"track", "track-1"}, {"name", "A01"}, {"notes", newNotes}, {"duration", 16.0}})));
    EXPECT_EQ(made["name"].toString(), "A01");
    EXPECT_TRUE(made["id"].toString().isNotEmpty());
    EXPECT_TRUE(made["snapshot"].toString().isNotEmpty());

    // The pattern-copy form: at a position of the Arrangement, within the epoch.
    EXPECT_TRUE(static_cast<bool>(ask(with(operation("new_clip"), {{"track", "track-1"},
                                                                   {"name", "Copied"},
                                                                   {"notes", newNotes},
                                                                   {"duration", 4.0},
                                                                   {"position", 32.0},
                                                                   {"epoch", epoch}}))["ok"]));
    EXPECT_EQ(simulator->liveSet().tracks[0].clips.back().position, 32.0);
    expectRefused(ask(with(operation("new_clip"), {{"track", "track-1"},
                                                   {"name", "Copied"},
                                                   {"notes", newNotes},
                                                   {"duration", 4.0},
                                                   {"position", 32.0},
                                                   {"epoch", "set-old"}})),
                  epochChanged);
    expectRefused(ask(with(operation("new_clip"),
                           {{"track", "track-9"}, {"name", "A01"}, {"notes", newNotes}, {"duration", 16.0}})),
                  "Live track not found. Refresh Live tracks.");
    // The row lacks its velocity. The track exists and no epoch is sent, so the row is the cause
    // of the refusal.
    expectRefused(
        ask(with(operation("new_clip"),
                 {{"track", "track-1"}, {"name", "A01"}, {"notes", rows({{40, 0.5, 0.125}})}, {"duration", 16.0}})),
        "Clip notes must be rows of pitch, start, length and velocity.");

    // read_clip names no clip and works on the selected one. Clearing the selection comes last
    // because the set stays without one from here on.
    auto set = simulator->liveSet();
    set.selectedClip = {};
    simulator->setLiveSet(set);
    expectRefused(ask(operation("read_clip")), "Select a MIDI clip in Live first.");
}

TEST_F(LiveScriptOpsThreads, DrumMapsListsTheRacksWithTheirPads)
{
    // The track field asks for the racks of one track; the refused request at the end leaves it
    // out.
    const auto data = dataOf(ask(with(operation("drum_maps"), {{"epoch", epoch}, {"track", "track-1"}})));
    const auto* kits = data["kits"].getArray();
    ASSERT_NE(kits, nullptr);
    ASSERT_EQ(kits->size(), 1);
    const auto& kit = (*kits)[0];
    EXPECT_EQ(kit["id"].toString(), "rack-1");
    EXPECT_EQ(kit["name"].toString(), "808 Core Kit");
    EXPECT_EQ(kit["track"].toString(), "track-1");
    EXPECT_EQ(kit["track_name"].toString(), "Drums");
    // The rack has a snapshot of its own, separate from the clips' "s-1" stamps.
    EXPECT_EQ(kit["snapshot"].toString(), "pads-1");
    EXPECT_EQ(kit["input_type"].toString(), "Quillmarch 1a2b3c4d Lane 2");
    EXPECT_EQ(static_cast<int>(kit["monitoring"]), 0);
    EXPECT_TRUE(static_cast<bool>(kit["armed"]));
    const auto* pads = kit["pads"].getArray();
    ASSERT_NE(pads, nullptr);
    ASSERT_EQ(pads->size(), 3);
    EXPECT_TRUE((*pads)[1]["note"].isInt());
    EXPECT_EQ(static_cast<int>((*pads)[1]["note"]), 38);
    EXPECT_EQ((*pads)[1]["name"].toString(), "Snare 808");

    expectRefused(ask(with(operation("drum_maps"), {{"epoch", "set-old"}})), epochChanged);
}

// An op the script does not know is refused by the script in its own words, and delivered.
TEST_F(LiveScriptOpsThreads, UnknownOpIsRefusedByTheScript)
{
    // The expected sentence holds quotation marks around the operation's name, so the comparison
    // also covers their escaping on the way through JSON.
    expectRefused(ask(operation("rename_set")),
                  "QuillmarchBridge does not know the operation \"rename_set\". Install the updated bridge.");
}

} // namespace live_bridge_ops_test
