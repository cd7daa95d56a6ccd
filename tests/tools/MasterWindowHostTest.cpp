// The plug-in's master window in the headless host's GUI mode, on the real bundle: the host opens
// it as a DAW does, drives it through the X server by the controls' accessible titles, and plays
// meanwhile; nothing may assert, and the window must come back as it was left.

#include "tests/support/HostGuiFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::master_window_host_test
{
namespace
{
// Adds a lane (or group) of a built-in instrument through the chooser and the Add lane button,
// and waits for the overview's row of the last lane it adds.
std::string addLane(const std::string& instrument, int lastLane)
{
    return "click \"Add instrument profile\"\n"
           "menu \"" +
           instrument +
           "\"\n"
           "click \"Add instrument lane\"\n"
           "wait \"Select lane " +
           std::to_string(lastLane) + "\"\n";
}

const std::string rytm = "Elektron Analog Rytm";
const std::string drumMachine = "Roland Cloud TR-808";
const std::string beatStepGroup = "Arturia BeatStep Pro (3 rows)";

class MasterWindowHostDesktop : public HostGuiFixture
{
protected:
    MasterWindowHostDesktop()
        : HostGuiFixture(QUILLMARCH_HOST_PATH, QUILLMARCH_BUNDLE_PATH, "quillmarch-master-window-host")
    {
    }

    // The line that "controls" printed for the first control titled or named name, among the
    // lines from index from up to the next echoed script line.
    static std::string controlLine(const HostRun& run, const std::string& name, std::size_t from)
    {
        for (auto index = from; index < run.lines.size() && run.lines[index].rfind("[", 0) != 0; ++index)
        {
            const auto& line = run.lines[index];
            const auto start = line.find_first_not_of(' ');
            if (line.find("name \"" + name + "\" at ") != std::string::npos ||
                (start != std::string::npos && line.compare(start, name.size() + 9, "\"" + name + "\" name \"") == 0))
                return line;
        }
        return {};
    }

    // The index of the first line of each listing that "controls" printed, in the run's order.
    static std::vector<std::size_t> controlListings(const HostRun& run)
    {
        std::vector<std::size_t> listings;
        for (std::size_t index = 0; index < run.lines.size(); ++index)
            if (run.lines[index].size() > 10 &&
                run.lines[index].compare(run.lines[index].size() - 10, 10, "] controls") == 0)
                listings.push_back(index + 1);
        return listings;
    }
};

TEST_F(MasterWindowHostDesktop, OpensAtItsDefaultSizeKeepsToItsLimitsAndTakesBothScales)
{
    const auto run = runUi(addLane(drumMachine, 1) + "resize 100 100\n"
                                                     "resize 3000 3000\n"
                                                     "resize 1120 850\n"
                                                     "snapshot window.png\n"
                                                     "scale 2\n"
                                                     "scale 1\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const auto* line :
         {"opened the editor window: 1120 x 850", "resized the window: 1040 x 800", "resized the window: 1700 x 1200",
          "resized the window: 1120 x 850", "scaled the window by 1: 1120 x 850"})
        EXPECT_TRUE(run.hasLine(line)) << "missing \"" << line << "\" in\n" << run.output;
    EXPECT_EQ(run.linesStartingWith("scaled the window by 2: ").size(), 1u) << run.output;
    const auto picture = juce::ImageFileFormat::loadFrom(folder.getChildFile("window.png"));
    ASSERT_TRUE(picture.isValid()) << run.output;
    // The window's background, not the host's black.
    EXPECT_EQ(picture.getPixelAt(700, 500).getARGB(), 0xff131417u);
}

TEST_F(MasterWindowHostDesktop, AFailedWaitShowsWhatEachControlIsAndHolds)
{
    const auto run = runUi("click \"Add instrument profile\"\n"
                           "menu \"" +
                           rytm +
                           "\"\n"
                           "wait \"No such control\" within 0.5\n");
    ASSERT_EQ(run.exitCode, 1) << run.output;
    const auto error = run.find("error: ");
    ASSERT_LT(error, run.lines.size()) << run.output;
    EXPECT_NE(run.lines[error].find("No control titled \"No such control\" showed within 0.5 s. The controls then:"),
              std::string::npos)
        << run.lines[error];
    const auto after = [&](const std::string& line) {
        return std::find(run.lines.begin() + static_cast<std::ptrdiff_t>(error), run.lines.end(), line) !=
               run.lines.end();
    };
    for (const auto& line : {"\"Add instrument profile\" enabled, holds id 1 showing \"" + rytm + "\"",
                             std::string("\"Add instrument lane\" enabled"), std::string("\"Master help\" disabled"),
                             std::string("no menu is open")})
        EXPECT_TRUE(after(line)) << "missing \"" << line << "\" in\n" << run.output;
}

// The host closes the window and releases the plug-in as soon as the script ends: a click into a
// text field just before must leave nothing of the window running into the plug-in's shutdown, and
// a script that fails after a lane has listed the MIDI ports ends the host with its error's code.
TEST_F(MasterWindowHostDesktop, TheHostEndsCleanlyRightAfterAClickIntoATextFieldAndFailsWithTheScriptsCode)
{
    struct Case
    {
        std::string lastLines;
        int exitCode;
    };
    const Case cases[] = {
        {"click \"Search help\"\n", 0},
        {"wait \"No such control\" within 0.2\n", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lastLines);
        const auto run = runUi(addLane(rytm, 1) + "click \"Toggle lane details\"\nclick \"Help\"\n" + c.lastLines);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(run.linesStartingWith("error: ").size(), c.exitCode == 0 ? 0u : 1u) << run.output;
    }
}

TEST_F(MasterWindowHostDesktop, ACueDoubleClickedOnTheOverviewAtBarThreePlaysItsProgramChangeTheLeadBefore)
{
    // The overview of the 1120 px window is 1092 px wide: its timeline starts at x 306 and shows
    // bars 1 to 16 on 1092 - 316 px, so bar 3 (two bars from the start) is at 306 + 97; the
    // lane's strip lies in its row, 30 px below the ruler.
    const auto run = runUi(addLane(rytm, 1) + "wait \"Lane 1 empty cue guidance\"\n"
                                              "double-click \"All instrument timelines\" at 403 100\n"
                                              "wait \"Lane 1 empty cue guidance\" gone\n"
                                              "play\n"
                                              "run 4 bars\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::regex programChange(R"(block \d+ offset \d+ sample \d+ ppq (\S+) program-change ch 1 program 0)");
    std::vector<double> positions;
    for (const auto& line : run.lines)
    {
        std::smatch match;
        if (std::regex_match(line, match, programChange))
            positions.push_back(std::stod(match[1]));
    }
    // Bar 3 starts at quarter note 8; the cue lead is 1 quarter note.
    ASSERT_EQ(positions.size(), 1u) << run.output;
    EXPECT_DOUBLE_EQ(positions.front(), 7.0);
}

TEST_F(MasterWindowHostDesktop, EveryLaneOfRytmBeatStepProAndADefinitionShowsEveryPageAndSection)
{
    // A custom instrument in the library folder, as an import leaves it.
    const auto library = folder.getChildFile("config/Kestrova/Quillmarch/Instrument Library");
    ASSERT_TRUE(library.createDirectory().wasOk());
    ASSERT_TRUE(library.getChildFile("test.mono.rig@1.json")
                    .replaceWithText(R"({"format":"QuillmarchInstrument","schemaVersion":1,"id":"test.mono.rig",)"
                                     R"("revision":1,"name":"Test Mono Rig","patternSets":{"set":{"scope":)"
                                     R"("device-slots","slots":[{"type":"program-change","id":"s0","label":)"
                                     R"("Slot 0","value":100}]}},"parts":[{"id":"mono","name":"Mono part",)"
                                     R"("patternSet":"set","defaultChannel":3}],"playback":[{"mode":"external",)"
                                     R"("routes":["daw-midi","direct-midi"],"entryPolicies":["with-host"],)"
                                     R"("defaultLeadQuarterNotes":2}]})"));

    // Lane 1 the Rytm, lanes 2 to 4 the BeatStep Pro group, lane 5 the definition.
    std::string script = addLane(rytm, 1) + addLane(beatStepGroup, 4) + addLane("Test Mono Rig (rev 1)", 5) +
                         "play\n"
                         // The definition lane, selected as it was added.
                         "click \"Toggle lane details\"\n"
                         "click \"Setup\"\n"
                         "click \"Setup: Playback\"\n"
                         "click \"Setup: Connections\"\n"
                         "click \"Setup: Configurations\"\n"
                         "wait \"Setup: REST pattern\" gone within 1\n"
                         "click \"Toggle lane details\"\n";
    // The Rytm lane and two of the group's are selected on the overview with the lower editor
    // closed (the overview then shows their rows in full), and each one's editor opened below it.
    for (int lane = 1; lane <= 3; ++lane)
    {
        script += "click \"Select lane " + std::to_string(lane) +
                  "\"\n"
                  "click \"Toggle lane details\"\n"
                  "click \"Setup\"\n";
        for (const auto* section : {"Playback", "Connections", "Configurations"})
            script += std::string("click \"Setup: ") + section + "\"\n";
        if (lane == 1)
            for (const auto* section : {"REST pattern", "Restore backup", "MIDI diagnostics"})
                script += std::string("click \"Setup: ") + section + "\"\n";
        else
            script += "wait \"Setup: REST pattern\" gone within 1\n"; // the Rytm lane's sections only
        script += "click \"Pattern Editor\"\n";
        // Lanes 2 and 3 play the group's two sequencer rows.
        script += lane == 1 ? "wait \"Rytm pattern slot\"\n" : "wait \"BSP piano roll\"\n";
        script += "click \"Toggle lane details\"\n";
    }
    script += "run 1 bar\n"
              "reopen-editor\n"
              "wait \"Add instrument lane\"\n";
    const auto run = runUi(script);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.linesStartingWith("error").empty()) << run.output;
}

TEST_F(MasterWindowHostDesktop, ReopenedWindowBringsBackTheLowerEditorItsHeightAndTheSelectedLane)
{
    // Lane 2, the Rytm lane, is selected when it is added; a window that forgot it would select
    // the lowest lane, whose editor has no Rytm pattern slot.
    const auto run = runUi(addLane(drumMachine, 1) + addLane(rytm, 2) +
                           "click \"Toggle lane details\"\n"
                           "wait \"Rytm pattern slot\"\n"
                           "drag \"Resize lower editor\" by 0 -100\n"
                           "controls\n"
                           "reopen-editor\n"
                           "wait \"Rytm pattern slot\"\n"
                           "controls\n"
                           "save\n"
                           "restore\n"
                           "wait \"Add instrument lane\"\n"
                           "save\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto listings = controlListings(run);
    ASSERT_EQ(listings.size(), 2u) << run.output;
    const auto before = listings[0];
    const auto after = listings[1];
    ASSERT_LT(after, run.lines.size()) << run.output;
    const auto heightBefore = controlLine(run, "Selected lane device view", before);
    ASSERT_FALSE(heightBefore.empty()) << run.output;
    EXPECT_NE(heightBefore.find("at 14 328 size 1092 480"), std::string::npos) << heightBefore; // 100 px higher
    EXPECT_EQ(controlLine(run, "Selected lane device view", after), heightBefore) << run.output;
    EXPECT_EQ(controlLine(run, "Resize lower editor", after), controlLine(run, "Resize lower editor", before));
    const auto saved = run.linesStartingWith("saved the state of instance 1: ");
    ASSERT_EQ(saved.size(), 2u) << run.output;
    EXPECT_EQ(saved[0], saved[1]) << "the restore with the window open changed the state";
}

// The screen bounds that "controls" printed on a line: "... at X Y size W H".
juce::Rectangle<int> boundsOn(const std::string& line)
{
    std::smatch match;
    if (!std::regex_search(line, match, std::regex(R"( at (-?\d+) (-?\d+) size (\d+) (\d+)$)")))
        return {};
    return {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
}

TEST_F(MasterWindowHostDesktop, HelpShowsItsActionButtonInTheLowerEditorAtEverySize)
{
    // The Rytm lane's help on "Connect the Analog Rytm", the list's third topic, in the window at
    // its default size and taller; then its button at the minimum size, which opens Connections with
    // its routing row in view; its checklist lies below that, reached by scrolling.
    const auto run = runUi(addLane(rytm, 1) + "click \"Toggle lane details\"\n"
                                              "click \"Help\"\n"
                                              "click \"Help topics\" at 100 110\n"
                                              "wait \"Open task controls\"\n"
                                              "controls\n"
                                              "screenshot help-default.png\n"
                                              "resize 1120 1100\n"
                                              "controls\n"
                                              "screenshot help-taller.png\n"
                                              "resize 1040 800\n"
                                              "controls\n"
                                              "screenshot help-minimum.png\n"
                                              "click \"Open task controls\"\n"
                                              "wait \"Task help\" gone\n"
                                              "wait \"Setup: Connections\"\n"
                                              "wait \"MIDI routing\"\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto listings = controlListings(run);
    const char* pictures[] = {"help-default.png", "help-taller.png", "help-minimum.png"};
    ASSERT_EQ(listings.size(), std::size(pictures)) << run.output;
    for (std::size_t at = 0; at < listings.size(); ++at)
    {
        const auto* picture = pictures[at];
        const auto listing = listings[at];
        SCOPED_TRACE(picture);
        const auto shown = boundsOn(controlLine(run, "Selected lane device view", listing));
        ASSERT_FALSE(shown.isEmpty()) << run.output;
        for (const auto* part :
             {"Close help", "Search help", "Help topics", "Help article scroll area", "Open task controls"})
        {
            const auto bounds = boundsOn(controlLine(run, part, listing));
            EXPECT_TRUE(shown.contains(bounds))
                << part << " at " << bounds.toString() << " outside " << shown.toString();
        }
        // The screen shows the button in its colour left of its caption: the accent 0xff35c4d4,
        // which the framework paints a little less saturated.
        const auto button = boundsOn(controlLine(run, "Open task controls", listing));
        const auto screen = juce::ImageFileFormat::loadFrom(folder.getChildFile(picture));
        ASSERT_TRUE(screen.isValid()) << run.output;
        const auto pixel = screen.getPixelAt(button.getX() + 8, button.getCentreY());
        EXPECT_NEAR(pixel.getRed(), 0x35, 24) << pixel.toDisplayString(true);
        EXPECT_NEAR(pixel.getGreen(), 0xc4, 24) << pixel.toDisplayString(true);
        EXPECT_NEAR(pixel.getBlue(), 0xd4, 24) << pixel.toDisplayString(true);
    }
}

TEST_F(MasterWindowHostDesktop, RemovingTheSelectedLaneWhileItsEditorShows)
{
    const auto run = runUi(addLane(drumMachine, 1) + addLane(rytm, 2) +
                           "click \"Toggle lane details\"\n"
                           "wait \"Rytm pattern slot\"\n"
                           "click \"Quillmarch options\"\n"
                           "menu \"Remove lane\"\n"
                           "wait \"Instrument profile\"\n" // the remaining lane's editor, on its Setup page
                           "play\n"
                           "run 2 bars\n"
                           "controls\n"
                           "close-editor\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto listed = run.find("[", run.find("ran 2 bars")) + 1; // the "controls" listing
    EXPECT_FALSE(controlLine(run, "Setup", listed).empty()) << run.output;
    EXPECT_TRUE(controlLine(run, "Rytm pattern slot", listed).empty()) << run.output;
}

TEST_F(MasterWindowHostDesktop, HostOpensAndClosesTheWindowWhileTheAudioRunsAndClosesItAfterReleasing)
{
    const auto run = runUi(addLane(drumMachine, 1) + addLane(rytm, 2) +
                           "click \"Toggle lane details\"\n"
                           "wait \"Rytm pattern slot\"\n"
                           "play\n"
                           "reopen-editor 50 times\n"
                           "wait \"Rytm pattern slot\"\n"
                           "scale 2\n"
                           "reopen-editor\n"
                           "scale 1\n"
                           "release\n"
                           "close-editor\n"
                           "open-editor\n"
                           "release\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.linesStartingWith("opened the editor window: ").size(), 53u) << run.output;
    // After the script the host closes the window and deletes the plug-in right after it.
    EXPECT_NE(run.find("done: "), run.lines.size()) << run.output;
}

} // namespace
} // namespace kestrova::tamberlin::test::master_window_host_test
