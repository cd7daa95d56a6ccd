// The lane editor's Live clip and cue tools from its buttons, through the editor's own bridge
// thread to the Live script simulator and back: the track box, the connection line, the hint and
// the arranger follow the replies.

#include "engine/PluginProcessor.h"
#include "tests/live/LiveBridgeRig.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/PluginRig.h"
#include "tests/support/TestSeams.h"
#include "tests/ui/lane/EditorRig.h"
#include "ui/lane/Editor.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::tamberlin::test::editor_live_tools_test
{
namespace
{
// Each test gets an editor on lane 0 of a fresh rig, with the simulator already started to answer
// its bridge. The editor is built from seams.services and the rig's lane, so both must outlive it;
// seams is declared first and is therefore destroyed last.
class LaneEditorLiveThreads : public LiveBridgeRig
{
protected:
    void SetUp() override
    {
        LiveBridgeRig::SetUp();
        startSimulator();
        rig = std::make_unique<PluginRig>();
        rig->master->addSingleLane(0);
        editor = std::make_unique<Editor>(rig->lane(0), seams.services);
        editor->setSize(Editor::defaultWidth, Editor::defaultHeight);
        editor->setInspectorLabel("Lane 1 / Elektron Analog Rytm");
        // The 300 ms reply timeout is a tenth of the 3000 ms that pressAndWait allows, so an
        // unanswered request can run out well within the wait.
        editor->liveBridge().setTiming({.replyTimeoutMs = 300.0, .waitSliceMs = 10});
    }

    void TearDown() override
    {
        // The editor was built on the rig's lane, so it has to go before the rig.
        editor.reset();
        rig.reset();
        LiveBridgeRig::TearDown();
    }

    // Presses a button and waits until the editor's bridge delivered the reply.
    void pressAndWait(juce::Button& button)
    {
        click(button);
        // The wait ends as soon as busy is false, so it relies on the click having set busy before
        // returning. A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(pumpUntil([this] { return !editor->liveBridge().busy.load(); }, 3000));
        settle();
    }

    TestServices seams;
    std::unique_ptr<PluginRig> rig;
    std::unique_ptr<Editor> editor;
};
} // namespace

TEST_F(LaneEditorLiveThreads, ConnectFillsTheTrackBoxAndReadCuesFillsTheArranger)
{
    auto& live = editor->controls().liveTools;
    EXPECT_TRUE(editor->controls().status.connectionSummaryLabel.getText().endsWith("not checked - Connect Live"));
    EXPECT_FALSE(live.readLiveCuesButton.isEnabled()) << "no track yet";

    pressAndWait(live.connectLiveButton);
    ASSERT_GE(live.liveTrackBox.getNumItems(), 2);
    EXPECT_EQ(live.liveTrackBox.getItemText(1), "Rytm cues");
    EXPECT_TRUE(editor->liveConnected());
    // The timer callback is called by hand, so the refreshed label can be checked without waiting
    // for a real tick.
    editor->timerCallback();
    EXPECT_TRUE(editor->controls().status.connectionSummaryLabel.getText().endsWith("bridge responded to last check"));
    EXPECT_EQ(live.liveHintLabel.getText(), editor->liveClipTools().hint()) << "the hint is shown as it changes";

    choose(live.liveTrackBox, 2);
    editor->timerCallback();
    ASSERT_TRUE(live.readLiveCuesButton.isEnabled());
    pressAndWait(live.readLiveCuesButton);
    EXPECT_EQ(rig->lane(0).arrangement().arrangementText(), "16.0000000000 A02\n32.0000000000 B01\n");
    EXPECT_EQ(editor->arranger().cues().count, 2u) << "the arranger shows the imported cues";
    EXPECT_EQ(live.liveHintLabel.getText(), editor->liveClipTools().hint());
}

TEST_F(LaneEditorLiveThreads, TheLiveToolsThatWriteRefuseWhileTheHostPlays)
{
    auto& live = editor->controls().liveTools;
    pressAndWait(live.connectLiveButton);
    choose(live.liveTrackBox, 2);
    // With Live connected, a track chosen and one cue set, both writing buttons are enabled; the
    // host position set further down is then the only change that can disable them.
    rig->lane(0).commands().setArrangement("0 A01\n");
    editor->timerCallback();
    EXPECT_TRUE(live.exportLiveCuesButton.isEnabled());
    EXPECT_TRUE(live.newLiveClipButton.isEnabled());

    EngineHooks::setHostPosition(rig->lane(0), 4.0);
    editor->timerCallback();
    EXPECT_FALSE(live.exportLiveCuesButton.isEnabled());
    EXPECT_FALSE(live.newLiveClipButton.isEnabled());
    const auto heard = simulator->heard().size();
    // Calling onClick directly gets past the disabled state of the button, so this checks that the
    // handler itself refuses.
    live.exportLiveCuesButton.onClick();
    EXPECT_EQ(simulator->heard().size(), heard) << "nothing is sent";
    EXPECT_EQ(live.liveHintLabel.getText(), editor->liveClipTools().hint());
    EXPECT_NE(live.liveHintLabel.getText(), LiveClipTools::initialHint);
}

} // namespace kestrova::tamberlin::test::editor_live_tools_test
