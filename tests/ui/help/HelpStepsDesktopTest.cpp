// The steps of help topics followed as written, through the plug-in's real master window on the
// desktop: each click a step names is a real click through the X server on the control the step
// names, and what the step says happens is then checked in the window. Menus go through the test
// presenter, which shows what the real menu would list.

#include "engine/lane/LaneCommands.h"
#include "tests/ui/master/MasterWindowRig.h"

#include "tests/support/ComboBoxClicks.h"
#include "tests/support/RealInput.h"
#include "ui/help/HelpTopics.h"
#include "ui/lane/PresetFolder.h"

#include <gtest/gtest.h>

namespace kestrova::tamberlin::test::help_steps_desktop_test
{
namespace
{
// The lane the fixture adds first. The same number indexes rig.lane(), overview.row() and
// window.selectLane(), so it has to stay in step with the order in which lanes are added.
constexpr int rytmLane = 0;

// Holds the master window open on the desktop with one lane for the length of a test, and turns
// bars and cues into points that can be clicked. A failed setup throws, which ends the test before
// a click is sent.
class HelpWindow
{
public:
    HelpWindow()
    {
        // The lane is added before the window is opened, so its row is there from the start.
        rig.master().addSingleLane(0);
        auto& window = rig.open();
        window.setTopLeftPosition(10, 10);
        window.addToDesktop(0);
        window.setVisible(true);
        window.timerCallback();
        // Typed keys go to the window that has the focus, so a test that went on without it could
        // not type a name. A constructor cannot use ASSERT macros, hence the exception.
        if (!focusWindowOf(window))
            throw std::runtime_error("The master window did not get the keyboard focus.");
    }

    // The body of a destructor runs before the members go, so the window leaves the desktop while
    // the rig is still whole.
    ~HelpWindow()
    {
        if (rig.window != nullptr && rig.window->isOnDesktop())
            rig.window->removeFromDesktop();
    }

    MasterEditor& window() { return rig.editor(); }
    Overview& overview() { return window().laneOverview(); }

    // A point of the Rytm row's strip of the timeline at a bar, in the overview's coordinates.
    juce::Point<int> barPoint(double bar, int dy = 70)
    {
        // The view is read afresh on each call, so a point stays right when the timeline has
        // scrolled or zoomed since the last click.
        const auto& view = window().sharedTimeline();
        const TimelineGeometry geometry(overview().getWidth(), view.viewStartBar, view.viewEndBar,
                                        rig.lane(rytmLane).status().barLength);
        // Help counts bars from 1 and the geometry from 0, so bar 5.0 is looked up as 4.0. The six
        // pixels put the click just past the bar line, which still reads as 5.1.1.
        return {geometry.xOfBar(bar - 1.0) + 6, TimelineGeometry::rowTop(0) + dy};
    }

    // A point on cue k of the Rytm row.
    juce::Point<int> cuePoint(std::size_t cue)
    {
        const auto& view = window().sharedTimeline();
        const TimelineGeometry geometry(overview().getWidth(), view.viewStartBar, view.viewEndBar,
                                        rig.lane(rytmLane).status().barLength);
        const auto box = geometry.cueHandle(rig.lane(rytmLane).arrangement().parsedArrangement(), cue,
                                            TimelineGeometry::rowTop(0), [](int) { return std::optional<double>(); });
        // Eight pixels in from the handle's left edge and half way down it, so the click lands on
        // the handle and not on the empty strip beside it.
        return {box.getX() + 8, box.getCentreY()};
    }

    // Runs the periodic updates by hand, first the window's and then the current editor's, so that
    // checks after a click need not wait for a timer. There may be no current editor.
    void tick()
    {
        window().timerCallback();
        if (auto* editor = window().currentEditor())
            editor->timerCallback();
    }

    // The texts of the open test menu's items.
    juce::StringArray menuTexts()
    {
        juce::StringArray texts;
        for (const auto& item : rig.seams.menus.openItems())
            texts.add(item.text);
        return texts;
    }

