// Typing into the plug-in's text fields in the headless host's GUI mode under a window manager,
// as on a Linux desktop: the host's editor window is a top-level frame that the window manager
// focuses on every click, and the plug-in's own window sits inside it. Every text field of the
// master window and of the lane editor is clicked and typed into by real X events, and the text
// must reach the field.

#include "tests/support/HostGuiFixture.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowManagerCheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestrova::tamberlin::test::headless_host_gui_typing_test
{
namespace
{
class HeadlessHostGuiTypingDesktop : public HostGuiFixture
{
protected:
    HeadlessHostGuiTypingDesktop()
        : HostGuiFixture(QUILLMARCH_HOST_PATH, QUILLMARCH_BUNDLE_PATH, "quillmarch-host-typing")
    {
    }

    void SetUp() override
    {
        HostGuiFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The window manager's settings and log live in the test's folder too.
        windowManager = std::make_unique<WindowManager>(folder);
        ASSERT_TRUE(pumpUntil([] { return windowManagerRunning(); }, 20000)) << "openbox did not start";
    }

    void TearDown() override
    {
        windowManager.reset();
        HostGuiFixture::TearDown();
    }

    std::unique_ptr<WindowManager> windowManager;
};

// One field: how it is reached, where it is clicked, what is typed, and what it then shows.
struct Field
{
    std::string reach; // UI script lines that show the field
    std::string click; // the click line into the field
    std::string keys;  // UI script lines that type
    std::string title;
    std::string shows;
};

TEST_F(HeadlessHostGuiTypingDesktop, EveryTextFieldOfTheMasterWindowAndTheLaneEditorTakesTyping)
{
    const Field fields[] = {
        // The master window: the selected cue's name and bar, the lane row's cue lead box.
        {"double-click \"All instrument timelines\" at 403 100\nwait \"Selected cue name\"\n",
         "click \"Selected cue name\"\n", "type \"Kick\"\n", "Selected cue name", "Kick"},
        {"", "click \"Selected cue bar\"\n", "key a ctrl\ntype \"2\"\n", "Selected cue bar", "2"},
        {"", "click \"Lane 1 cue lead\" at 40 12\n", "type \"2\"\nkey Return\n", "Lane 1 cue lead", "2.000 qn"},
        // The lane editor below it: Setup's playback boxes, the program box, the configuration
        // name and notes, and the help's search.
        {"click \"Toggle lane details\"\nclick \"Setup\"\nclick \"Setup: Playback\"\n",
         "click \"MIDI channel\" at -32 16\n", "type \"5\"\nkey Return\n", "MIDI channel", "5"},
        {"", "click \"Cue lead (quarter notes)\" at -32 16\n", "type \"3\"\nkey Return\n", "Cue lead (quarter notes)",
         "3.000"},
        {"click \"Setup: MIDI diagnostics\"\n", "click \"MIDI program (1 to 128)\" at -32 16\n",
         "type \"12\"\nkey Return\n", "MIDI program (1 to 128)", "12"},
        {"click \"Setup: Configurations\"\n", "click \"Configuration name\"\n", "key a ctrl\ntype \"Club set\"\n",
         "Configuration name", "Club set"},
        {"", "click \"Configuration setup notes\"\n", "key a ctrl\ntype \"Sync on\"\n", "Configuration setup notes",
         "Sync on"},
        {"click \"Help\"\n", "click \"Search help\"\n", "type \"clock\"\n", "Search help", "clock"},
    };
    std::string script = "click \"Add instrument profile\"\n"
                         "menu \"Elektron Analog Rytm\"\n"
                         "click \"Add instrument lane\"\n"
                         "wait \"Select lane 1\"\n";
    for (const auto& field : fields)
        script += field.reach + field.click + "wait \"" + field.title + "\" focused within 5\n" + field.keys +
                  "wait \"" + field.title + "\" text \"" + field.shows + "\" within 5\n";
    const auto run = runUi(script);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const auto& field : fields)
        EXPECT_TRUE(run.hasLine("shows: \"" + field.title + "\" \"" + field.shows + "\"")) << field.title;
}

} // namespace
} // namespace kestrova::tamberlin::test::headless_host_gui_typing_test
