#pragma once

// The master window over one Rytm lane with the cues a test gives it, at the screen's top left
// corner and shown on the desktop with the keyboard focus, and the points of the lane's row on
// its overview where a person clicks.

#include "engine/lane/LaneCommands.h"
#include "live/LiveBridge.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/RealInput.h"
#include "tests/ui/master/MasterWindowRig.h"
#include "ui/master/MasterEditor.h"
#include "ui/master/Overview.h"
#include "ui/views/ArrangerView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <optional>

namespace kestrova::tamberlin::test
{

class OverviewDesktopScene
{
public:
    // Message thread only. The arrangement is in the lane's text form, one "step cue" a line;
    // whether the window came up on the screen with the focus is in shown.
    OverviewDesktopScene(RealInput& desktopUser, const char* arrangement,
                         std::optional<LiveBridge::Timing> liveTiming = std::nullopt)
        : user(desktopUser)
    {
        rig.master().addSingleLane(rytm);
        EXPECT_EQ(rig.lane(0).commands().setArrangement(arrangement), 0);
        window = &rig.open(liveTiming);
        window->setTopLeftPosition(0, 0);
        shown = user.show(*window);
    }

    // Message thread only.
    ArrangerView& arranger() { return window->currentEditor()->arranger(); }
    Overview& overview() { return window->laneOverview(); }

    // Message thread only: a point of the lane's row on the overview, at a 1-based bar, on cue
    // line k.
    juce::Point<int> at(double bar, int line = 0)
    {
        const auto& view = window->sharedTimeline();
        const auto width = overview().getWidth() - 316;
        const auto x = 306.0 + width * (bar - 1.0 - view.viewStartBar) / (view.viewEndBar - view.viewStartBar);
        return {juce::roundToInt(x), 30 + 53 + 26 * line + 8};
    }

    RealInput& user;
    MasterWindowRig rig;
    MasterEditor* window = nullptr;
    bool shown = false;
};

} // namespace kestrova::tamberlin::test