    // Declared before the rig, so it is built first and destroyed last.
    RealInput real;
    MasterWindowRig rig;
};

// The result refers into the list passed in, so callers keep that list in a named variable. An
// unknown id throws, as there is no topic to return.
const HelpTopic& topicOf(const std::vector<HelpTopic>& topics, const juce::String& id)
{
    for (const auto& topic : topics)
        if (topic.id == id)
            return topic;
    throw std::runtime_error("No help topic " + id.toStdString());
}

// Each step the test follows must be in the topic as written.
void expectStep(const HelpTopic& topic, const juce::String& step)
{
    // EXPECT lets the test go on, so a reworded step is reported and the clicks after it are still
    // tried.
    EXPECT_TRUE(topic.body.contains(step)) << topic.id << " no longer says: " << step;
}
} // namespace

// The steps build on each other in one window: the cue added by step 3 is the one selected in step
// 4 and opened in step 5, so their order matters.
TEST(HelpStepsDesktop, EditInTheTimeline)
{
    const auto topics = helpTopics(0);
    const auto& topic = topicOf(topics, "timeline-actions");
    HelpWindow w;
    auto& window = w.window();
    auto& overview = w.overview();
    auto& row = overview.row(rytmLane);

    expectStep(topic, "Right-click a lane's title, or click the ... button beside it, for its menu: Setup..., "
                      "Lane colour and Remove lane, and Pattern Editor... where the lane has one.");
    for (const bool right : {true, false})
    {
        // The two buttons are reached through one Component reference, which the cast gives the
        // conditional as its common type.
        auto& target = right ? static_cast<juce::Component&>(row.titleButton) : row.menuButton;
        w.real.click(target, {}, right ? RealInput::Button::right : RealInput::Button::left);
        ASSERT_TRUE(pumpUntil([&] { return w.rig.seams.menus.hasOpenMenu(); })) << (right ? "right-click" : "...");
        const auto texts = w.menuTexts();
        for (const auto* item : {"Setup...", "Lane colour", "Remove lane", "Pattern Editor..."})
            EXPECT_TRUE(texts.contains(item)) << item;
        // Closing the menu here means the second pass can find an open menu only through its own
        // click.
        w.rig.seams.menus.dismiss();
    }
    ASSERT_EQ(window.selectedLane(), rytmLane);

    expectStep(topic, "1. Click empty space to place the insertion cursor. The song position in the middle of the top "
                      "bar shows its bar.quarter-note.sixteenth-note position, counted from 1.1.1.");
    w.real.click(overview, w.barPoint(5.0));
    w.tick();
    EXPECT_EQ(window.songPositionLabel.getText(), "5.1.1");
    EXPECT_LT(std::abs(window.songPositionLabel.getBounds().getCentreX() - window.getWidth() / 2), 4);
    EXPECT_LT(window.songPositionLabel.getY(), window.statusLabel.getY()) << "in the top bar";

    expectStep(topic, "3. Double-click empty space to add the pattern chosen in the lane's New cue box.");
    EXPECT_EQ(row.patternCaption.getText(), "New cue");
    // The pattern has to be chosen before the double-click, because the new cue takes it from this
    // box.
    chooseWithClicks(row.patternBox, "A04");
    w.real.doubleClick(overview, w.barPoint(5.0));
    w.tick();
    // Bar 5 begins after four bars of four quarter notes, so the cue is stored at 16. The exact
    // match also shows that the earlier single click added no cue.
    EXPECT_EQ(w.rig.lane(rytmLane).arrangement().arrangementText(), "16 A04\n");

    expectStep(topic, "4. Click a cue once to edit its Bar, Pattern and Name in the strip above the timeline.");
    w.real.click(overview, w.cuePoint(0));
    w.tick();
    ASSERT_TRUE(window.currentEditor()->arranger().selection().has_value());
    EXPECT_EQ(window.cueStrip.barEditor.getText(), "5");
    EXPECT_LE(window.cueStrip.getBottom(), window.overviewViewport.getY()) << "the strip is above the timeline";

    expectStep(topic, "5. Double-click a cue to open it in the Pattern Editor.");
    w.real.doubleClick(overview, w.cuePoint(0));
    w.tick();
    ASSERT_NE(window.currentEditor(), nullptr);
    EXPECT_EQ(window.currentEditor()->currentPage(), Editor::patternEditorPage);
    // Slots count from 0, so A04 is slot 3.
    EXPECT_EQ(window.currentEditor()->stepEditorSlot(), 3) << "the cue's pattern A04";
}

// Saves the settings under a name, switches to the other routing, and then loads the saved name to
// see the first routing return.
TEST(HelpStepsDesktop, SaveSettingsAndSongChanges)
{
    const auto topics = helpTopics(0);
    const auto& topic = topicOf(topics, "presets");
    HelpWindow w;
    auto& window = w.window();
    window.selectLane(rytmLane);
    // toggleDetails would hide an area that is already open, so it is called only when the area is
    // hidden.
    if (!window.detailsVisible())
        window.toggleDetails();
    w.tick();
    auto* editor = window.currentEditor();
    ASSERT_NE(editor, nullptr);
    auto& c = editor->controls();

    expectStep(topic, "2. In Setup > Configurations, type a name and press Save as new...");
    w.real.click(c.pages.setupButton);
    // Sections are numbered from 1 and the buttons from 0.
    w.real.click(c.navigation.sectionButtons[Editor::configurationsSection - 1]);
    ASSERT_EQ(editor->selectedSection(), Editor::configurationsSection);
    ASSERT_TRUE(c.configurations.presetNameEditor.isShowing());
    w.real.click(c.configurations.presetNameEditor);
    // The focus arrives some time after the click. Keys typed before then would miss the name box.
    ASSERT_TRUE(pumpUntil([&] { return c.configurations.presetNameEditor.hasKeyboardFocus(false); }));
    // Selecting what is there makes the typed name replace it.
    c.configurations.presetNameEditor.selectAll();
    w.real.input.type("Club set");
    pumpPostedMessages();
    ASSERT_EQ(c.configurations.presetNameEditor.getText(), "Club set");
    auto& save = c.configurations.saveConfigButton;
    EXPECT_EQ(save.getButtonText(), "Save as new...");
    w.real.click(save);
    EXPECT_TRUE(PresetFolder::configurationDirectory().getChildFile("Club set.json").existsAsFile());
    EXPECT_TRUE(c.configurations.configStatusLabel.getText().endsWith("Saved: Club set"));

    expectStep(topic, "3. To reuse it in another song, stop Live and choose it (Saved: and its name) in the "
                      "configuration box; it loads at once.");
    const bool savedDirect = w.rig.lane(rytmLane).status().directRouting;
    // Picks whichever entry gives the opposite of the saved routing, so the test works from either
    // starting state.
    chooseWithClicks(c.configurations.presetBox,
                     savedDirect ? "Via Live MIDI track" : "Start with Ableton (Overbridge)");
    // Without a real change here, the check after loading would pass even if nothing had been
    // loaded.
    ASSERT_NE(w.rig.lane(rytmLane).status().directRouting, savedDirect);
    chooseWithClicks(c.configurations.presetBox, "Saved: Club set");
    w.tick();
    EXPECT_EQ(w.rig.lane(rytmLane).status().directRouting, savedDirect) << "the saved routing is back";
    EXPECT_TRUE(
        c.configurations.configStatusLabel.getText().endsWith("Loaded: Club set. Check external sync settings."))
        << c.configurations.configStatusLabel.getText();
}

TEST(HelpStepsDesktop, ControlMultipleInstrumentsFromOneMaster)
{
    const auto topics = helpTopics(0);
    const auto& topic = topicOf(topics, "master");
    HelpWindow w;
    auto& window = w.window();
    // This lane joins a window that is already open, so a tick follows before its row is used.
    window.master().addSingleLane(6);
    w.tick();
    auto& overview = w.overview();

    expectStep(topic, "2. Click a lane's title in the overview to select it; its editor opens in the lower area.");
    w.real.click(overview.row(1).titleButton);
    w.tick();
    EXPECT_EQ(window.selectedLane(), 1);
    if (!window.detailsVisible())
        window.toggleDetails();
    ASSERT_NE(window.currentEditor(), nullptr);
    // Compares addresses: the editor has to show this very lane object.
    EXPECT_EQ(&window.currentEditor()->lane(), &w.rig.lane(1));

    expectStep(topic, "3. Use the triangle to show or hide the lower editor, and the X to close it.");
    w.real.click(window.detailToggle);
    EXPECT_FALSE(window.detailsVisible());
    w.real.click(window.detailToggle);
    EXPECT_TRUE(window.detailsVisible());
    w.real.click(window.currentEditor()->controls().pages.closeButton);
    EXPECT_FALSE(window.detailsVisible());

    expectStep(topic, "5. To remove a lane, stop Live, right-click the lane's title (or click its ... button) and "
                      "choose Remove lane. Options > Undo lane removal brings it back with its cues.");
    // Gives the lane a cue, so that the undo can be seen to restore its contents as well as the
    // lane.
    w.rig.lane(1).commands().setArrangement("0 A01\n");
    w.real.click(overview.row(1).titleButton, {}, RealInput::Button::right);
    ASSERT_TRUE(w.rig.seams.menus.hasOpenMenu());
    w.rig.seams.menus.choose(LaneMenu::removeItem);
    w.tick();
    EXPECT_FALSE(window.master().laneInUse(1));
    w.real.click(window.optionsButton);
    ASSERT_TRUE(w.rig.seams.menus.hasOpenMenu());
    EXPECT_TRUE(w.menuTexts().contains("Undo lane removal"));
    w.rig.seams.menus.choose(LaneMenu::undoRemoveItem);
    w.tick();
    ASSERT_TRUE(window.master().laneInUse(1));
    // The lane returns to index 1, the place it was removed from, with the same arrangement text.
    EXPECT_EQ(w.rig.lane(1).arrangement().arrangementText(), "0 A01\n") << "it comes back with its cues";
}

} // namespace kestrova::tamberlin::test::help_steps_desktop_test
