// The clock of the hidden lane editors: its members tick together, once each, until they leave,
// and an editor hidden moves its refresh onto it and back onto its own timer when shown.

#include "ui/lane/HiddenEditorClock.h"
#include "tests/support/EngineHooks.h"
#include "tests/ui/lane/EditorRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrova::tamberlin::test::hidden_editor_clock_test
{
namespace
{
using R = EditorRig;

struct CountingMember : juce::Timer
{
    void timerCallback() override
    {
        ++ticks;
        if (onTick)
            onTick();
    }

    int ticks = 0;
    std::function<void()> onTick;
};
} // namespace

TEST(HiddenEditorClock, TicksItsMembersTogetherUntilTheyLeave)
{
    juce::SharedResourcePointer<HiddenEditorClock> clock;
    CountingMember first, second;
    clock->join(first);
    clock->join(second);
    clock->join(first);
    ASSERT_TRUE(pumpUntil([&] { return first.ticks >= 3; }));
    EXPECT_EQ(second.ticks, first.ticks) << "one tick for both, and a member joined twice ticks once";

    // A member whose tick makes another leave: the other is not ticked again.
    first.onTick = [&] { clock->leave(second); };
    const int secondBefore = second.ticks;
    const int firstBefore = first.ticks;
    ASSERT_TRUE(pumpUntil([&] { return first.ticks >= firstBefore + 2; }));
    EXPECT_EQ(second.ticks, secondBefore);
    EXPECT_FALSE(clock->holds(second));

    first.onTick = nullptr;
    clock->leave(first);
    EXPECT_FALSE(clock->holds(first));
}

TEST(HiddenEditorClock, HiddenEditorsRefreshOnTheSharedClockAndOnTheirOwnTimerWhenShown)
{
    EditorRig rig;
    rig.arrange(R::rytm, "0 A01\n");
    rig.arrange(R::definition, "0 A01\n");
    auto rytm = rig.open(R::rytm);
    auto definition = rig.open(R::definition);
    for (auto* editor : {rytm.get(), definition.get()})
    {
        editor->setVisible(true);
        ASSERT_TRUE(editor->isTimerRunning());
        editor->setVisible(false);
        EXPECT_FALSE(editor->isTimerRunning()) << "hidden, the editor's own timer stops";
    }

    // Both still follow their lanes, ticked by the clock.
    EngineHooks::removeCopiedCue(rig.lane(R::rytm), {0.0, 0});
    EngineHooks::removeCopiedCue(rig.lane(R::definition), {0.0, 0});
    EXPECT_TRUE(
        pumpUntil([&] { return rytm->arranger().cues().count == 0 && definition->arranger().cues().count == 0; }));

    rytm->setVisible(true);
    EXPECT_TRUE(rytm->isTimerRunning()) << "shown, the editor refreshes on its own timer again";
    EXPECT_FALSE(definition->isTimerRunning());

    // A refresh stopped from outside stays stopped when the editor is hidden and shown.
    rytm->stopTimer();
    rytm->setVisible(false);
    rytm->setVisible(true);
    EXPECT_FALSE(rytm->isTimerRunning());
}

} // namespace kestrova::tamberlin::test::hidden_editor_clock_test
