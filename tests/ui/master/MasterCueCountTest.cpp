// The master window's status line after every way a person changes the selected lane's cues: the
// arranger's keys forwarded by the overview (pressed through the X server), its cue menu, a drag
// and a double-click on the overview, the pattern box of the lane's row, and the cue strip's
// fields. The hosted arranger is out of sight, so the window's line must show its count.

#include "tests/support/ComboBoxClicks.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RealInput.h"
#include "tests/ui/master/OverviewDesktopScene.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrova::tamberlin::test::master_cue_count_test
{
namespace
{
// The window over one Rytm lane with cues A01 to A04 at bars 1, 3, 5 and 7, on the desktop with
// the keyboard focus.
class CueCountScene : public OverviewDesktopScene
{
public:
    explicit CueCountScene(RealInput& desktopUser)
        : OverviewDesktopScene(desktopUser, "0 A01\n8 A02\n16 A03\n24 A04\n",
                               LiveBridge::Timing{.replyTimeoutMs = 100.0, .waitSliceMs = 10})
    {
        // The window asks Live for its tracks as it opens; the answer (no Live here, after the
        // short wait above) comes to the status line and must not land on a case's outcome.
        liveAnswered = pumpUntil([this] { return status() == LiveLink::tracksUnavailableText; });
    }

    CuePropertiesStrip& strip() { return window->cueStrip; }
    juce::String status() const { return window->statusLabel.getText(); }

    // Cue k (0 to 3) sits at bar 2k + 1 on line k % 3.
    juce::Point<int> onCue(int k) { return at(2.0 * k + 1.2, k % 3); }
    static constexpr double emptyBar = 10.3;

    bool selectCue(int k)
    {
        user.click(overview(), onCue(k));
        return arranger().selection() == static_cast<std::size_t>(k);
    }
    bool pressEmptyBar()
    {
        user.click(overview(), at(emptyBar));
        return !arranger().selection().has_value();
    }
    bool copyCue(int k)
    {
        if (!selectCue(k))
            return false;
        user.key("c", false, true);
        return arranger().clipboardCue().has_value();
    }
    // The cue menu opened with a right click, and one of its items chosen.
    bool chooseFromMenu(juce::Point<int> where, int item)
    {
        user.click(overview(), where, RealInput::Button::right);
        if (!rig.seams.menus.hasOpenMenu())
            return false;
        rig.seams.menus.choose(item);
        return true;
    }
    // Replaces a field's text by typing, then Return.
    void typeInto(juce::TextEditor& field, const char* text)
    {
        user.click(field);
        user.key("a", false, true);
        for (const char* key = text; *key != '\0'; ++key)
            user.key(juce::String::charToString(*key));
        user.key("Return");
    }

    bool liveAnswered = false;
};

struct CueCountCase
{
    const char* path;
    std::function<bool(CueCountScene&)> setup; // false when the scene is not as the case needs it
    std::function<void(CueCountScene&)> change;
    std::size_t cues; // cues after the change
};
} // namespace

TEST(MasterCueCountDesktop, EveryChangeOfTheCuesLeavesTheirCountInTheStatusLine)
{
    RealInput user(RealInput::Keys::underThePointer);
    const auto key = [](const char* name, bool control)
    { return [=](CueCountScene& s) { s.user.key(name, false, control); }; };
    const auto cueSelected = [](int k) { return [=](CueCountScene& s) { return s.selectCue(k); }; };
    const auto menuOnCue = [](int k, int item)
    { return [=](CueCountScene& s) { EXPECT_TRUE(s.chooseFromMenu(s.onCue(k), item)); }; };
    const auto afterDeleting = [](CueCountScene& s)
    {
        if (!s.selectCue(1))
            return false;
        s.user.key("Delete");
        return s.arranger().cues().count == 3;
    };

    const CueCountCase cases[] = {
        {"Ctrl+V after the cue strip showed the count",
         [](CueCountScene& s)
         {
             if (!s.selectCue(3))
                 return false;
             s.typeInto(s.strip().nameEditor, "v");
             if (s.status() != "4 cues saved" || !s.copyCue(3))
                 return false;
             return s.pressEmptyBar();
         },
         key("v", true), 5},
        {"Ctrl+X", cueSelected(2), key("x", true), 3},
        {"Delete", cueSelected(0), key("Delete", false), 3},
        {"BackSpace", cueSelected(1), key("BackSpace", false), 3},
        {"Ctrl+Z after a deletion", afterDeleting, key("z", true), 4},
        {"the cue menu's Add cue", [](CueCountScene& s) { return s.pressEmptyBar(); },
         [](CueCountScene& s)
         { EXPECT_TRUE(s.chooseFromMenu(s.at(CueCountScene::emptyBar), ArrangerView::addCueMenuAction)); },
         5},
        {"the cue menu's Change pattern", cueSelected(1), menuOnCue(1, ArrangerView::changePatternBase + 9), 4},
        {"the cue menu's Delete cue", cueSelected(3), menuOnCue(3, ArrangerView::deleteCueAction), 3},
        {"the cue menu's Paste", [](CueCountScene& s) { return s.copyCue(0) && s.pressEmptyBar(); },
         [](CueCountScene& s)
         { EXPECT_TRUE(s.chooseFromMenu(s.at(CueCountScene::emptyBar), ArrangerView::pasteAction)); },
         5},
        {"the cue menu's Undo after a deletion", afterDeleting,
         [](CueCountScene& s)
         { EXPECT_TRUE(s.chooseFromMenu(s.at(CueCountScene::emptyBar), ArrangerView::undoAction)); },
         4},
        {"a cue dragged two bars on", [](CueCountScene&) { return true; },
         [](CueCountScene& s) { s.user.drag(s.overview(), s.onCue(3), s.at(9.2)); }, 4},
        {"a double-click on an empty bar", [](CueCountScene&) { return true; },
         [](CueCountScene& s) { s.user.doubleClick(s.overview(), s.at(CueCountScene::emptyBar)); }, 5},
        {"the lane row's pattern box", cueSelected(2),
         [](CueCountScene& s) { chooseWithClicks(s.overview().row(0).patternBox, "B01"); }, 4},
        {"the cue strip's bar", cueSelected(0), [](CueCountScene& s) { s.typeInto(s.strip().barEditor, "12"); }, 4},
        {"the cue strip's pattern", cueSelected(0),
         [](CueCountScene& s) { chooseWithClicks(s.strip().patternBox, "C01"); }, 4},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        CueCountScene scene(user);
        ASSERT_TRUE(scene.shown) << "the window did not show with the keyboard focus";
        ASSERT_TRUE(scene.liveAnswered);
        if (!c.setup(scene))
        {
            ADD_FAILURE() << "the clicks did not ready the window";
            continue;
        }
        const auto before = scene.arranger().cues();
        c.change(scene);
        const auto expected = juce::String(static_cast<int>(c.cues)) + " cues saved";
        EXPECT_TRUE(pumpUntil([&] { return scene.status() == expected; }))
            << "the status line reads \"" << scene.status() << "\", not \"" << expected << "\"";
        EXPECT_EQ(scene.arranger().cues().count, c.cues);
        EXPECT_EQ(scene.rig.lane(0).arrangement().parsedArrangement().count, c.cues) << "the lane plays them";
        EXPECT_FALSE(sameCues(scene.arranger().cues(), before)) << "the cues changed";
    }
}

} // namespace kestrova::tamberlin::test::master_cue_count_test
