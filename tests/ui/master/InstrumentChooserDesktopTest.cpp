// The master window's instrument chooser on the desktop, with real X pointer and key events: a
// click opens its menu, Escape closes it again choosing nothing, and Return takes the item the
// arrow keys moved to.

#include "tests/ui/master/MasterWindowRig.h"

#include "tests/support/ComboBoxClicks.h"
#include "tests/support/RealInput.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::instrument_chooser_desktop_test
{

TEST(InstrumentChooserDesktop, EscapeClosesTheOpenMenuAndChoosesNothing)
{
    RealInput real;
    MasterWindowRig rig;
    auto& window = rig.open();
    window.setTopLeftPosition(20, 20);
    window.addToDesktop(0);
    window.setVisible(true);
    window.timerCallback();
    // Keys go where the pointer is, as under a window manager whose focus follows the mouse.
    real.input.focusFollowsPointer();
    auto& box = window.instrumentBox;
    ASSERT_TRUE(box.isEnabled());
    ASSERT_EQ(box.getSelectedId(), 0);

    real.click(box);
    ASSERT_TRUE(pumpUntil([] { return openMenuWindow() != nullptr; })) << "the click opened no menu";
    // The hand moves onto the menu's items, as it does to read them, and the keys go there.
    auto* menu = openMenuWindow();
    ASSERT_TRUE(pumpUntil([&] { return menu->getNumChildComponents() > 2; }));
    real.moveTo(menu->getChildComponent(2)->getScreenBounds().getCentre());
    real.key("Escape");
    EXPECT_TRUE(pumpUntil([] { return openMenuWindow() == nullptr; }, 3000)) << "Escape left the menu open";
    EXPECT_EQ(box.getSelectedId(), 0) << "nothing was chosen";
    EXPECT_FALSE(window.addLaneButton.isEnabled());

    // The keys still choose: the menu opens again, Down moves to the first instrument and
    // Return takes it.
    real.click(box);
    ASSERT_TRUE(pumpUntil([] { return openMenuWindow() != nullptr; }));
    real.key("Down");
    real.key("Return");
    EXPECT_TRUE(pumpUntil([] { return openMenuWindow() == nullptr; }, 3000));
    EXPECT_TRUE(pumpUntil([&] { return box.getSelectedId() > 0; }, 3000));
    window.removeFromDesktop();
}

} // namespace kestrova::tamberlin::test::instrument_chooser_desktop_test
