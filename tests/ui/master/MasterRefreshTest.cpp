// The master window's 10 Hz refresh over a real plug-in: the song position, which controls are
// enabled as the host and the lane set stand, the timeline's length from every lane's cues, the
// inspector label following a change of instrument, the lower editor following its wanted
// height, a choice in a box that the ticks before its report keep, and a tick that finds nothing
// changed touching nothing.

#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneTexts.h"
#include "tests/ui/master/MasterWindowRig.h"

#include "tests/support/RepaintCount.h"
#include "ui/look/Palette.h"
#include "ui/master/LiveTrackAssignment.h"
#include "ui/master/Overview.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrova::tamberlin::test::master_refresh_test
{
namespace
{
// The host of a window's plug-in plays from a position for a few blocks (or stands there).
void runHost(MasterWindowRig& window, bool playing, double ppq = 0.0, int numerator = 4)
{
    TransportStream stream(48000.0);
    stream.tempo(120.0).meter(numerator, 4).jump(ppq);
    if (playing)
        stream.play(2048);
    else
        stream.stop(2048);
    window.rig->run(stream.fixedBlocks(512));
}

// The pixels of Add lane as the window paints it, next to a plain disabled button of the same
// size and text painted on the window's background by the window's look and feel.
struct AddLanePicture
{
    explicit AddLanePicture(MasterEditor& window)
    {
        const auto& add = window.addLaneButton;
        painted = window.createComponentSnapshot(add.getBounds(), false, 1.0f);
        juce::TextButton plain(add.getButtonText());
        plain.setLookAndFeel(&window.lookAndFeel);
        plain.setSize(add.getWidth(), add.getHeight());
        plain.setEnabled(false);
        plainDisabled = juce::Image(juce::Image::ARGB, add.getWidth(), add.getHeight(), true);
        juce::Graphics g(plainDisabled);
        g.fillAll(ui::backgroundColour);
        plain.paintEntireComponent(g, true);
        plain.setLookAndFeel(nullptr);
    }

    // The face beside the text, and the number of pixels unlike the plain disabled button's.
    juce::Colour face() const { return painted.getPixelAt(10, painted.getHeight() / 2); }
    int unlikePlain() const
    {
        int unlike = 0;
        for (int y = 0; y < painted.getHeight(); ++y)
            for (int x = 0; x < painted.getWidth(); ++x)
                unlike += painted.getPixelAt(x, y).getARGB() != plainDisabled.getPixelAt(x, y).getARGB() ? 1 : 0;
        return unlike;
    }

    juce::Image painted, plainDisabled;
};

class MasterRefresh : public testing::Test
{
protected:
    void host(bool playing, double ppq = 0.0, int numerator = 4) { runHost(rig, playing, ppq, numerator); }

    MasterWindowRig rig;
};

// The boxes of the window that edit lane 1: its row's and the selected cue's.
juce::ComboBox& rowPattern(MasterEditor& window)
{
    return window.laneOverview().row(0).patternBox;
}
juce::ComboBox& rowChannel(MasterEditor& window)
{
    return window.laneOverview().row(0).channelBox;
}
juce::ComboBox& rowLiveTrack(MasterEditor& window)
{
    return window.laneOverview().row(0).liveTrackBox;
}
juce::ComboBox& cuePattern(MasterEditor& window)
{
    return window.cueStrip.patternBox;
}

int channelOf(Lane& lane)
{
    return static_cast<int>(lane.parameterState().getRawParameterValue("channel")->load());
}

// Lane 1, a Rytm lane with cues on A01 and A02 and a Live track saved in a Set that Live no longer
// has open, in the window with its second cue selected, after a tick.
MasterEditor& openWithSecondCue(MasterWindowRig& rig)
{
    rig.master().addLane(0);
    EXPECT_EQ(rig.lane(0).commands().setArrangement("0 A01\n16 A02\n"), 0);
    auto track = juce::var(new juce::DynamicObject());
    track.getDynamicObject()->setProperty("id", "7");
    track.getDynamicObject()->setProperty("name", "Drums");
    rig.lane(0).commands().setLiveTrackAssignment(LiveTrackAssignment::textFor("set-1", track));
    auto& window = rig.open();
    window.currentEditor()->arranger().select(1);
    window.timerCallback();
    return window;
}

TEST_F(MasterRefresh, TheSongPositionFollowsTheCursorWhileStoppedAndTheHostWhilePlaying)
{
    rig.master().addLane(0);
    auto& window = rig.open();
    const struct
    {
        bool playing;
        double ppq;
        double cursorBar;
        const char* shown;
    } cases[] = {
        {false, 0.0, 1.0, "1.1.1"},  {false, 40.0, 3.0, "3.1.1"}, {false, 0.0, 2.5, "2.3.1"},
        {true, 17.25, 1.0, "5.2.2"}, {true, 0.0, 9.0, "1.1.1"},
    };
    for (const auto& c : cases)
    {
        host(c.playing, c.ppq);
        window.sharedTimeline().cursorBar = c.cursorBar;
        window.timerCallback();
        EXPECT_EQ(window.songPositionLabel.getText(), c.shown) << c.ppq << " " << c.cursorBar;
    }
}

TEST_F(MasterRefresh, ButtonsFollowTheHostTheLaneSetAndTheChooser)
{
    rig.master().addLane(0);
    auto& window = rig.open();

    window.timerCallback();
    EXPECT_TRUE(window.removeLaneButton.isEnabled());
    EXPECT_FALSE(window.undoRemoveButton.isEnabled());
    EXPECT_TRUE(window.instrumentBox.isEnabled());
    EXPECT_FALSE(window.addLaneButton.isEnabled()) << "nothing chosen";

    window.instrumentBox.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_TRUE(window.addLaneButton.isEnabled()) << "the chooser's change runs the refresh at once";

    rig.master().addSingleLane(5);
    rig.master().removeSingleLane(1);
    window.timerCallback();
    EXPECT_TRUE(window.undoRemoveButton.isEnabled());

    host(true, 8.0);
    window.timerCallback();
    for (auto* c : std::initializer_list<juce::Component*>{&window.removeLaneButton, &window.undoRemoveButton,
                                                           &window.instrumentBox, &window.addLaneButton})
        EXPECT_FALSE(c->isEnabled()) << c->getTitle();
    EXPECT_TRUE(window.helpButton.isEnabled());
    EXPECT_TRUE(window.detailToggle.isEnabled());

    host(false, 8.0);
    while (rig.master().addSingleLane(5) < 7)
    {
    }
    window.timerCallback();
    EXPECT_FALSE(window.instrumentBox.isEnabled()) << "eight lanes in use";
    EXPECT_FALSE(window.addLaneButton.isEnabled());
    EXPECT_TRUE(window.removeLaneButton.isEnabled());
}

TEST_F(MasterRefresh, AddLaneIsTealOnlyWhileItCanAddALane)
{
    auto& window = rig.open();
    window.timerCallback();
    ASSERT_FALSE(window.addLaneButton.isEnabled()) << "nothing chosen";
    EXPECT_EQ(AddLanePicture(window).unlikePlain(), 0) << "disabled, it looks as every disabled button does";

    window.instrumentBox.setSelectedId(1, juce::sendNotificationSync);
    ASSERT_TRUE(window.addLaneButton.isEnabled());
    const AddLanePicture chosen(window);
    EXPECT_GT(chosen.unlikePlain(), 0);
    EXPECT_GT(chosen.face().getSaturation(), 0.5f) << "a teal face";
    EXPECT_NEAR(chosen.face().getHue(), ui::accentColour.getHue(), 0.02f);

    host(true, 8.0);
    window.timerCallback();
    ASSERT_FALSE(window.addLaneButton.isEnabled()) << "the host plays";
    EXPECT_EQ(AddLanePicture(window).unlikePlain(), 0);
}

TEST_F(MasterRefresh, AChoiceOnItsWayFromTheBoxSurvivesTheTicksBeforeItArrives)
{
    // The box's menu hands a choice over as the framework's box does: the box takes the id at
    // once and posts its change message, and the window's ticks may run before that message.
    const struct
    {
        const char* name;
        bool laneFirst; // a lane and its editor exist, as before a second add
    } cases[] = {{"first lane", false}, {"second lane", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MasterWindowRig fresh;
        if (c.laneFirst)
            fresh.master().addLane(0);
        auto& window = fresh.open();
        const int lanes = c.laneFirst ? 1 : 0;

        window.instrumentBox.setSelectedId(6); // Roland Cloud TR-808
        window.timerCallback();
        window.timerCallback();
        EXPECT_EQ(window.instrumentBox.getSelectedId(), 6) << "a tick took the choice back";
        ASSERT_TRUE(pumpUntil([&] { return window.addLaneButton.isEnabled(); }));
        EXPECT_EQ(window.instrumentChooser().selectedId(), 6);

        window.addLaneButton.onClick();
        ASSERT_TRUE(fresh.master().laneInUse(lanes));
        EXPECT_EQ(fresh.lane(lanes).profileIndex(), 5);
        window.timerCallback();
        EXPECT_EQ(window.instrumentBox.getSelectedId(), 0) << "the chooser is cleared after the add";
        EXPECT_FALSE(window.addLaneButton.isEnabled());
    }
}

TEST(MasterRefreshBoxes, AChoiceInALaneRowOrTheCueStripSurvivesTheTicksBeforeItArrives)
{
    const struct
    {
        const char* name;
        juce::ComboBox& (*box)(MasterEditor&);
        int chosen;
        std::function<bool(Lane&)> reached;
    } cases[] = {
        {"row pattern", rowPattern, 18,
         [](Lane& lane) { return lane.arrangement().parsedArrangement().cues[1].program == 17; }},
        {"row channel", rowChannel, 5, [](Lane& lane) { return channelOf(lane) == 5; }},
        {"row Live track", rowLiveTrack, 1, [](Lane& lane) { return lane.texts().liveTrackAssignment().isEmpty(); }},
        {"cue strip pattern", cuePattern, 18,
         [](Lane& lane) { return lane.arrangement().parsedArrangement().cues[1].program == 17; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MasterWindowRig rig;
        auto& window = openWithSecondCue(rig);
        auto& box = c.box(window);
        ASSERT_TRUE(box.isVisible());
        ASSERT_FALSE(c.reached(rig.lane(0)));

        // As the box's menu hands a choice over: the box takes it at once and posts its report.
        box.setSelectedId(c.chosen);
        window.timerCallback();
        window.timerCallback();
        EXPECT_EQ(box.getSelectedId(), c.chosen) << "a tick took the choice back";
        EXPECT_TRUE(pumpUntil([&] { return c.reached(rig.lane(0)); })) << "the lane took what the box reported";
        window.timerCallback();
        EXPECT_EQ(box.getSelectedId(), c.chosen);
    }
}

TEST(MasterRefreshBoxes, AChoiceTheLaneRefusesIsTakenBackByTheNextTick)
{
    const struct
    {
        const char* name;
        juce::ComboBox& (*box)(MasterEditor&);
        int chosen;
        std::function<void(MasterWindowRig&)> beforeTheReport;
        std::function<bool(Lane&)> unchanged;
        std::function<bool(juce::ComboBox&)> showsTheLane;
    } cases[] = {
        {"channel, the host starting before the report", rowChannel, 9,
         [](MasterWindowRig& rig) { runHost(rig, true); }, [](Lane& lane) { return channelOf(lane) == 1; },
         [](juce::ComboBox& box) { return box.getSelectedId() == 1; }},
        {"Live track, an item the list no longer has", rowLiveTrack, 40, [](MasterWindowRig&) {},
         [](Lane& lane) { return LiveTrackAssignment::parse(lane.texts().liveTrackAssignment())->name == "Drums"; },
         [](juce::ComboBox& box) { return box.getSelectedId() == 0 && box.getText() == "Saved: Drums"; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MasterWindowRig rig;
        auto& window = openWithSecondCue(rig);
        auto& box = c.box(window);
        ASSERT_TRUE(c.showsTheLane(box));

        box.setSelectedId(c.chosen);
        window.timerCallback();
        c.beforeTheReport(rig);
        ASSERT_TRUE(pumpPostedMessages());
        EXPECT_TRUE(c.unchanged(rig.lane(0)));
        window.timerCallback();
        EXPECT_TRUE(c.showsTheLane(box)) << box.getSelectedId() << " " << box.getText();
    }
}

TEST_F(MasterRefresh, TheTimelineIsAsLongAsTheLastCueOfAnyLanePlusSixteenBars)
{
    rig.master().addLane(0);
    rig.master().addSingleLane(5);
    auto& window = rig.open();
    window.timerCallback();
    EXPECT_EQ(window.navigator.totalBars(), 64.0);

    ASSERT_EQ(rig.lane(1).commands().setArrangement("0 A01\n400 A02\n"), 0);
    window.timerCallback();
    EXPECT_EQ(window.navigator.totalBars(), 117.0);

    // Every lane's cues are measured in the master's bars.
    host(false, 0.0, 3);
    ASSERT_EQ(rig.lane(0).status().barLength, 3.0);
    window.timerCallback();
    EXPECT_NEAR(window.navigator.totalBars(), 400.0 / 3.0 + 17.0, 1e-9);

    // A view reaching beyond the cues makes room for sixteen bars more.
    window.navigator.onRangeChanged(180.0, 20.0);
    window.timerCallback();
    EXPECT_EQ(window.navigator.totalBars(), 216.0);
    EXPECT_EQ(window.navigator.startBar(), 180.0);
    EXPECT_EQ(window.navigator.endBar(), 200.0);

    ASSERT_EQ(rig.lane(1).commands().setArrangement(""), 0);
    window.navigator.onRangeChanged(0.0, 16.0);
    window.timerCallback();
    EXPECT_EQ(window.navigator.totalBars(), 64.0);
}

TEST_F(MasterRefresh, AChangedInstrumentRelabelsTheEditorOnTheNextTick)
{
    rig.master().addSingleLane(5);
    auto& window = rig.open();
    EXPECT_EQ(window.currentEditor()->inspectorLabel(), "Lane 1 / Roland Cloud TR-808");
    rig.lane(0).selectInstrument(6);
    window.timerCallback();
    EXPECT_EQ(window.currentEditor()->inspectorLabel(), "Lane 1 / Roland Cloud TR-909");
}

TEST_F(MasterRefresh, TheLowerEditorFollowsItsWantedHeight)
{
    rig.master().addLane(0);
    auto& window = rig.open();
    window.toggleDetails();
    auto& editor = *window.currentEditor();
    editor.showPage(Editor::arrangerPage);
    EXPECT_EQ(window.detailViewport.getHeight(), 262);

    editor.controls().status.statusDetailsButton.onClick();
    ASSERT_TRUE(editor.statusDetailsOpen());
    window.timerCallback();
    EXPECT_EQ(window.wantedEditorHeight(), 340);
    EXPECT_EQ(window.detailViewport.getHeight(), 340);
}

TEST_F(MasterRefresh, ATickThatFindsNothingChangedRepaintsNothing)
{
    rig.master().addLane(0);
    rig.master().addLane(9);
    ASSERT_EQ(rig.lane(0).commands().setArrangement("0 A01\n16 A02\n"), 0);
    auto& window = rig.open();
    window.toggleDetails();
    window.currentEditor()->arranger().select(0);
    window.currentEditor()->stopTimer();

    RepaintCount repaints(window);
    window.timerCallback();
    repaints.take();
    window.timerCallback();
    EXPECT_EQ(repaints.take(), 0);

    // A change is shown, and the tick after it is quiet again.
    host(true, 9.0);
    window.timerCallback();
    EXPECT_GT(repaints.take(), 0);
    EXPECT_EQ(window.songPositionLabel.getText(), "3.2.1");
    window.timerCallback();
    EXPECT_EQ(repaints.take(), 0);
}

} // namespace
} // namespace kestrova::tamberlin::test::master_refresh_test
