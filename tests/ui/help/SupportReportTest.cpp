// The support report as the support window shows it: the keys in their order, every lane in use
// with its instrument, route, port state and cue status, the host and the machine, the activity
// log of the last hour, and nothing private (no bridge token, no home folder).

#include "ui/help/SupportReport.h"
#include "live/LiveBridge.h"
#include "platform/Json.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace kestrova::tamberlin::test::support_report_test
{
namespace
{

// Uses EXPECT because ASSERT needs a function that returns void. A text that does not parse is
// thus reported with the parser's message, and the caller goes on to its own checks.
juce::var parsed(const juce::String& text)
{
    juce::var value;
    const auto result = JsonText::parseTrusted(text, value);
    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
    return value;
}

// The object keeps its members in the order they were added, so comparing this list checks the
// order of the keys as well as their names. Anything that is not an object gives an empty list.
std::vector<juce::String> keysOf(const juce::var& object)
{
    std::vector<juce::String> keys;
    if (auto* members = object.getDynamicObject())
        for (const auto& member : members->getProperties())
            keys.push_back(member.name.toString());
    return keys;
}

// A source without a host version, which is why reports built from it have no "version" key under
// "host". Tests vary only the bridge state.
SupportReportSource source(bool bridgeOnline = false)
{
    return {"VST3", "Test Host", std::nullopt, bridgeOnline, juce::Time::getCurrentTime()};
}

// The lane object of lane number `number` in a report, or void.
juce::var laneOf(const juce::var& report, int number)
{
    if (const auto* lanes = report["lanes"].getArray())
        for (const auto& lane : *lanes)
            if (static_cast<int>(lane["lane"]) == number)
                return lane;
    // Looking up a key in a void value gives void again, so a missing lane shows up as a failed
    // comparison in the caller and not as a crash.
    return {};
}

// The machine's own answer, asked of the operating system's tool rather than through our code.
juce::String unameMachine()
{
    juce::ChildProcess uname;
    // An empty answer means the tool did not start; the caller asserts against it, so that no
    // comparison is made with nothing.
    if (!uname.start("uname -m"))
        return {};
    return uname.readAllProcessOutput().trim();
}

} // namespace

TEST(SupportReport, WritesEveryKeyInOrderOverSeveralLines)
{
    PluginRig rig;
    // Sets the starting point: no lane exists yet. The empty array checked further down shows that
    // writing a report does not list a lane in this state.
    ASSERT_FALSE(rig.master->primaryLaneCreated());
    const auto text = supportReportText(*rig.master, source(true));
    EXPECT_GT(juce::StringArray::fromLines(text).size(), 20) << "indented over lines, not one line";

    const auto report = parsed(text);
    EXPECT_EQ(keysOf(report), (std::vector<juce::String>{"format", "schemaVersion", "capturedAt", "pluginVersion",
                                                         "pluginFormat", "system", "host", "lanes", "recentActivity"}));
    EXPECT_EQ(report["format"].toString(), "QuillmarchSupportReport");
    // The JSON must hold a whole number. The cast below would also accept the text "1", so the
    // type is checked separately.
    EXPECT_TRUE(report["schemaVersion"].isInt());
    EXPECT_EQ(static_cast<int>(report["schemaVersion"]), 1);
    EXPECT_EQ(report["pluginVersion"].toString(), "0.7.21");
    EXPECT_EQ(report["pluginFormat"].toString(), "VST3");
    // Asserted because the next line follows the array pointer, which is null for any other type.
    ASSERT_TRUE(report["lanes"].isArray());
    EXPECT_EQ(report["lanes"].getArray()->size(), 0) << "no lane in use";

    const auto captured = juce::Time::fromISO8601(report["capturedAt"].toString());
    // Either time may be the later one, hence the absolute value. A text that cannot be read as a
    // time would come back as 1970 and miss the one minute limit by decades.
    EXPECT_LT(std::abs((captured - juce::Time::getCurrentTime()).inSeconds()), 60.0);
    EXPECT_TRUE(report["capturedAt"].toString().containsChar('.')) << "milliseconds";

    const auto& system = report["system"];
    EXPECT_EQ(keysOf(system), (std::vector<juce::String>{"os", "architecture", "cpu", "logicalCores", "memoryMB",
                                                         "midiInputCount", "midiOutputCount"}));
    EXPECT_GE(static_cast<int>(system["logicalCores"]), 1);
    EXPECT_GT(static_cast<int>(system["memoryMB"]), 0);

    const auto& host = report["host"];
    // "version" is absent because the source gives none; the rate and block size are there because
    // the rig's processor has been prepared.
    EXPECT_EQ(keysOf(host), (std::vector<juce::String>{"name", "sampleRate", "blockSize", "liveBridge"}));
    EXPECT_EQ(host["name"].toString(), "Test Host");
    EXPECT_DOUBLE_EQ(static_cast<double>(host["sampleRate"]), 48000.0);
    EXPECT_EQ(static_cast<int>(host["blockSize"]), 512);
    EXPECT_EQ(host["liveBridge"].toString(), "connected");
}

TEST(SupportReport, ArchitectureIsTheMachinesOwn)
{
    // Both sides are obtained separately, the report's value and the system tool's answer, so a
    // value fixed in the code would fail on another machine.
    const auto architecture = supportSystemInfo()["architecture"].toString();
    const auto machine = unameMachine();
    ASSERT_TRUE(machine.isNotEmpty());
    EXPECT_EQ(architecture, machine);
#if defined(__x86_64__)
    // On these builds the literal is checked as well, so the test does not rest on the two answers
    // agreeing alone.
    EXPECT_EQ(architecture, "x86_64");
#endif
}

TEST(SupportReport, MidiDeviceCountsAreTheListedOnes)
{
    // Puts listed test ports in place of the machine's devices while in scope, which makes exact
    // counts possible. One input against two outputs would reveal the two counts being swapped.
    ScopedInProcessMidi ports;
    ports->addOutput("out-1", "Out 1");
    ports->addOutput("out-2", "Out 2");
    ports->addInput("in-1", "In 1");
    const auto system = supportSystemInfo();
    EXPECT_EQ(static_cast<int>(system["midiInputCount"]), 1);
    EXPECT_EQ(static_cast<int>(system["midiOutputCount"]), 2);
}

TEST(SupportReport, HostObjectLeavesOutWhatTheHostNeverGave)
{
    struct Case
    {
        const char* name;
        double rate;
        int block;
        bool online;
        std::optional<juce::String> version;
        std::vector<juce::String> keys;
    };
    // A figure is left out unless it is above zero, and a version unless it has text, so 0.0, -1.0
    // and an empty string are all treated as not given. The name and the bridge state are written
    // in every case. Each list also fixes the order, with the version straight after the name.
    const Case cases[] = {
        {"never prepared", 0.0, 0, false, std::nullopt, {"name", "liveBridge"}},
        {"prepared with a version",
         44100.0,
         256,
         true,
         "12.1",
         {"name", "version", "sampleRate", "blockSize", "liveBridge"}},
        {"an empty version", 0.0, 0, false, juce::String(), {"name", "liveBridge"}},
        {"negative figures", -1.0, -64, false, std::nullopt, {"name", "liveBridge"}},
    };
    for (const auto& c : cases)
    {
        const auto host = supportHostInfo("Host", c.rate, c.block, c.online, c.version);
        EXPECT_EQ(keysOf(host), c.keys) << c.name;
        EXPECT_EQ(host["liveBridge"].toString(), c.online ? "connected" : "unavailable") << c.name;
        // Only a version with text has a key to compare; for the other cases the key list above
        // has already shown that it is missing.
        if (c.version && c.version->isNotEmpty())
        {
            EXPECT_EQ(host["version"].toString(), *c.version) << c.name;
        }
    }

    // The same rule seen through the whole report: a processor that was never prepared has no
    // sample rate or block size to give.
    Processor unprepared;
    const auto report = supportReport(unprepared.master(), source());
    EXPECT_EQ(keysOf(report["host"]), (std::vector<juce::String>{"name", "liveBridge"}));
}

TEST(SupportReport, LanesReportTheirRouteAndPortState)
{
    PluginRig rig;
    // The port has to be listed before a lane is routed to it, as the lane's "ready" depends on it
    // being found.
    rig.ports->addOutput("rytm", "Analog Rytm");
    auto& master = *rig.master;
    master.claimMasterID("abcd1234");
    master.addSingleLane(0);                    // lane 1: Rytm
    master.lane(0).setRouting(true, "rytm");    // on Direct MIDI
    // addSingleLane returns the lane's index, counted from 0, while the report numbers lanes from
    // 1. Index 1 here is therefore lane 2 below.
    const int roland = master.addSingleLane(5); // lane 2: TR-808 on its lane port
    // Parameters are floats, but the report is to write the channel as the whole number 16 and the
    // lead as the fraction 1.5, so both the types and the values are checked below.
    setParameter(master.lane(roland), "channel", 16.0f);
    setParameter(master.lane(roland), "lead", 1.5f);
    // Only this lane is switched off. The first one stays on, which shows that "enabled" is read
    // for each lane by itself.
    master.lane(roland).commands().setEnabled(false);

    const auto report = supportReport(master, source());
    ASSERT_EQ(report["lanes"].getArray()->size(), 2);

    const auto rytm = laneOf(report, 1);
    // Lists all the keys a lane can show here, in order. "midiStatus" is among them because a
    // direct route has a port whose state can be told.
    EXPECT_EQ(keysOf(rytm),
              (std::vector<juce::String>{"lane", "profile", "route", "midiStatus", "channel", "cueLeadQuarterNotes",
                                         "enabled", "sharedClock", "waitForStartCue", "status"}));
    EXPECT_EQ(rytm["profile"].toString(), "rytm");
    EXPECT_EQ(rytm["route"].toString(), "direct-midi");
    EXPECT_EQ(rytm["midiStatus"].toString(), "ready");
    EXPECT_TRUE(static_cast<bool>(rytm["enabled"]));
    EXPECT_FALSE(static_cast<bool>(rytm["sharedClock"]));
    // Compared with the lane's own status text, so the report has to use the same wording as
    // statusText; the check after it rules out two empty strings agreeing.
    EXPECT_EQ(rytm["status"].toString(), statusText(master.lane(0).status().cueStatus));
    EXPECT_TRUE(rytm["status"].toString().isNotEmpty());

    const auto tr808 = laneOf(report, 2);
    EXPECT_EQ(tr808["profile"].toString(), "tr808");
    EXPECT_EQ(tr808["route"].toString(), "virtual-midi");
    EXPECT_EQ(tr808["midiStatus"].toString(), "ready") << "the lane port's state";
    EXPECT_TRUE(tr808["channel"].isInt());
    EXPECT_EQ(static_cast<int>(tr808["channel"]), 16);
    EXPECT_TRUE(tr808["cueLeadQuarterNotes"].isDouble());
    EXPECT_DOUBLE_EQ(static_cast<double>(tr808["cueLeadQuarterNotes"]), 1.5);
    EXPECT_FALSE(static_cast<bool>(tr808["enabled"]));

    // The same lane changes its kind, and a fresh report has to follow: the route becomes
    // "host-midi" and, with no port of its own, the lane has no "midiStatus" key at all.
    master.lane(0).selectInstrument(5); // lane 1 now a software instrument in the DAW
    const auto host = laneOf(supportReport(master, source()), 1);
    EXPECT_EQ(host["route"].toString(), "host-midi");
    EXPECT_FALSE(host.hasProperty("midiStatus"));
}

TEST(SupportReport, ClockGroupRowsReportTheirOwner)
{
    PluginRig rig;
    rig.ports->addOutput("bsp", "BeatStep Pro");
    auto& master = *rig.master;
    // One call adds a group of three lanes, and the first of them owns the output and the clock
    // settings for the other two. Index 0 is lane 1 and index 3 is lane 4.
    master.addLane(9); // lanes 1 to 3, owner lane 1
    master.addLane(9); // lanes 4 to 6, owner lane 4
    master.lane(0).setRouting(true, "bsp");
    master.lane(3).setRouting(true, "bsp"); // held by the first group
    // The delayed start is set on the two owners only, on for the first and off for the second.
    // Lanes 2, 3, 5 and 6 can show these values only if the report asks their owner.
    master.lane(0).setDelayedStart(true, 5);
    master.lane(3).setDelayedStart(false, 0);
    // Makes sure of the conflict that the rest depends on: both groups ask for the same output,
    // and the second has not got it. Without this, "unavailable" below could have another cause.
    ASSERT_TRUE(test::EngineHooks::outputOwnedElsewhere(master.lane(3)));

    const auto report = supportReport(master, source());
    ASSERT_EQ(report["lanes"].getArray()->size(), 6);
    struct Row
    {
        int number;
        const char* profile;
        const char* midiStatus;
        bool waitForStartCue;
    };
    // The three rows of a group agree in all but their profile. Lanes 4 to 6 keep the route
    // "direct-midi" although the port is taken, as the route tells what was chosen and
    // "midiStatus" whether it works.
    const Row rows[] = {
        {1, "bsp-seq1", "ready", true},        {2, "bsp-seq2", "ready", true},
        {3, "bsp-drum", "ready", true},        {4, "bsp-seq1", "unavailable", false},
        {5, "bsp-seq2", "unavailable", false}, {6, "bsp-drum", "unavailable", false},
    };
    for (const auto& row : rows)
    {
        const auto lane = laneOf(report, row.number);
        EXPECT_EQ(lane["profile"].toString(), row.profile) << row.number;
        EXPECT_EQ(lane["route"].toString(), "direct-midi") << row.number;
        EXPECT_EQ(lane["midiStatus"].toString(), row.midiStatus) << row.number;
        // True for all six, including the group that could not get its output: sharing a clock
        // comes with the group and not with the port.
        EXPECT_TRUE(static_cast<bool>(lane["sharedClock"])) << row.number;
        EXPECT_EQ(static_cast<bool>(lane["waitForStartCue"]), row.waitForStartCue) << row.number;
    }
}

TEST(SupportReport, RecentActivityHoldsWhatHappenedSinceTheLastTick)
{
    PluginRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    // Runs one monitor tick by hand, so that lane 1 is already known. Lane 2 is added after it and
    // no further tick runs before the report is made.
    master.timerCallback();
    master.addSingleLane(5); // lane 2, not yet seen by the 4 Hz monitor
    const auto report = supportReport(master, source());
    const auto* events = report["recentActivity"].getArray();
    ASSERT_NE(events, nullptr);
    // Asserted because the next check reads the first event.
    ASSERT_FALSE(events->isEmpty());
    EXPECT_EQ(keysOf(events->getFirst()), (std::vector<juce::String>{"time", "category", "code"}))
        << "the master's own first event has no lane";
    // An event without a lane gives void, which casts to 0 and so cannot be taken for lane 2.
    const auto added =
        std::find_if(events->begin(), events->end(),
                     [](const juce::var& event)
                     { return event["code"].toString() == "added" && static_cast<int>(event["lane"]) == 2; });
    EXPECT_NE(added, events->end()) << "the report runs the monitor before it reads the log";
    // Neighbours are compared as parsed times. Equal ones are allowed, since several events may
    // fall within the same millisecond.
    for (int i = 1; i < events->size(); ++i)
        EXPECT_LE(juce::Time::fromISO8601((*events)[i - 1]["time"].toString()).toMilliseconds(),
                  juce::Time::fromISO8601((*events)[i]["time"].toString()).toMilliseconds())
            << "oldest first";
}

TEST(SupportReport, HoldsNoBridgeTokenAndNoHomeFolder)
{
    const auto root = uniqueTemporaryFolder("support-report");
    const auto home = root.getChildFile("home").getChildFile("alice.smith");
    ASSERT_TRUE(home.createDirectory().wasOk());
    // From here until the end of the test the home folder is the made-up one, so the name to look
    // for in the report is known.
    const ScopedVariable homeVariable("HOME", home.getFullPathName().toRawUTF8());
    const ScopedVariable config("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8());
    const ScopedVariable bridgeFile("KESTROVA_LIVE_BRIDGE_CONFIG_FILE", nullptr);
    const auto homePath = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    // The rest would prove nothing if JUCE still gave the real home folder, so the test stops here
    // in that case.
    ASSERT_EQ(homePath, home.getFullPathName());

    juce::String token;
    {
        // Needed only for its token, which stays in the written file after the bridge has gone.
        LiveBridge bridge; // writes the bridge file with a token of its own
        token = bridge.getToken();
    }
    // The token has to be long enough that finding it, or not finding it, in the report means
    // something; a very short one could turn up by chance.
    ASSERT_GE(token.length(), 16);
    ASSERT_TRUE(LiveBridge::configFile().loadFileAsString().contains(token));

    PluginRig rig;
    auto& master = *rig.master;
    master.addSingleLane(0);
    // Private text is now put in by several ways: the lane's port, its track assignment with both
    // token and path, and the two activity logs. Any of them could carry it into the report.
    master.lane(0).setRouting(true, homePath + "/ports/rytm");
    master.lane(0).commands().setLiveTrackAssignment("{\"epoch\":1,\"id\":\"" + token + "\",\"name\":\"" + homePath +
                                                     "\"}");
    EngineHooks::logSupportActivity(master.lane(0), "transfer", "backup kept in " + homePath + "/Backups/A01.syx");
    master.logSupportActivity("plugin", "state restore refused: " + homePath);
    // A sibling folder whose path begins with the same characters. Replacing the bare prefix would
    // turn it into "~2/x", so a match must end at a separator or at the end of the path.
    master.logSupportActivity("plugin", "a folder beside it: " + homePath + "2/x");

    const auto text = supportReportText(master, source(true));
    EXPECT_FALSE(text.contains(token));
    // The slash is part of the search because the sibling "alice.smith2/x" is meant to stay in the
    // report. The next check covers the path standing at the very end of a string, where a closing
    // quote follows.
    EXPECT_FALSE(text.contains("alice.smith/")) << text;
    EXPECT_FALSE(text.contains(homePath + "\"")) << text;
    EXPECT_TRUE(text.contains("backup kept in ~/Backups/A01.syx")) << "the home folder is written as ~";
    EXPECT_TRUE(text.contains("state restore refused: ~\""));
    EXPECT_TRUE(text.contains(homePath + "2/x")) << "another folder that merely starts alike stays";
    root.deleteRecursively();
}

TEST(SupportReport, HomeFolderIsMaskedAtEveryDepth)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    // The raw pointer is handed to a juce::var below, which counts references and deletes the
    // object with the last one.
    auto* inner = new juce::DynamicObject();
    // The path is placed in a key as well as in a value, since both end up in the written text.
    inner->setProperty(juce::Identifier(home + "/key"), home);
    // Covers two paths in one string, a value that is no text, and an object nested in the array.
    juce::Array<juce::var> list{juce::var(home + "/a " + home + "/b"), juce::var(7), juce::var(juce::var(inner))};
    const auto masked = withoutHomeFolder(juce::var(list));
    // Both paths in the string are replaced, the number 7 passes through unchanged, and the nested
    // key and value become "~/key" and "~".
    EXPECT_EQ(JsonText::write(masked), "[\"~/a ~/b\", 7, {\"~/key\": \"~\"}]");
}

} // namespace kestrova::tamberlin::test::support_report_test
