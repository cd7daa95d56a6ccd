// The headless host's GUI mode on a small test plug-in whose editor has a few titled controls
// and a pop-up menu: every action of the UI script reaches the plug-in through the X server,
// and the plug-in shows what it received in the title of a label (which the host waits for)
// or in the MIDI it sends (which the host prints while the audio keeps running).

#include "tests/support/HostGuiFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace kestrova::tamberlin::test
{
namespace
{
// The host on a small test plug-in whose editor has a few titled controls and a pop-up menu.
class HeadlessHostGuiDesktop : public HostGuiFixture
{
protected:
    HeadlessHostGuiDesktop()
        : HostGuiFixture(QUILLMARCH_HOST_PATH, QUILLMARCH_WINDOW_TEST_BUNDLE_PATH, "quillmarch-host-gui-test")
    {
    }
};

TEST_F(HeadlessHostGuiDesktop, ClicksTypingKeysAndMenuChoicesReachTheEditorsControls)
{
    const auto run = runUi("click \"Count presses\"\n"
                           "wait \"Pressed 1\"\n"
                           "click \"Name field\"\n"
                           "type \"Hello, you 42!\"\n"
                           "wait \"Name: Hello, you 42!\"\n"
                           "click \"Open test menu\"\n"
                           "wait menu open\n"
                           "menu \"Second\"\n"
                           "wait \"Chose item 2\"\n"
                           "wait menu closed\n"
                           "click \"Open test menu\"\n"
                           "wait menu open\n"
                           "key Escape\n"
                           "wait \"Menu dismissed\"\n"
                           // A menu that opens from a message its click posted takes the next key.
                           "click \"Open posted menu\"\n"
                           "key Escape\n"
                           "wait \"Posted menu dismissed\"\n"
                           "double-click \"Test pad\" at 30 40\n"
                           "wait \"Double-click at 30 40\"\n"
                           "right-click \"Test pad\" at 5 6\n"
                           "wait \"Pop-up click at 5 6\"\n"
                           "click \"Test pad\" at 9 9\n" // a plain click is no pop-up click
                           "key l ctrl\n"                // Ctrl alone is not the toggle
                           "key L ctrl alt shift\n"
                           "wait \"Toggled 1\"\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.hasLine("opened the editor window: 420 x 300")) << run.output;
    EXPECT_TRUE(run.hasLine("chose \"Second\" from the menu")) << run.output;
    // The press reached the plug-in's audio side and came out of a block the host played on its
    // own between the script's lines.
    const std::regex pressed(R"(block \d+ offset 0 sample \d+ ppq 0 control-change ch 1 controller 20 value 1)");
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(),
                            [&](const std::string& line) { return std::regex_match(line, pressed); }))
        << run.output;
    EXPECT_NE(run.find("done: "), run.lines.size()) << run.output;
}

TEST_F(HeadlessHostGuiDesktop, ResizesWithinThePluginsLimitsScalesAndPicturesTheWindow)
{
    const auto run = runUi("resize 2000 2000\n"
                           "resize 10 10\n"
                           "resize 500 400\n"
                           "snapshot window.png\n"
                           "scale 2\n"
                           "scale 1\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const auto* line :
         {"resized the window: 800 x 600", "resized the window: 300 x 200", "resized the window: 500 x 400",
          "scaled the window by 2: 1000 x 800", "scaled the window by 1: 500 x 400"})
        EXPECT_TRUE(run.hasLine(line)) << "missing \"" << line << "\" in\n" << run.output;

    const auto picture = juce::ImageFileFormat::loadFrom(folder.getChildFile("window.png"));
    ASSERT_TRUE(picture.isValid()) << run.output;
    EXPECT_EQ(picture.getWidth(), 500);
    EXPECT_EQ(picture.getHeight(), 400);
    // The plug-in's pad (at 10, 90, 200 x 100) in its colour, the editor's black around it.
    EXPECT_EQ(picture.getPixelAt(110, 140).getARGB(), juce::Colours::darkslategrey.getARGB());
    EXPECT_EQ(picture.getPixelAt(300, 300).getARGB(), juce::Colours::black.getARGB());
}

TEST_F(HeadlessHostGuiDesktop, StateAndTheEditorSurviveReopeningAndARestoreWithTheWindowOpen)
{
    const auto run = runUi("click \"Name field\"\n"
                           "type \"Alpha\"\n"
                           "wait \"Name: Alpha\"\n"
                           "save\n"
                           "reopen-editor\n"
                           "wait \"Name: Alpha\"\n" // the new editor reads the lane
                           "click \"Name field\"\n"
                           "key a ctrl\n"
                           "type \"Beta\"\n"
                           "wait \"Name: Beta\"\n"
                           "restore\n"
                           "reopen-editor 20 times\n"
                           "wait \"Name: Alpha\"\n"
                           "release\n"
                           "close-editor\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.linesStartingWith("opened the editor window: 420 x 300").size(), 22u) << run.output;
    EXPECT_EQ(run.linesStartingWith("closed the editor window").size(), 22u) << run.output;
    EXPECT_TRUE(run.hasLine("released the resources of instance 1")) << run.output;
}

TEST_F(HeadlessHostGuiDesktop, MeasuresTheProcessorTimeWithTheWindowOpen)
{
    const auto run = runUi("measure-cpu 0.3\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto lines = run.linesStartingWith("cpu: ");
    ASSERT_EQ(lines.size(), 1u) << run.output;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        lines.front(), match,
        std::regex(
            R"(cpu: (\d+\.\d\d)% of one core over (\d+\.\d) s \((\d+\.\d{3}) s of processor time, (\d+) wake-ups a second\))")))
        << lines.front();
    EXPECT_GE(std::stod(match[2]), 0.3);
    EXPECT_GT(std::stod(match[3]), 0.0); // the audio ran meanwhile
    EXPECT_GT(std::stoi(match[4]), 0);   // the audio thread waits for each block's time
}

TEST_F(HeadlessHostGuiDesktop, AFailingLineStopsTheScriptWithOneErrorNamingIt)
{
    struct Case
    {
        const char* script;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"wait \"Count presses\"\nwait \"No such control\" within 0.2\n", 2,
         "No control titled \"No such control\" showed within 0.2 s"},
        {"wait \"Count presses\" gone within 0.2\n", 1, "A control titled \"Count presses\" still showed"},
        {"menu \"First\" within 0.2\n", 1, "No open menu showed an item \"First\""},
        {"click \"Open test menu\"\nwait menu open\nmenu \"Not now\" within 0.5\n", 3,
         "No open menu showed an item \"Not now\""}, // a disabled item cannot be chosen
        {"wait menu open within 0.2\n", 1, "No menu opened within 0.2 s"},
        {"close-editor\nsnapshot x.png\n", 2, "The editor window is closed"},
        {"open-editor\n", 1, "The editor window is open already"},
        {"key NoSuchKey\n", 1, "There is no key named \"NoSuchKey\""},
        {"\nclick\n", 2, "write a click as: click \"TITLE\""},
        {"click \"Count presses\" at 5\n", 1, "write a click as"},
        {"wait \"Count presses\" within soon\n", 1, "\"soon\" is not a number of seconds"},
        {"type \"unclosed\n", 1, "a quoted text is not closed"},
        {"scale 9\n", 1, "a scale factor must lie between 0.25 and 4, not 9"},
        {"tempo fast\n", 1, "\"fast\" is not a tempo"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        const auto run = runUi(c.script);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const auto errors = run.linesStartingWith("error: ");
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_NE(errors.front().find("test.ui:" + std::to_string(c.line) + ": "), std::string::npos) << errors.front();
        EXPECT_NE(errors.front().find(c.message), std::string::npos) << errors.front();
    }
}

TEST_F(HeadlessHostGuiDesktop, TheGuiModeNeedsItsScript)
{
    const auto missing = folder.getChildFile("missing.ui").getFullPathName();
    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };
    const Case cases[] = {
        {{QUILLMARCH_HOST_PATH, "--gui", QUILLMARCH_WINDOW_TEST_BUNDLE_PATH}, "--gui needs --ui-script FILE"},
        {{QUILLMARCH_HOST_PATH, "--ui-script", missing, QUILLMARCH_WINDOW_TEST_BUNDLE_PATH}, "--ui-script needs --gui"},
        {{QUILLMARCH_HOST_PATH, "--gui", "--ui-script", missing, QUILLMARCH_WINDOW_TEST_BUNDLE_PATH},
         "cannot read the UI script"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        const auto run = runProgram(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        const auto errors = run.linesStartingWith("error: ");
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_NE(errors.front().find(c.message), std::string::npos) << errors.front();
    }
}

} // namespace
} // namespace kestrova::tamberlin::test
