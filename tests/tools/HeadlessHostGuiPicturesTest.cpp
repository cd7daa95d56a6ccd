// The two pictures of the headless host's GUI mode on the real bundle: "snapshot" has the
// plug-in's framework paint its window into an image, "screenshot" reads the screen over the
// window back from the X server as it shows it.

#include "tests/support/HostRun.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace kestrova::tamberlin::test::headless_host_gui_pictures_test
{
namespace
{
class HeadlessHostGuiPicturesDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = uniqueTemporaryFolder("quillmarch-host-pictures");
        ASSERT_TRUE(folder.getChildFile("config").createDirectory().wasOk());
        setenv("XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { folder.deleteRecursively(); }

    HostRun runUi(const std::string& uiScript)
    {
        const auto ui = folder.getChildFile("pictures.ui");
        EXPECT_TRUE(ui.replaceWithText(juce::String(uiScript)));
        folder.setAsCurrentWorkingDirectory();
        return runProgram({QUILLMARCH_HOST_PATH, "--gui", "--ui-script", ui.getFullPathName(), QUILLMARCH_BUNDLE_PATH});
    }

    juce::Image picture(const char* name) const { return juce::ImageFileFormat::loadFrom(folder.getChildFile(name)); }

    juce::File folder;
};

TEST_F(HeadlessHostGuiPicturesDesktop, TheSnapshotPaintsTheWindowAloneTheScreenshotShowsTheMenuOverIt)
{
    const auto run = runUi("click \"Add instrument profile\"\n"
                           "wait menu open\n"
                           "snapshot painted.png\n"
                           "screenshot screen.png\n"
                           "controls\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.hasLine("wrote a picture of the plug-in's window as it paints it, 1120 x 850, to " +
                            folder.getChildFile("painted.png").getFullPathName().toStdString()))
        << run.output;
    EXPECT_TRUE(run.hasLine("wrote a picture of the screen over the window, 1120 x 850, to " +
                            folder.getChildFile("screen.png").getFullPathName().toStdString()))
        << run.output;

    // Where the menu's first item is on the screen; the window lies at the screen's top-left.
    std::smatch item;
    const std::regex itemLine(R"(\s*"" name "" at (\d+) (\d+) size (\d+) (\d+) item "Elektron Analog Rytm")");
    ASSERT_TRUE(std::any_of(run.lines.begin(), run.lines.end(),
                            [&](const std::string& line) { return std::regex_match(line, item, itemLine); }))
        << run.output;
    const juce::Rectangle<int> menuItem(std::stoi(item[1]), std::stoi(item[2]), std::stoi(item[3]), std::stoi(item[4]));

    const auto painted = picture("painted.png");
    const auto screen = picture("screen.png");
    ASSERT_TRUE(painted.isValid() && screen.isValid()) << run.output;
    ASSERT_EQ(painted.getBounds(), screen.getBounds());
    ASSERT_TRUE(painted.getBounds().contains(menuItem));
    // Over the item the screen shows the menu and the painted window what lies under it.
    int differing = 0;
    for (int y = menuItem.getY(); y < menuItem.getBottom(); ++y)
        for (int x = menuItem.getX(); x < menuItem.getRight(); ++x)
            differing += painted.getPixelAt(x, y) != screen.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(differing, menuItem.getWidth() * menuItem.getHeight() / 2);
    // Away from the menu both show the same window, pixel for pixel: the guidance text and the
    // empty overview below the menu.
    const juce::Rectangle<int> away(400, 300, 700, 450);
    for (int y = away.getY(); y < away.getBottom(); ++y)
        for (int x = away.getX(); x < away.getRight(); ++x)
            ASSERT_EQ(painted.getPixelAt(x, y).getARGB(), screen.getPixelAt(x, y).getARGB()) << x << " " << y;
    EXPECT_EQ(screen.getPixelAt(700, 600).getARGB(), 0xff131417u); // the window's background
}

TEST_F(HeadlessHostGuiPicturesDesktop, BothPicturesAreTakenWhileTheSongPlaysAndTheWindowKeepsChanging)
{
    // At 240 beats a minute the song position changes sixteen times a second: the window never
    // stays the same for long, and neither picture waits for it to.
    const auto run = runUi("click \"Add instrument profile\"\n"
                           "menu \"Elektron Analog Rytm\"\n"
                           "click \"Add instrument lane\"\n"
                           "wait \"Select lane 1\"\n"
                           "tempo 240\n"
                           "play\n"
                           "screenshot playing-screen.png\n"
                           "snapshot playing-painted.png\n"
                           "screenshot playing-screen-2.png\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const auto* name : {"playing-screen.png", "playing-painted.png", "playing-screen-2.png"})
    {
        const auto image = picture(name);
        ASSERT_TRUE(image.isValid()) << name;
        EXPECT_EQ(image.getWidth(), 1120) << name;
        EXPECT_EQ(image.getHeight(), 850) << name;
        EXPECT_EQ(image.getPixelAt(700, 700).getARGB(), 0xff131417u) << name;
    }
}

} // namespace
} // namespace kestrova::tamberlin::test::headless_host_gui_pictures_test
