// What the master window shows on the X server once one of its pop-up menus closes: the area the
// menu and its submenu covered is drawn again from the window, whether the chosen item opens a
// window over the overview, changes what the overview shows, changes nothing on the screen, or
// the menu was dismissed. The menus are the framework's own, opened, walked and chosen from with
// the server's pointer and keys, on a display with a window manager (openbox, as a Linux desktop
// has) and on one without. The screen is read with the pointer resting where the hand left it:
// a pointer that moves over the window has it handle what the server sent it, which would hide a
// window that waits for that; and the display offers no MIT-SHM (tests/TestLabels.cmake gives the
// suite such a server), as a remote one does, where no paint's completion event wakes it either.

#include "engine/lane/LaneCommands.h"
#include "engine/lane/LanePatterns.h"
#include "tests/support/RealInput.h"
#include "tests/support/ScreenTruth.h"
#include "tests/support/WindowManagerCheck.h"
#include "tests/ui/master/MasterWindowRig.h"
#include "ui/copy/PatternCopyDialog.h"
#include "ui/copy/PatternCopyFlows.h"
#include "ui/master/Overview.h"
#include "ui/master/TimelineGeometry.h"
#include "ui/views/ArrangerView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kestrova::tamberlin::test::menu_screen_test
{
namespace
{
using Pointer = ScreenTruth::Pointer;

// The showing item of an open pop-up menu (the framework's menu windows are named "menu") whose
// text begins with the given one, the menus opened last searched first; null when none shows it.
juce::Component* shownMenuItem(const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int index = desktop.getNumComponents(); --index >= 0;)
    {
        auto* menu = desktop.getComponent(index);
        if (menu->getName() != "menu" || !menu->isShowing())
            continue;
        for (auto* item : menu->getChildren())
            if (auto* handler = item->getAccessibilityHandler();
                handler != nullptr && handler->getTitle().startsWith(text))
                return item;
    }
    return nullptr;
}

// One way of closing a menu over the overview: how it is opened, the items the hand goes through
// (the last one clicked, the ones before rested on to open their submenus; none: Escape), and
// what shows that the choice was carried out.
struct MenuCase
{
    const char* name;
    bool cueMenu; // the cue's menu on the timeline, else the Rytm row's pattern box
    std::vector<const char*> items;
    std::function<bool(MasterWindowRig&)> done;
};

class MenuScreenTruthDesktop : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (displayOffersSharedMemory())
            GTEST_SKIP() << "The display offers MIT-SHM, whose paint completions wake a window that left the "
                            "server's events unhandled; run with QUILLMARCH_OWN_DISPLAY=no-shared-memory.";
        if (GetParam())
        {
            windowManager = std::make_unique<WindowManager>(rig.folder);
            ASSERT_TRUE(pumpUntil([] { return windowManagerRunning(); }, 20000)) << "openbox did not start";
        }
        ASSERT_EQ(rig.master().addLane(0), rytmLane);
        ASSERT_EQ(rig.master().addLane(9), 1) << "the BeatStep Pro rows, DRUM the last";
        rig.lane(rytmLane).commands().setArrangement("8 A01\n");

        auto& window = rig.open(services);
        window.selectLane(rytmLane);
        tick();
        window.setTopLeftPosition(24, 16);
        ASSERT_TRUE(real.show(window, 10000)) << "the window's focus";
        if (GetParam())
            ASSERT_TRUE(pumpUntil([&] { return managedByWindowManager(RealInput::nativeWindow(window)); }, 10000))
                << "openbox framed the window";
        ASSERT_EQ(truth.staleAreas(window), "") << "the window as it opened";
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor(50);
        if (rig.window != nullptr && rig.window->isOnDesktop())
            rig.window->removeFromDesktop();
        rig.close();
        windowManager.reset();
    }

    MasterEditor& window() { return rig.editor(); }

    // The middle of the Rytm lane's cue box on the overview.
    juce::Point<int> onCue()
    {
        auto& overview = window().laneOverview();
        const auto& timeline = window().sharedTimeline();
        const TimelineGeometry view(overview.getWidth(), timeline.viewStartBar, timeline.viewEndBar,
                                    rig.lane(rytmLane).status().barLength);
        const auto arrangement = rig.lane(rytmLane).arrangement().parsedArrangement();
        const auto box = view.cueHandle(arrangement, 0, TimelineGeometry::rowTop(0),
                                        [this](int slot) { return rig.lane(rytmLane).patterns().patternCycle(slot); });
        return box.withHeight(22).getCentre();
    }

    // Waits until an open menu shows the item on the screen; null when none did.
    juce::Component* awaitItem(const juce::String& text)
    {
        juce::Component* item = nullptr;
        pumpUntil(
            [&]
            {
                item = shownMenuItem(text);
                return item != nullptr &&
                       real.showsAt(*item, RealInput::screenPoint(*item, {8, item->getHeight() / 2}), 10);
            },
            5000);
        return item;
    }

    // Opens the case's menu and closes it as the case says.
    void openAndClose(const MenuCase& menuCase)
    {
        if (menuCase.cueMenu)
            truth.click(window().laneOverview(), onCue(), true);
        else
            truth.click(window().laneOverview().row(rytmLane).patternBox, {20, 12});
        ASSERT_TRUE(pumpUntil([] { return openMenuWindow() != nullptr; })) << "the menu opened";
        if (menuCase.items.empty())
        {
            // The hand rests on the menu, which takes the keys, and Escape closes it.
            auto* first = awaitItem("");
            ASSERT_NE(first, nullptr);
            real.moveTo(RealInput::screenPoint(*first, first->getLocalBounds().getCentre()));
            real.key("Escape");
        }
        for (std::size_t step = 0; step < menuCase.items.size(); ++step)
        {
            auto* item = awaitItem(menuCase.items[step]);
            ASSERT_NE(item, nullptr) << menuCase.items[step];
            const auto at = juce::Point<int>(12, item->getHeight() / 2);
            if (step + 1 < menuCase.items.size())
            {
                // Resting on a submenu's item opens the submenu beside it.
                real.moveTo(RealInput::screenPoint(*item, at));
                continue;
            }
            pumpFor(300); // a menu takes no click in its first moments
            real.click(*item, at);
        }
        ASSERT_TRUE(pumpUntil([] { return openMenuWindow() == nullptr; })) << "the menu closed";
        ASSERT_TRUE(pumpUntil([&] { return menuCase.done(rig); })) << "the choice was carried out";
        tick();
    }

    // The window's 10 Hz refresh and the shown lane editor's 12 Hz one, as their timers would run
    // them after a choice; the timers themselves are stopped, so that nothing changes while the
    // screen is read.
    void tick()
    {
        window().editorCache().forEach([](int, Editor& editor) { editor.stopTimer(); });
        window().timerCallback();
        if (auto* editor = window().currentEditor())
            editor->timerCallback();
    }

    static constexpr int rytmLane = 0;
    MasterWindowRig rig;
    ui::JuceMenuPresenter menus;
    ui::Services services{menus, rig.seams.clipboard, rig.seams.files, rig.seams.urls};
    std::unique_ptr<WindowManager> windowManager;
    ScreenTruth truth;
    RealInput real;
};

