// The master window's command row over a real plug-in: the chooser and Add lane, the Options
// menu through the menu seam, and Remove lane and Undo remove as the menu reaches them, with the
// window's selection and editor cache following.

#include "tests/ui/master/MasterWindowRig.h"

#include "ui/master/LaneMenu.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::master_commands_test
{
namespace
{
// GoogleTest builds a new fixture for each test, so lanes, selection and cached editors do not
// carry over from one test to the next.
class MasterCommands : public testing::Test
{
protected:
    MasterWindowRig rig;
};

TEST_F(MasterCommands, TheChooserAndAddLaneAddTheChosenInstrumentAndSelectIt)
{
    auto& window = rig.open();
    EXPECT_GE(window.instrumentBox.getNumItems(), 10) << "the built-in instruments";
    EXPECT_FALSE(window.addLaneButton.isEnabled());

    // The chooser's ids are the profile index plus one, as a JUCE combo box keeps id 0 for
    // "nothing selected": id 6 adds profile 5. The synchronous notification runs the change
    // handler before the next line looks at the button.
    window.instrumentBox.setSelectedId(6, juce::sendNotificationSync); // Roland Cloud TR-808
    ASSERT_TRUE(window.addLaneButton.isEnabled());
    window.addLaneButton.onClick();
    ASSERT_TRUE(rig.master().laneInUse(0));
    EXPECT_EQ(rig.lane(0).profileIndex(), 5);
    EXPECT_EQ(window.selectedLane(), 0);
    ASSERT_NE(window.currentEditor(), nullptr);
    EXPECT_EQ(window.currentEditor()->inspectorLabel(), "Lane 1 / Roland Cloud TR-808");
    EXPECT_EQ(window.statusLabel.getText(), "Added Roland Cloud TR-808.");
    EXPECT_EQ(window.instrumentBox.getSelectedId(), 0) << "the chooser is cleared";
    EXPECT_FALSE(window.addLaneButton.isEnabled());
    EXPECT_TRUE(window.navigator.isVisible());
    EXPECT_FALSE(window.emptyLanesLabel.isVisible());
}

TEST_F(MasterCommands, TheOptionsMenuRemovesTheSelectedLaneAndUndoBringsItBack)
{
    rig.master().addSingleLane(0);
    // Becomes lane index 1, shown as "Lane 2", with profile 5.
    rig.master().addSingleLane(5);
    auto& window = rig.open();
    window.selectLane(1);
    auto* removed = window.currentEditor();
    ASSERT_NE(removed, nullptr);
    // The tests call the window's timer by hand, so its periodic update has run before the next
    // step without waiting for a real tick.
    window.timerCallback();

    window.optionsButton.onClick();
    ASSERT_TRUE(rig.seams.menus.hasOpenMenu());
    EXPECT_EQ(rig.seams.menus.openMenu().attachedTo.getComponent(), &window.optionsButton);
    // Lane 1 was selected and is now gone, so the selection has to fall back to lane 0 with an
    // editor of its own.
    rig.seams.menus.choose(LaneMenu::removeItem);
    EXPECT_FALSE(rig.master().laneInUse(1));
    EXPECT_EQ(window.cachedEditor(1), nullptr) << "the removed lane's editor is gone";
    EXPECT_EQ(window.selectedLane(), 0);
    EXPECT_NE(window.currentEditor(), nullptr);

    window.timerCallback();
    ASSERT_TRUE(window.undoRemoveButton.isEnabled());
    window.optionsButton.onClick();
    rig.seams.menus.choose(LaneMenu::undoRemoveItem);
    // The lane returns to its old slot, is selected again, and gets an editor whose label shows
    // the old profile.
    EXPECT_TRUE(rig.master().laneInUse(1));
    EXPECT_EQ(window.selectedLane(), 1);
    EXPECT_EQ(window.currentEditor()->inspectorLabel(), "Lane 2 / Roland Cloud TR-808");
}

TEST_F(MasterCommands, RemovingTheLastLaneLeavesTheEmptyWindow)
{
    rig.master().addSingleLane(0);
    auto& window = rig.open();
    // Opens the lower editor first, so that the removal has something to close and a hosted editor
    // to take out of the viewport.
    window.toggleDetails();
    window.timerCallback();
    window.removeLaneButton.onClick();
    EXPECT_FALSE(rig.master().laneInUse(0));
    EXPECT_EQ(window.selectedLane(), -1);
    EXPECT_EQ(window.currentEditor(), nullptr);
    EXPECT_EQ(window.detailViewport.getViewedComponent(), nullptr);
    EXPECT_FALSE(window.detailsVisible());
    EXPECT_TRUE(window.emptyLanesLabel.isVisible());
}

TEST_F(MasterCommands, AboutAndTheSupportReportOpenFromTheMenuOneWindowEach)
{
    rig.master().addSingleLane(0);
    auto& window = rig.open();
    window.openSupport();
    auto* support = window.supportWindow();
    ASSERT_NE(support, nullptr);
    EXPECT_TRUE(support->isVisible());
    EXPECT_TRUE(support->panel().reportText.getText().contains("\"QuillmarchSupportReport\""));
    EXPECT_TRUE(support->panel().reportText.getText().contains("\"liveBridge\": \"unavailable\""));
    // Kept to compare after the second call, which must leave the open window's report as it is.
    const auto report = support->panel().reportText.getText();
    window.openSupport();
    EXPECT_EQ(window.supportWindow(), support) << "the open one comes to the front";
    EXPECT_EQ(support->panel().reportText.getText(), report);
    support->closeButtonPressed();
    // The window has to be fetched again after closing. The pointer held in support belongs to the
    // closed window and must not be used from here on.
    window.openSupport();
    EXPECT_TRUE(window.supportWindow()->isVisible()) << "a closed one is built anew";
    window.supportWindow()->closeButtonPressed();

    window.openAbout();
    auto* about = window.aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    about->closeButtonPressed();
    window.openAbout();
    // Unlike the support window, this one outlives its closing, so the earlier pointer can still
    // be compared and used.
    EXPECT_EQ(window.aboutWindow(), about) << "the same About window every time";
    about->closeButtonPressed();
}

} // namespace
} // namespace kestrova::tamberlin::test::master_commands_test
