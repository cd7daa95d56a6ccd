// The master window's keys as a user presses them: the window on the desktop, the pointer and the
// keyboard through the X server, so each key arrives with the key code, modifiers and text
// character that X gives it (Ctrl+C carries character 3). The window's own key and the arranger's
// keys, which the overview forwards from the timeline.

#include "tests/support/MouseEvents.h"
#include "tests/support/RealInput.h"
#include "tests/support/ShortcutCases.h"
#include "tests/ui/master/OverviewDesktopScene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrova::tamberlin::test::master_window_keys_test
{
namespace
{
// The window over one Rytm lane with cues at bars 1 (A01) and 5 (A02), shown on the desktop with
// the keyboard focus.
class MasterKeysScene : public OverviewDesktopScene
{
public:
    // Positions count four to a bar, so position 0 is bar 1 and position 16 is bar 5 (16 / 4 + 1).
    explicit MasterKeysScene(RealInput& desktopUser) : OverviewDesktopScene(desktopUser, "0 A01\n16 A02\n")
    {
        keys = std::make_unique<KeysReaching>(*window);
    }

    void clickAt(double bar, int line = 0) { user.click(overview(), at(bar, line)); }
    // Knows only the two cues of this scene: 0 is aimed at bar 1.2 on the first cue line, and any
    // other index at bar 5.2 on the line of that number.
    bool selectCue(std::size_t cue)
    {
        // The 0.2 lands inside the cue's box, not on its edge. For cue 1 the point lies at y = 30
        // + 53 + 26 * 1 + 8 = 117.
        clickAt(cue == 0 ? 1.2 : 5.2, static_cast<int>(cue));
        // An empty selection compares unequal to any index, so a click that missed gives false.
        return arranger().selection() == cue;
    }
    // True only when the click left no cue selected, so the bar must be clear of cues on the first
    // line.
    bool clickEmptyBar(double bar)
    {
        clickAt(bar);
        return !arranger().selection().has_value();
    }

    // Reads the cues the arranger holds, in its order, not the arrangement installed in the lane.
    std::vector<double> positions()
    {
        const auto& song = arranger().cues();
        std::vector<double> found;
        for (std::size_t k = 0; k < song.count; ++k)
            found.push_back(song.cues[k].position);
        return found;
    }

    // Destroyed before the base class's rig, so while the window it was built on still exists. Its
    // count tells a key that arrived and did nothing from one that never arrived.
    std::unique_ptr<KeysReaching> keys;
};
} // namespace

TEST(MasterWindowKeysDesktop, EveryShortcutOfTheWindowAndTheTimelineWorksFromTheKeyboard)
{
    RealInput user(RealInput::Keys::underThePointer);
    const auto firstCue = [](MasterKeysScene& s) { return s.selectCue(0); };
    const auto secondCue = [](MasterKeysScene& s) { return s.selectCue(1); };
    // The untouched arrangement, which an undone or ignored key must leave.
    const std::vector<double> both{0.0, 16.0};
    // A case holds its name, a preparation that returns whether it succeeded, the key with its
    // Shift, Ctrl and Alt flags, and the check. The checks count on both starting cues: Delete
    // leaves only 16, yet Backspace after it expects only 0 to remain.
    const ShortcutCase<MasterKeysScene> cases[] = {
        {"Ctrl+C copies the selected cue",
         secondCue,
         {"c", false, true},
         [&](MasterKeysScene& s) { return s.arranger().clipboardCue() && s.arranger().clipboardCue()->program == 1; }},
        {"Ctrl+V pastes the copied cue at the cursor's bar",
         [](MasterKeysScene& s)
         {
             if (!s.selectCue(1))
                 return false;
             // Copied by a direct call, so that the paste is the only key the case depends on. It
             // comes before the click below, which clears the selection.
             s.arranger().performCueAction(ArrangerView::copyCueAction);
             return s.clickEmptyBar(9.3);
         },
         {"v", false, true},
         [](MasterKeysScene& s) {
             // Bar 9 is position (9 - 1) * 4 = 32. The positions are compared first, so the third
             // cue is read only when there are three.
             return s.positions() == std::vector<double>{0.0, 16.0, 32.0} && s.arranger().cues().cues[2].program == 1;
         }},
        {"Ctrl+X cuts the selected cue",
         secondCue,
         {"x", false, true},
         [](MasterKeysScene& s)
         { return s.positions() == std::vector<double>{0.0} && s.arranger().clipboardCue().has_value(); }},
        {"Ctrl+Z undoes the last arranger edit",
         [](MasterKeysScene& s)
         {
             if (!s.selectCue(1))
                 return false;
             s.arranger().performCueAction(ArrangerView::deleteCueAction);
             // Without proof that the cue went, a delete that did nothing would let the undo check
             // pass.
             return s.positions() == std::vector<double>{0.0};
         },
         {"z", false, true},
         [&](MasterKeysScene& s) { return s.positions() == both; }},
        {"Ctrl+R on a cue puts the keyboard into the cue strip",
         firstCue,
         {"r", false, true},
         [](MasterKeysScene& s) { return s.window->cueStrip.barEditor.hasKeyboardFocus(false); }},
        {"Delete removes the selected cue",
         firstCue,
         {"Delete"},
         [](MasterKeysScene& s) { return s.positions() == std::vector<double>{16.0}; }},
        {"Backspace removes the selected cue",
         secondCue,
         {"BackSpace"},
         [](MasterKeysScene& s) { return s.positions() == std::vector<double>{0.0}; }},
        {"Return without a cue opens the lane's details below",
         [](MasterKeysScene& s) { return s.clickEmptyBar(9.3); },
         {"Return"},
         [](MasterKeysScene& s) { return s.window->detailsVisible(); }},
        {"Shift+F10 opens the cue menu",
         firstCue,
         {"F10", true},
         [](MasterKeysScene& s) { return s.rig.seams.menus.hasOpenMenu(); }},
        {"Ctrl+Alt+L opens the lower editor",
         [](MasterKeysScene& s) { return s.clickEmptyBar(9.3); },
         {"l", false, true, true},
         [](MasterKeysScene& s) { return s.window->detailsVisible(); }},
        {"Ctrl+Alt+Shift+L opens it too",
         [](MasterKeysScene& s) { return s.clickEmptyBar(9.3); },
         {"l", true, true, true},
         [](MasterKeysScene& s) { return s.window->detailsVisible(); }},
        {"Ctrl+L alone reaches the window and opens nothing",
         [](MasterKeysScene& s) { return s.clickEmptyBar(9.3); },
         {"l", false, true},
         [](MasterKeysScene& s) { return s.keys->count == 1 && !s.window->detailsVisible(); }},
        {"Ctrl+Q is no shortcut and changes nothing",
         firstCue,
         {"q", false, true},
         [&](MasterKeysScene& s)
         { return s.keys->count == 1 && s.positions() == both && !s.arranger().clipboardCue(); }},
    };
    pressShortcuts(user, cases);
}

// Only Escape travels through the X server here; the drag is made of direct calls to the arranger,
// in the arranger's own coordinates.
TEST(MasterWindowKeysDesktop, EscapeDuringACueDragPutsTheCueBack)
{
    RealInput user(RealInput::Keys::underThePointer);
    MasterKeysScene s(user);
    ASSERT_TRUE(s.shown);
    // The drag as the overview hands it to the arranger: the first cue carried two bars on.
    ASSERT_TRUE(s.selectCue(0));
    auto& arranger = s.arranger();
    const juce::Point<float> down(20.0f, 110.0f), to(260.0f, 110.0f);
    arranger.mouseDownOnCue(mouseAt(arranger, down, down, juce::ModifierKeys::leftButtonModifier), 0);
    arranger.mouseDrag(mouseAt(arranger, to, down, juce::ModifierKeys::leftButtonModifier));
    // The drag must really have moved the cue, or the unchanged positions at the end would prove
    // nothing.
    ASSERT_TRUE(arranger.currentCueDrag() && arranger.currentCueDrag()->moved);

    user.key("Escape");
    // The key comes in through the message loop, so the cancel has to be waited for.
    EXPECT_TRUE(pumpUntil([&] { return !arranger.currentCueDrag().has_value(); }));
    EXPECT_EQ(arranger.statusLabel.getText(), "Move canceled");
    // The hand still lets go after Escape, and that late release, with no button held, must not
    // carry out the canceled move.
    arranger.mouseUp(mouseAt(arranger, to, down, {}));
    EXPECT_EQ(s.positions(), (std::vector<double>{0.0, 16.0})) << "the release moves nothing";
    // The lane's installed arrangement is checked besides the arranger's cues, since a release is
    // what publishes a drag.
    EXPECT_EQ(s.rig.lane(0).arrangement().parsedArrangement().cues[0].position, 0.0);
}

} // namespace kestrova::tamberlin::test::master_window_keys_test