TEST_P(MenuScreenTruthDesktop, WhatAClosedMenuCoveredIsDrawnAgain)
{
    const std::vector<MenuCase> cases{
        {"Copy pattern to, the DRUM row: the copy window opens over the overview",
         true,
         {"Copy pattern to", "Lane 4 / BeatStep Pro - DRUM"},
         [](MasterWindowRig& r)
         {
             const auto* dialog = r.editor().patternCopies().patternCopyDialog();
             return dialog != nullptr && dialog->isShowing();
         }},
        {"Copy cue: nothing changes on the screen",
         true,
         {"Copy cue"},
         [](MasterWindowRig& r) { return r.editor().currentEditor()->arranger().clipboardCue().has_value(); }},
        {"Change pattern, A, A02: the cue changes",
         true,
         {"Change pattern", "A", "A02"},
         [](MasterWindowRig& r) { return r.lane(rytmLane).arrangement().arrangementText().contains("A02"); }},
        {"Escape: nothing chosen", true, {}, [](MasterWindowRig&) { return true; }},
        {"The row's pattern box, A03",
         false,
         {"A03"},
         [](MasterWindowRig& r) { return r.lane(rytmLane).arrangement().arrangementText().contains("A03"); }},
    };
    for (const auto& menuCase : cases)
    {
        SCOPED_TRACE(menuCase.name);
        openAndClose(menuCase);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(truth.staleAreas(window(), 3000, Pointer::leftWhereItRests), "") << menuCase.name;
        // The copy window closes again for the next menu.
        if (auto* dialog = window().patternCopies().patternCopyDialog(); dialog != nullptr && dialog->isShowing())
        {
            dialog->closeButtonPressed();
            ASSERT_TRUE(pumpUntil([&] { return !dialog->isShowing(); })) << "the copy window closed";
        }
        EXPECT_EQ(truth.staleAreas(window()), "") << "before the next menu";
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, MenuScreenTruthDesktop, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "Openbox" : "NoWindowManager"; });

} // namespace
} // namespace kestrova::tamberlin::test::menu_screen_test
