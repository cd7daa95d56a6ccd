// The overview's lane rows on a real master at the window's width: their controls, layout,
// handlers and refresh, including every rule of the Live track status line.

#include "ui/master/Overview.h"

#include "engine/Master.h"
#include "instruments/InstrumentDefinition.h"
#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ProfileIndexes.h"
#include "tests/support/RepaintCount.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "ui/lane/Editor.h"
#include "ui/look/Palette.h"
#include "ui/master/LiveTrackAssignment.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kestrova::tamberlin::test::overview_rows_test
{
namespace
{
// The layout test derives the guidance label's width from this value: 1200 less the 336 pixels
// that the label leaves free beside it gives 864.
constexpr int overviewWidth = 1200;

// Builds a track as the Live link lists it. The defaults are the good case of the status rules:
// with monitoring 0, all channels and no mute, a track needs just a fitting input_type to read as
// a match. The index counts from 0, and the track box shows it plus one.
juce::var track(const juce::String& id, const juce::String& name, int index)
{
    // The var holds the object by reference count, so copies of the returned var share one object.
    // The status test relies on this: a change made through its own copy also shows in
    // live.liveTracks.
    auto value = juce::var(new juce::DynamicObject());
    auto* object = value.getDynamicObject();
    object->setProperty("id", id);
    object->setProperty("name", name);
    object->setProperty("index", index);
    object->setProperty("monitoring", 0);
    object->setProperty("armed", false);
    object->setProperty("input_type", "");
    object->setProperty("input_channel", "All Channels");
    object->setProperty("muted", false);
    return value;
}

// Changes the shared object in place, so each var that refers to it sees the new field. The var
// must hold a DynamicObject, because the pointer is used without a check.
void set(juce::var& value, const char* field, const juce::var& to)
{
    value.getDynamicObject()->setProperty(field, to);
}

// Runs the messages already posted (a button's click, a box's change).
void settle()
{
    // JUCE's triggerClick() posts the click instead of running it, so a test has to call settle()
    // between triggering a button and checking what its handler did. Changes sent with
    // sendNotificationSync don't need it.
    while (quillmarch::host::dispatchNextMessage(true))
    {
    }
}

// The overview of a real master in a window's place: the owner's hooks record their calls, the
// Live link state and the shared timeline are plain data the test writes.
class OverviewRig : public testing::Test
{
protected:
    // The body runs after the members are built, so the overview already exists here. The height
    // is 30 pixels above the rows plus eight rows of 148, which makes 1214.
    OverviewRig()
    {
        overview.setSize(overviewWidth, 30 + 148 * 8);
        // The starting state is a connected Live that reports track routing, with the Set "set-1"
        // open. An assignment saved with the epoch "set-1" therefore counts as current until a
        // test changes bridgeEpoch.
        live.bridgeOnline = true;
        live.trackRouting = true;
        live.bridgeEpoch = "set-1";
    }

    // The editors go first, while the lanes and services they were built from still exist. From
    // then on the cachedEditor hook returns nullptr for each lane.
    ~OverviewRig() override
    {
        editors.clear();
        folder.deleteRecursively();
    }

    // The hooks capture this and read the members when they are called, not when they are made. A
    // test can therefore change selected or refuseSelection after the overview is built and the
    // next call follows it.
    Overview::Owner owner()
    {
        Overview::Owner hooks;
        hooks.selectLane = [this](int lane)
        {
            // The request is logged before the refusal is looked at, so selectCalls also holds
            // requests that were turned down. Tests compare it with selected to tell asking from
            // getting.
            selectCalls.push_back(lane);
            if (!refuseSelection)
                selected = lane;
        };
        hooks.selectedLane = [this] { return selected; };
        // Returns nullptr for a lane whose editor was not opened with openEditor(), which is the
        // usual state in these tests. The map keeps ownership and the caller borrows the pointer.
        hooks.cachedEditor = [this](int lane) -> Editor*
        {
            const auto found = editors.find(lane);
            return found != editors.end() ? found->second.get() : nullptr;
        };
        hooks.openLaneMenu = [this] { ++menusOpened; };
        // These three hooks have no effect here, so the overview can call them without changing
        // anything that the tests check.
        hooks.syncCueProperties = [] {};
        hooks.openLaneDetails = [](int) {};
        hooks.repaintWindow = [] {};
        return hooks;
    }

    Lane& lane(int index) { return rig.lane(index); }
    Overview::Row& row(int index) { return overview.row(index); }

    // A lane editor of a lane, as the window caches it.
    Editor& openEditor(int index)
    {
        auto editor = std::make_unique<Editor>(lane(index), seams.services);
        editor->setSize(Editor::defaultWidth, Editor::defaultHeight);
        // The reference is taken before the pointer moves into the map. The editor itself stays
        // where it is on the heap, so the reference remains valid until the same index is opened
        // again or the editors are cleared.
        auto& made = *editor;
        editors[index] = std::move(editor);
        return made;
    }

    // Saves the chosen track on the lane itself, not through the row's box, so the row shows it
    // after the next sync(). The epoch is passed separately from live.bridgeEpoch, which lets a
    // test save an assignment that belongs to another Set.
    void assign(int index, const juce::String& epoch, const juce::var& chosen)
    {
        lane(index).commands().setLiveTrackAssignment(LiveTrackAssignment::textFor(epoch, chosen));
    }

    // Refreshes before reading, because the label's text is written by the refresh. Without the
    // sync() a case would read the status of the case before it.
    juce::String statusOf(int index)
    {
        overview.sync();
        return row(index).trackStatusLabel.getText();
    }

    // Runs 4096 samples at 120 bpm in blocks of 512, which is eight blocks. No stop follows, so
    // after this call the lanes still take the host to be playing.
    void play()
    {
        TransportStream stream(rig.rate);
        stream.tempo(120.0).jump(0.0).play(4096);
        rig.run(stream.fixedBlocks(512));
    }

    // The order of these members matters. The folder and the two environment variables come before
    // the rig, so the plug-in is built with its settings pointing into the temporary folder, and
    // they are undone after the rig is gone.
    juce::File folder = uniqueTemporaryFolder("overview-rows");
    ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    ScopedVariable bridgeFile{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                              folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    PluginRig rig;
    TestServices seams;
    SharedTimeline timeline;
    LiveLinkState live;
    std::vector<int> selectCalls;
    // The value -1 means that no lane is selected. The selectLane hook is what changes it during a
    // click, and tests also write it directly to set up a selection.
    int selected = -1;
    bool refuseSelection = false;
    int menusOpened = 0;
    std::map<int, std::unique_ptr<Editor>> editors;
    // Declared last because it takes references to the members above and calls owner() while being
    // built. It is also destroyed first, so its hooks cannot outlive the data they read.
    Overview overview{*rig.master, timeline, live, owner()};
};

using OverviewRows = OverviewRig;

// Which of a row's controls are visible, by name.
std::set<std::string> visibleControls(Overview::Row& r)
{
    // The names make a failed comparison readable. isVisible() reads a control's own flag and not
    // whether it is on a screen, so this works although the overview is never put in a window. The
    // table has 14 entries, the number the layout test expects for a Rytm lane.
    const std::pair<const char*, juce::Component*> controls[] = {{"titleButton", &r.titleButton},
                                                                 {"patternCaption", &r.patternCaption},
                                                                 {"channelCaption", &r.channelCaption},
                                                                 {"liveTrackCaption", &r.liveTrackCaption},
                                                                 {"trackStatusLabel", &r.trackStatusLabel},
                                                                 {"guidanceLabel", &r.guidanceLabel},
                                                                 {"patternBox", &r.patternBox},
                                                                 {"channelBox", &r.channelBox},
                                                                 {"liveTrackBox", &r.liveTrackBox},
                                                                 {"menuButton", &r.menuButton},
                                                                 {"activatorButton", &r.activatorButton},
                                                                 {"soloButton", &r.soloButton},
                                                                 {"cueLeadCaption", &r.cueLeadCaption},
                                                                 {"cueLeadSlider", &r.cueLeadSlider}};
    std::set<std::string> names;
    for (const auto& [name, control] : controls)
        if (control->isVisible())
            names.insert(name);
    return names;
}
} // namespace

// No lane is added and sync() is not called, so this checks what the constructor alone sets up.
// The rows for all eight lanes exist from the start and stay hidden until a refresh finds their
// lane.
TEST_F(OverviewRows, BuildsEightTitledRowsThatLetClicksThroughTheirLabels)
{
    EXPECT_EQ(overview.getName(), "All instrument timelines");
    EXPECT_TRUE(overview.getWantsKeyboardFocus());
    for (int index = 0; index < 8; ++index)
    {
        auto& r = row(index);
        const auto n = juce::String(index + 1);
        EXPECT_EQ(r.titleButton.getTitle(), "Select lane " + n);
        EXPECT_EQ(r.patternBox.getTitle(), "Lane " + n + " pattern");
        EXPECT_EQ(r.channelBox.getTitle(), "Lane " + n + " MIDI channel");
        EXPECT_EQ(r.liveTrackBox.getTitle(), "Lane " + n + " Live track");
        EXPECT_EQ(r.menuButton.getTitle(), "Lane " + n + " menu");
        EXPECT_EQ(r.activatorButton.getTitle(), "Lane " + n + " activator");
        EXPECT_EQ(r.soloButton.getTitle(), "Lane " + n + " solo");
        EXPECT_EQ(r.cueLeadSlider.getTitle(), "Lane " + n + " cue lead");
        EXPECT_EQ(r.trackStatusLabel.getTitle(), "Lane " + n + " track status");
        EXPECT_EQ(r.guidanceLabel.getTitle(), "Lane " + n + " empty cue guidance");
        EXPECT_EQ(r.activatorButton.getButtonText(), n);
        EXPECT_EQ(r.channelBox.getNumItems(), 16);
        EXPECT_EQ(r.channelBox.getItemText(15), "16");
        for (juce::Label* label : {&r.patternCaption, &r.channelCaption, &r.liveTrackCaption, &r.trackStatusLabel,
                                   &r.guidanceLabel, &r.cueLeadCaption})
        {
            // Both flags start as true so that the expected false has to come from the call. A
            // label that took clicks would keep them from the overview behind it.
            bool self = true, children = true;
            label->getInterceptsMouseClicks(self, children);
            EXPECT_FALSE(self || children) << label->getText();
        }
        EXPECT_TRUE(visibleControls(r).empty()) << "no lane is present yet";
    }
    EXPECT_EQ(row(0).activatorButton.findColour(juce::TextButton::buttonOnColourId), juce::Colour(0xffffbd49));
    EXPECT_EQ(row(0).soloButton.findColour(juce::TextButton::buttonOnColourId), juce::Colour(0xff49a9ef));
    EXPECT_EQ(row(0).soloButton.findColour(juce::TextButton::textColourOnId), ui::backgroundColour);
}

// Removes lanes from the middle so that the present ones, 2 and 5, have gaps between them. Rows
// are stacked by presence and not by lane number: lane 2 gets the top at 30 and lane 5 the next
// one at 178.
TEST_F(OverviewRows, LaysOutThePresentRowsFromTheTopAndHidesTheOthers)
{
    for (int k = 0; k < 5; ++k)
        rig.master->addSingleLane(rytm);
    for (const int gone : {0, 2, 3})
        rig.master->removeSingleLane(gone);
    // Removing a lane must not renumber the ones that remain. The rows below are looked up by the
    // old indexes 1 and 4, so the test stops here if that does not hold.
    ASSERT_TRUE(rig.master->laneInUse(1) && rig.master->laneInUse(4));
    overview.sync();

    struct Case
    {
        const char* name;
        juce::Component* control;
        juce::Rectangle<int> second; // lane 5's row, at top 178; lane 2's is 148 pixels higher
    };
    auto& r = row(4);
    // The rectangles are in the overview's own coordinates. With the row's top at 178, the title
    // at 186 lies 8 pixels down and the cue lead at 294 lies 116 pixels down.
    const Case cases[] = {
        {"titleButton", &r.titleButton, {8, 186, 186, 24}},
        {"activatorButton", &r.activatorButton, {200, 186, 28, 24}},
        {"soloButton", &r.soloButton, {234, 186, 26, 24}},
        {"menuButton", &r.menuButton, {266, 186, 28, 24}},
        {"patternCaption", &r.patternCaption, {8, 216, 52, 24}},
        {"patternBox", &r.patternBox, {68, 216, 112, 24}},
        {"channelCaption", &r.channelCaption, {188, 216, 22, 24}},
        {"channelBox", &r.channelBox, {216, 216, 78, 24}},
        {"liveTrackCaption", &r.liveTrackCaption, {8, 246, 52, 24}},
        {"liveTrackBox", &r.liveTrackBox, {68, 246, 226, 24}},
        {"trackStatusLabel", &r.trackStatusLabel, {8, 274, 286, 16}},
        {"cueLeadCaption", &r.cueLeadCaption, {8, 294, 52, 24}},
        {"cueLeadSlider", &r.cueLeadSlider, {68, 294, 153, 24}},
        {"guidanceLabel", &r.guidanceLabel, {322, 218, overviewWidth - 336, 48}}, // clear of the navigator
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.control->getBounds(), c.second) << c.name;
    // The same controls one row higher: 186 - 148 = 38 and 294 - 148 = 146.
    EXPECT_EQ(row(1).titleButton.getBounds(), juce::Rectangle<int>(8, 38, 186, 24));
    EXPECT_EQ(row(1).cueLeadSlider.getBounds(), juce::Rectangle<int>(68, 146, 153, 24));

    // Lanes 1, 3 and 4 were removed again and lanes 6 to 8 were not added. Both kinds have to end
    // with no visible control.
    for (const int absent : {0, 2, 3, 5, 6, 7})
        EXPECT_TRUE(visibleControls(row(absent)).empty()) << "lane " << absent + 1;
    EXPECT_EQ(visibleControls(row(1)).size(), 14u);

    // JUCE calls resized() from within setSize(), so no refresh is needed. 336 pixels leave the
    // label a width of exactly 0, and one pixel more gives it 1.
    overview.setSize(336, overview.getHeight());
    EXPECT_EQ(row(4).guidanceLabel.getWidth(), 0);
    overview.setSize(337, overview.getHeight());
    EXPECT_EQ(row(4).guidanceLabel.getWidth(), 1);
}

// Compares instruments that differ in what a row offers. The last column of controls follows the
// kind of lane: a clock group member has a pattern and channel box but no Live track, and
// squareOne has none of the three.
TEST_F(OverviewRows, ShowsEachInstrumentsControlsGuidanceAndCaption)
{
    rig.master->addSingleLane(rytm);      // 0
    rig.master->addSingleLane(tr808);     // 1
    rig.master->addSingleLane(squareOne); // 2
    rig.master->addLane(bspSeq1);         // 3 to 5
    const auto hardware = rig.master->loadInstrumentDefinition(
        InstrumentDefinition::parse(text(runtimeDocument("my.rig.mono", 1)))); // 6: a hardware part
    const auto software = rig.master->loadInstrumentDefinition(InstrumentDefinition::parse(text(notePulseBase)));
    overview.sync();

    const juce::String addCue = "Right-click to add a cue, Start or Stop. Double-click adds a cue.\n";
    struct Case
    {
        int lane;
        bool cueLead;
        bool boxes; // pattern, channel and Live track
        bool liveTrack;
        juce::String guidance;
    };
    // The flags are compared with the controls' real visibility, so an unexpected control fails as
    // well as a missing one. The two Live hints differ from the group's hint, which points to
    // Setup instead.
    const Case cases[] = {
        {0, true, true, true, addCue + "Import existing Live clips from Options > Live cue tools."},
        {1, false, true, true, addCue + "Import existing Live clips from Options > Live cue tools."},
        {2, false, false, false, "Click to place the cursor; right-click to set Start or Stop."},
        {3, false, true, false, addCue + "Import matching MCC lengths in Setup."},
        {hardware, true, true, true, "Right-click or double-click to add a pattern cue. Shared controls are in Setup."},
    };
    for (const auto& c : cases)
    {
        auto& r = row(c.lane);
        const auto shown = visibleControls(r);
        EXPECT_EQ(shown.count("cueLeadSlider") == 1, c.cueLead) << "lane " << c.lane + 1;
        EXPECT_EQ(shown.count("cueLeadCaption") == 1, c.cueLead) << "lane " << c.lane + 1;
        EXPECT_EQ(shown.count("patternBox") == 1, c.boxes) << "lane " << c.lane + 1;
        EXPECT_EQ(shown.count("channelBox") == 1, c.boxes) << "lane " << c.lane + 1;
        EXPECT_EQ(shown.count("liveTrackBox") == 1, c.liveTrack) << "lane " << c.lane + 1;
        EXPECT_EQ(r.guidanceLabel.getText(), c.guidance) << "lane " << c.lane + 1;
        EXPECT_TRUE(r.guidanceLabel.isVisible());
        EXPECT_EQ(r.patternCaption.getText(), "New cue");
        EXPECT_EQ(r.titleButton.getButtonText(),
                  juce::String(std::string(profileAt(lane(c.lane).profileIndex()).name)));
    }
    EXPECT_FALSE(row(software).cueLeadSlider.isVisible()) << "a part played in the DAW has no cue lead";
    // The text comes from the slider's own formatting: a lead of 1 shows with three decimals and
    // its unit. The wider text box of 95 pixels is part of the 153 pixels the slider gets in the
    // layout.
    EXPECT_EQ(row(0).cueLeadSlider.getTextFromValue(row(0).cueLeadSlider.getValue()), "1.000 qn");
    EXPECT_EQ(row(0).cueLeadSlider.getTextBoxWidth(), 95);

    // A return value of 0 is the success case, so the test stops if the text is not taken. One cue
    // is enough to hide the guidance, since it is there for empty lanes.
    ASSERT_EQ(lane(0).commands().setArrangement("1 A01\n"), 0);
    overview.sync();
    EXPECT_FALSE(row(0).guidanceLabel.isVisible()) << "a lane with cues needs no guidance";
}

// Uses two lanes so that a slider bound to the wrong one is noticed: lane 2 has to take 2.5 while
// lane 1 keeps its 1.0. The synchronous notification stores the value before setValue() returns.
TEST_F(OverviewRows, CueLeadSliderEditsTheLanesLeadParameter)
{
    rig.master->addSingleLane(rytm);
    rig.master->addSingleLane(rytm);
    overview.sync();
    row(1).cueLeadSlider.setValue(2.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(lane(1).parameterState().getRawParameterValue("lead")->load(), 2.5f);
    EXPECT_FLOAT_EQ(lane(0).parameterState().getRawParameterValue("lead")->load(), 1.0f);
    EXPECT_EQ(row(1).cueLeadSlider.getTextFromValue(row(1).cueLeadSlider.getValue()), "2.500 qn");
}

TEST_F(OverviewRows, TitleShowsTheLanesOwnColourOrTheDefaultFaces)
{
    rig.master->addSingleLane(rytm);
    rig.master->addSingleLane(rytm);
    ASSERT_TRUE(lane(1).commands().setLaneColourOverride(2));
    // Read after the override is set, so it is the colour that the title has to show. The faces
    // below are this colour darkened to 0.2 of its brightness, or 0.34 while the lane is selected.
    const auto colour = lane(1).displayLaneColour();

    struct Case
    {
        int lane;
        int selection;
        juce::Colour face;
        juce::Colour text;
    };
    const Case cases[] = {
        {0, -1, juce::Colour(0xff20272b), ui::textColour},
        {0, 0, juce::Colour(0xff28525a), ui::textColour},
        {1, -1, colour.withMultipliedBrightness(0.2f), colour},
        {1, 1, colour.withMultipliedBrightness(0.34f), colour},
    };
    // The cases change the selection and nothing else. The face is checked under both the normal
    // and the "on" colour id, because the toggle state must not bring in a second face of JUCE's
    // own.
    for (const auto& c : cases)
    {
        selected = c.selection;
        overview.sync();
        auto& title = row(c.lane).titleButton;
        EXPECT_EQ(title.getToggleState(), c.selection == c.lane);
        EXPECT_EQ(title.findColour(juce::TextButton::buttonColourId), c.face) << "lane " << c.lane + 1;
        EXPECT_EQ(title.findColour(juce::TextButton::buttonOnColourId), c.face) << "lane " << c.lane + 1;
        EXPECT_EQ(title.findColour(juce::TextButton::textColourOffId), c.text) << "lane " << c.lane + 1;
        EXPECT_EQ(title.findColour(juce::TextButton::textColourOnId), c.text) << "lane " << c.lane + 1;
    }
}

// With the edit to the definition's playback list, the loaded part belongs to a clock group. Its
// tooltip then joins the definition's name and the part's own name with a slash, while a built-in
// lane keeps the general hint.
TEST_F(OverviewRows, TitleTooltipNamesTheDefinitionOfAClockGroupPart)
{
    rig.master->addSingleLane(rytm);
    const auto part = rig.master->loadInstrumentDefinition(
        InstrumentDefinition::parse(edited(validatorBase, {{"playback.1", std::nullopt}})));
    overview.sync();
    ASSERT_GE(lane(part).clockGroupSize(), 1);
    EXPECT_EQ(row(part).titleButton.getTooltip(),
              "Rig Drums / " + juce::String(std::string(profileAt(lane(part).profileIndex()).name)));
    EXPECT_EQ(row(0).titleButton.getTooltip(), "Click to select. Right-click for lane settings and actions.");
    EXPECT_FALSE(row(part).liveTrackBox.isVisible()) << "a clock group has no Live track of its own";
    EXPECT_FALSE(row(part).cueLeadSlider.isVisible());
}

// A plain click makes the lane the sole soloed one, or clears the solos if the lane was already
// soloed. With the command key the click flips that lane and leaves the others as they are.
TEST_F(OverviewRows, SoloClickFollowsTheCommandKey)
{
    for (int k = 0; k < 3; ++k)
        rig.master->addSingleLane(rytm);
    HostNotifications host;
    rig.plugin->addListener(&host);

    struct Case
    {
        const char* name;
        std::set<int> before;
        int clicked;
        bool command;
        std::set<int> after;
    };
    const Case cases[] = {
        {"plain click soloes the lane", {}, 1, false, {1}},
        {"plain click moves the solo", {0, 2}, 1, false, {1}},
        {"plain click on the only soloed lane unsolos it", {1}, 1, false, {}},
        {"plain click on one of several soloed lanes leaves none", {0, 1}, 1, false, {}},
        {"command click adds a lane", {0}, 1, true, {0, 1}},
        {"command click takes one lane out", {0, 1}, 1, true, {0}},
    };
    for (const auto& c : cases)
    {
        // Sets the solos on the lanes directly and refreshes, so the buttons start out matching
        // them. The count is reset afterwards because this preparation may itself have notified
        // the host.
        for (int k = 0; k < 3; ++k)
            lane(k).commands().setSolo(c.before.count(k) > 0);
        overview.sync();
        host.stateChanges = 0;
        // The modifier state is global in JUCE and the click is delivered later, so it has to stay
        // set until settle() has run. It is cleared right after that, or the next case would begin
        // with the command key held.
        juce::ModifierKeys::currentModifiers =
            c.command ? juce::ModifierKeys(juce::ModifierKeys::commandModifier) : juce::ModifierKeys();
        row(c.clicked).soloButton.triggerClick();
        settle();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();

        std::set<int> after;
        for (int k = 0; k < 3; ++k)
            if (lane(k).status().solo)
                after.insert(k);
        EXPECT_EQ(after, c.after) << c.name;
        // There is no sync() between the click and this check, so the click's handler has to
        // refresh all three buttons itself.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(row(k).soloButton.getToggleState(), c.after.count(k) > 0) << c.name << ", lane " << k + 1;
        // One click is one change for the host, however many lanes it touches. In the case that
        // moves the solo from lanes 1 and 3 to lane 2, three lanes change and the count is still
        // 1.
        EXPECT_EQ(host.stateChanges, 1) << c.name;
    }
    rig.plugin->removeListener(&host);
}

TEST_F(OverviewRows, ActivatorFlipsTheLaneAndDimsALaneThatCannotPlay)
{
    rig.master->addSingleLane(rytm);
    rig.master->addSingleLane(rytm);
    overview.sync();
    HostNotifications host;
    rig.plugin->addListener(&host);

    row(1).activatorButton.triggerClick();
    settle();
    EXPECT_FALSE(lane(1).status().enabled);
    EXPECT_FALSE(row(1).activatorButton.getToggleState());
    // JUCE stores a component's alpha in 8 bits. 0.45 of 255 is 114.75, so it reads back as
    // 114/255 or 115/255, and both lie within the tolerance of 0.005.
    EXPECT_NEAR(row(1).activatorButton.getAlpha(), 0.45f, 0.005f);
    EXPECT_EQ(host.stateChanges, 1);

    row(1).activatorButton.triggerClick();
    settle();
    EXPECT_TRUE(lane(1).status().enabled);
    EXPECT_FLOAT_EQ(row(1).activatorButton.getAlpha(), 1.0f);

    lane(0).commands().setSolo(true); // lane 2 is enabled but cannot play beside a soloed lane
    overview.sync();
    // The two signs on the button are separate. The toggle state shows whether the lane is
    // enabled, and the dimming shows whether it can play at the moment, so a lane silenced by
    // another lane's solo stays switched on but faint.
    EXPECT_TRUE(row(1).activatorButton.getToggleState());
    EXPECT_NEAR(row(1).activatorButton.getAlpha(), 0.45f, 0.005f);
    EXPECT_FLOAT_EQ(row(0).activatorButton.getAlpha(), 1.0f);
    rig.plugin->removeListener(&host);
}

TEST_F(OverviewRows, TitleAndMenuSelectTheLaneAndTheMenuOpensOnlyOnceSelected)
{
    rig.master->addSingleLane(rytm);
    rig.master->addSingleLane(rytm);
    overview.sync();

    // A click on the title asks for the selection and stops there. The menu button below asks for
    // the selection first and opens the menu only if the window then reports that lane as
    // selected.
    row(1).titleButton.triggerClick();
    settle();
    EXPECT_EQ(selectCalls, std::vector<int>{1});
    EXPECT_EQ(menusOpened, 0);

    row(0).menuButton.triggerClick();
    settle();
    EXPECT_EQ(selectCalls, (std::vector<int>{1, 0}));
    EXPECT_EQ(menusOpened, 1);

    refuseSelection = true; // the window keeps lane 1 selected, say while a transfer runs
    row(1).menuButton.triggerClick();
    settle();
    // The refused request is still logged, which shows that the row asked. The menu count stays at
    // 1, because opening it now would show the menu of the lane that kept the selection.
    EXPECT_EQ(selectCalls, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(menusOpened, 1);
}

TEST_F(OverviewRows, ChannelChangesOnlyWhileStoppedInsideAGesture)
{
    rig.master->addSingleLane(rytm);
    rig.master->addSingleLane(rytm);
    // Puts the transport in a known stopped state first, since the box is enabled only while the
    // host does not play. The box's item ids are the channel numbers, so channel 1 has the id 1.
    rig.stopped();
    overview.sync();
    EXPECT_EQ(row(1).channelBox.getSelectedId(), 1);
    EXPECT_TRUE(row(1).channelBox.isEnabled());

    // Logs true when a gesture begins and false when it ends. A host needs both around a change to
    // record it as one edit, so the expected log is exactly true, false with one value change.
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override { ++changes; }
        void parameterGestureChanged(int, bool starting) override { log.push_back(starting); }
        int changes = 0;
        std::vector<bool> log;
    } gestures;
    auto* channel = lane(1).parameterState().getParameter("channel");
    channel->addListener(&gestures);
    HostNotifications host;
    rig.plugin->addListener(&host);

    refuseSelection = true; // the channel is the row's own lane's, whichever lane the window keeps
    row(1).channelBox.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(static_cast<int>(lane(1).parameterState().getRawParameterValue("channel")->load()), 5);
    EXPECT_EQ(gestures.log, (std::vector<bool>{true, false}));
    EXPECT_EQ(gestures.changes, 1);
    EXPECT_EQ(host.stateChanges, 1);
    // The row asks for its lane to be selected even here, where the window refuses. The channel is
    // written all the same, because it depends on the row and not on the selection.
    EXPECT_EQ(selectCalls, std::vector<int>{1});

    overview.sync();
    EXPECT_EQ(row(1).channelBox.getSelectedId(), 5);

    play();
    overview.sync();
    EXPECT_FALSE(row(1).channelBox.isEnabled()) << "the host plays";
    // Setting the id from code works on a disabled box too, so greying it out is not enough. The
    // handler has to check the transport itself: the parameter stays at 5 and no second gesture is
    // logged.
    row(1).channelBox.setSelectedId(9, juce::sendNotificationSync);
    EXPECT_EQ(static_cast<int>(lane(1).parameterState().getRawParameterValue("channel")->load()), 5);
    EXPECT_EQ(gestures.log.size(), 2u);
    // The listeners are local objects, so they have to be taken off before the function ends.
    // Otherwise the parameter and the plug-in would keep pointers to objects that are gone.
    channel->removeListener(&gestures);
    rig.plugin->removeListener(&host);
}

// An item's id is its slot plus one, while getItemText() counts from 0. Index 17 is therefore slot
// 17, which reads B02: one full bank of 16 and then the second pattern.
TEST_F(OverviewRows, PatternBoxIsRefilledOnlyWhenTheInstrumentChanges)
{
    rig.master->addSingleLane(rytm);
    overview.sync();
    auto& box = row(0).patternBox;
    ASSERT_EQ(box.getNumItems(), 128);
    EXPECT_EQ(box.getItemText(17), "B02");
    EXPECT_EQ(box.getSelectedId(), 1);

    // A mark on an item survives every refresh that finds the same instrument.
    box.changeItemText(3, "mark");
    // changeItemText() takes an id and getItemText() an index, so the item with id 3 is read back
    // at index 2. A refill would replace the mark, which is how two refreshes are shown to leave
    // the items alone.
    overview.sync();
    overview.sync();
    EXPECT_EQ(box.getItemText(2), "mark");

    lane(0).selectInstrument(tb303);
    overview.sync();
    ASSERT_EQ(box.getNumItems(), 8);
    EXPECT_EQ(box.getItemText(0), "Var 1");
    EXPECT_EQ(box.getItemText(7), "Var 8");
    EXPECT_EQ(box.getSelectedId(), 1);
    EXPECT_EQ(row(0).shownProfile, tb303);
    // A box can report a change through a posted message. Those messages are run here, so a refill
    // that passed for a user's choice would show up as a selection request before the check.
    pumpPostedMessages();
    EXPECT_TRUE(selectCalls.empty()) << "refilling the box is no choice of the user's";

    // The eighth item goes from "Var 8" to "Var H". The refill therefore follows the instrument
    // and cannot rest on the slot labels looking alike.
    lane(0).selectInstrument(tr808);
    overview.sync();
    EXPECT_EQ(box.getItemText(7), "Var H");
}

TEST_F(OverviewRows, PatternChoiceDrivesTheSelectedLanesArranger)
{
    rig.master->addSingleLane(rytm);
    rig.master->addSingleLane(rytm);
    ASSERT_EQ(lane(0).commands().setArrangement("1 A01\n5 A02\n"), 0);
    auto& editor = openEditor(0);
    auto& arranger = editor.arranger();
    // The editor in this test has its arranger filled by hand from the lane's parsed cues, so that
    // there is a second cue to select below.
    arranger.setArrangement(lane(0).arrangement().parsedArrangement());
    std::vector<std::pair<int, bool>> chosen;
    arranger.onPatternSelected = [&](int slot, bool refresh) { chosen.emplace_back(slot, refresh); };
    selected = 0;
    overview.sync();
    EXPECT_EQ(row(0).patternCaption.getText(), "New cue");

    // The index is 0-based, so this selects the second cue, A02. With a cue selected the box edits
    // that cue, and the caption changes from "New cue" to "Pattern".
    arranger.select(std::size_t{1});
    overview.sync();
    EXPECT_EQ(row(0).patternCaption.getText(), "Pattern");
    // Forgets calls that selecting the cue may have caused, so what is recorded from here on comes
    // from the box.
    chosen.clear();

    // The id 18 stands for slot 17 in the row's box and in the arranger's box alike. The choice
    // reaches the selected cue as program 17 and the callback as the pair 17 and false.
    row(0).patternBox.setSelectedId(18, juce::sendNotificationSync); // B02
    EXPECT_EQ(arranger.slotBox.getSelectedId(), 18);
    EXPECT_EQ(arranger.cues().cues[1].program, 17) << "the selected cue takes the pattern";
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen.back(), (std::pair<int, bool>{17, false}));
    const auto calls = chosen.size();
    EXPECT_EQ(row(0).patternBox.getSelectedId(), 18);

    // Refused: the window keeps lane 2 selected; lane 1's arranger is left alone.
    selected = 1;
    refuseSelection = true;
    // The box itself already shows the new choice when the handler finds that its lane did not get
    // selected. Neither the arranger nor the cue may change, and the next refresh puts the box
    // back to 18.
    row(0).patternBox.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(arranger.slotBox.getSelectedId(), 18);
    EXPECT_EQ(chosen.size(), calls);
    EXPECT_EQ(arranger.cues().cues[1].program, 17);
    EXPECT_EQ(selectCalls.back(), 0);
    overview.sync();
    EXPECT_EQ(row(0).patternBox.getSelectedId(), 18) << "the refresh shows the lane's pattern again";
}

TEST_F(OverviewRows, TrackStatusFollowsTheFirstRuleThatApplies)
{
    rig.ports->addOutput("rytm-out", "Analog Rytm", "rytm");
    rig.ports->addOutput("clock-out", "Clock", "clock");
    rig.master->addSingleLane(rytm);  // lane 1
    rig.master->addSingleLane(tr808); // lane 2, the lane whose status the cases read
    // The name of the lane's own port is what Live reports as a track's input when the two are
    // connected. The cases use it as the matching input_type, and with an "x" added as one that
    // does not match.
    const auto port = lane(1).texts().lanePortName();
    live.hostTrack = "host";

    struct Case
    {
        const char* status;
        std::function<void(juce::var& t)> arrange; // t: the track assigned, listed in the Set
    };
    // A case spoils one condition and leaves the rest in order, so the status names that one.
    // Monitoring 0 passes, 1 passes only together with armed, and 2 or the text "0" does not. The
    // channel name is compared without regard to case, and a muted track still counts as matching.
    const Case cases[] = {
        {"Assign a Live destination track", [&](juce::var&) { lane(1).commands().setLiveTrackAssignment({}); }},
        {"Saved assignment | Live offline", [&](juce::var&) { live.bridgeOnline = false; }},
        {"Saved assignment | reselect after Set reload", [&](juce::var&) { live.bridgeEpoch = "set-2"; }},
        {"Assigned track missing | select another", [&](juce::var&) { live.liveTracks.clear(); }},
        {"Assigned | bridge update needed for input check", [&](juce::var&) { live.trackRouting = false; }},
        {"Assigned | set Monitor In (or arm Auto)", [&](juce::var& t) { set(t, "monitoring", 2); }},
        {"Assigned | set Monitor In (or arm Auto)", [&](juce::var& t) { set(t, "monitoring", 1); }},
        {"Assigned | set Monitor In (or arm Auto)", [&](juce::var& t) { set(t, "monitoring", "0"); }},
        {"Input matches | Live reported",
         [&](juce::var& t)
         {
             set(t, "monitoring", 1);
             set(t, "armed", true);
         }},
        {"Assigned | MIDI input does not match this lane", [&](juce::var& t) { set(t, "input_type", port + "x"); }},
        {"Assigned | choose All Channels to verify input", [&](juce::var& t) { set(t, "input_channel", "Ch. 1"); }},
        {"Input matches | Live reported", [&](juce::var& t) { set(t, "input_channel", "all channels"); }},
        {"Input matches | destination is muted", [&](juce::var& t) { set(t, "muted", true); }},
        {"Input matches | Live reported", [](juce::var&) {}},
    };
    for (const auto& c : cases)
    {
        // Undoes what the case before it changed. The assignment is stored before the case's own
        // change runs, so the first case can clear it again and the others alter a track that is
        // already assigned.
        live.bridgeOnline = true;
        live.trackRouting = true;
        live.bridgeEpoch = "set-1";
        auto assigned = track("7", "Drums", 2);
        set(assigned, "input_type", port);
        live.liveTracks = {track("host", "Quillmarch", 0), track("6", "Bass", 1), assigned};
        assign(1, "set-1", assigned);
        c.arrange(assigned); // the same object as the listed track

        EXPECT_EQ(statusOf(1), c.status);
        // The colour follows the same split as the text: the statuses that begin with "Input
        // matches" are green, the one about a muted destination included. The others use the muted
        // text colour.
        const bool matches = juce::String(c.status).startsWith("Input matches");
        EXPECT_EQ(row(1).trackStatusLabel.findColour(juce::Label::textColourId),
                  matches ? juce::Colour(0xff8bd0ac) : ui::mutedColour)
            << c.status;
        EXPECT_EQ(row(1).trackStatusLabel.getTooltip(), "Open this lane's Setup for connection details.");
    }
}

TEST_F(OverviewRows, TrackStatusOfGroupsTransportOnlyAndDirectHardware)
{
    rig.ports->addOutput("bsp", "BeatStep Pro");
    rig.ports->addOutput("rytm-out", "Analog Rytm");
    rig.ports->addOutput("clock-out", "Clock");
    rig.master->addLane(bspSeq1);         // 0 to 2, owner 0
    rig.master->addLane(bspSeq1);         // 3 to 5, owner 3
    rig.master->addSingleLane(squareOne); // 6
    rig.master->addSingleLane(rytm);      // 7
    live.liveTracks = {track("7", "Drums", 0)};

    // These three statuses are read before an output is chosen. They show that a group member, a
    // transport-only lane and an ordinary lane are told different things to do next.
    EXPECT_EQ(statusOf(1), "Shared transport | Choose group output");
    EXPECT_EQ(statusOf(6), "Choose clock output in Connections");
    EXPECT_EQ(statusOf(7), "Assign a Live destination track");

    lane(0).setRouting(true, "bsp");
    lane(3).setRouting(true, "bsp"); // the first group holds it
    lane(6).setRouting(true, "clock-out");
    lane(7).setRouting(true, "rytm-out");
    // The ports do not have to be open as soon as the routing is set, so the messages are run
    // until both report ready. Reading the statuses earlier would make the result depend on
    // timing.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            return test::EngineHooks::hardwarePort(lane(0)).status() == DirectMidiOutput::ready &&
                   test::EngineHooks::hardwarePort(lane(6)).status() == DirectMidiOutput::ready;
        }));
    // Both groups ask for the same output and the first one has it. The test depends on this
    // conflict, so it stops here if the second group is not the one left out.
    ASSERT_TRUE(test::EngineHooks::outputOwnedElsewhere(lane(3)));

    EXPECT_EQ(statusOf(2), "Shared transport | MIDI port open") << "a part reads its owner's port";
    EXPECT_EQ(statusOf(4), "Shared transport | Choose group output") << "its owner's output is held elsewhere";
    EXPECT_EQ(statusOf(6), "Clock output open");
    EXPECT_EQ(statusOf(7), "Hardware Direct MIDI | no Live track assigned");

    assign(7, "set-1", live.liveTracks[0]);
    EXPECT_EQ(statusOf(7), "Track assigned | playback uses hardware Direct MIDI");
    // The lane still uses its hardware port, yet the status changes to the offline text. The
    // checks of a saved assignment come before the one for direct hardware.
    live.bridgeOnline = false;
    EXPECT_EQ(statusOf(7), "Saved assignment | Live offline") << "the saved assignment is checked first";
}

// Two lanes share a destination when their assignments name the same track id and both belong to
// the Set that is open now. The lanes here differ in one of the two at a time.
TEST_F(OverviewRows, TwoLanesOnOneTrackOfTheSetShareTheirDestination)
{
    for (int k = 0; k < 3; ++k)
        rig.master->addSingleLane(tr808);
    live.liveTracks = {track("7", "Drums", 0), track("8", "Keys", 1)};
    assign(1, "set-1", live.liveTracks[0]);
    assign(2, "set-1", live.liveTracks[0]);
    assign(0, "set-0", live.liveTracks[1]);
    overview.sync();
    EXPECT_EQ(row(1).trackStatusLabel.getText(), "Shared destination | check for competing cues");
    EXPECT_EQ(row(2).trackStatusLabel.getText(), "Shared destination | check for competing cues");

    // Lane 1 now has the current epoch but another track, and lane 3 has the same track but an
    // older epoch. Neither is a conflict for lane 2, so the warning has to go away.
    assign(0, "set-1", live.liveTracks[1]); // another track: not shared
    assign(2, "set-0", live.liveTracks[0]); // the same track of an older Set: not shared
    overview.sync();
    EXPECT_NE(row(1).trackStatusLabel.getText(), "Shared destination | check for competing cues");
    EXPECT_NE(row(0).trackStatusLabel.getText(), "Shared destination | check for competing cues");

    rig.master->removeSingleLane(2);
    assign(0, "set-1", live.liveTracks[0]); // lane 1 shares with lane 2; removed lane 3 counts no more
    overview.sync();
    EXPECT_EQ(row(0).trackStatusLabel.getText(), "Shared destination | check for competing cues");
    EXPECT_EQ(row(1).trackStatusLabel.getText(), "Shared destination | check for competing cues");
}

TEST_F(OverviewRows, ARefreshParsesALanesAssignmentOnlyWhenItsTextChanged)
{
    // Eight lanes get eight tracks with the ids 10 to 17, so no destination is shared at the
    // start. A shared one later on can only come from the change this test makes.
    for (int k = 0; k < 8; ++k)
    {
        rig.master->addSingleLane(tr808);
        live.liveTracks.push_back(track(juce::String(k + 10), "Track " + juce::String(k + 1), k));
    }
    for (int k = 0; k < 8; ++k)
        assign(k, "set-1", live.liveTracks[static_cast<std::size_t>(k)]);
    // The first refresh has to parse the eight new texts. It is done before counting starts so
    // that the figures below hold only what later refreshes add.
    overview.sync();
    // parseCount() keeps counting up and is not reset, so the difference around a step is what
    // that step caused.
    const auto parsesOf = [](const std::function<void()>& step)
    {
        const auto before = LiveTrackAssignment::parseCount();
        step();
        return LiveTrackAssignment::parseCount() - before;
    };

    EXPECT_EQ(parsesOf(
                  [&]
                  {
                      for (int tick = 0; tick < 3; ++tick)
                          overview.sync();
                  }),
              0u)
        << "nothing changed";
    // Going offline and back changes the statuses but not the lanes' texts. They therefore have to
    // be worked out from assignments that were already parsed.
    EXPECT_EQ(parsesOf(
                  [&]
                  {
                      live.bridgeOnline = false;
                      overview.sync();
                      live.bridgeOnline = true;
                      overview.sync();
                  }),
              0u)
        << "only Live's state changed";
    EXPECT_EQ(row(3).trackStatusLabel.getText(), "Assigned | MIDI input does not match this lane");

    // The last lane moves to the first lane's track: the first row, refreshed before the last,
    // already compares with the new track.
    assign(7, "set-1", live.liveTracks[0]);
    EXPECT_EQ(parsesOf([&] { overview.sync(); }), 1u) << "the changed text, once";
    // The track's input_type is still empty, which alone would read as an input that does not
    // match. The shared destination is reported instead, so that rule comes before the input
    // check.
    EXPECT_EQ(row(0).trackStatusLabel.getText(), "Shared destination | check for competing cues");
    EXPECT_EQ(row(7).trackStatusLabel.getText(), "Shared destination | check for competing cues");
    EXPECT_EQ(parsesOf([&] { overview.sync(); }), 0u);
}

// The first lane can also be fed from the plug-in's own track. That counts as a match when the
// assigned track's input type is the host track's name, no other listed track has that name, and
// the input channel contains the plug-in's name in upper or lower case.
TEST_F(OverviewRows, FirstLaneMatchesOnlyTheOneTrackNamedLikeTheHostTrack)
{
    rig.master->addSingleLane(tr808);
    live.hostTrack = "host";

    struct Case
    {
        const char* name;
        std::vector<juce::var> extra; // listed after the host track and the assigned one
        juce::String inputType;
        juce::String inputChannel;
        juce::String hostTrack;
        bool matches;
    };
    const Case cases[] = {
        {"input from the host track", {}, "Synth Host", "Quillmarch by Kestrova", "host", true},
        {"channel named in any case", {}, "Synth Host", "1-QUILLMARCH", "host", true},
        {"another track carries the host's name",
         {track("9", "Synth Host", 5)},
         "Synth Host",
         "Quillmarch",
         "host",
         false},
        {"input from another track", {}, "Bass", "Quillmarch", "host", false},
        {"input without the plug-in's output", {}, "Synth Host", "All Channels", "host", false},
        {"host track not listed", {}, "Synth Host", "Quillmarch", "gone", false},
    };
    // The list is rebuilt for each case, so an extra track does not carry over to the next one. In
    // the last case the host track's id is not in the list, so there is no name to compare the
    // input with.
    for (const auto& c : cases)
    {
        live.hostTrack = c.hostTrack;
        auto assigned = track("7", "Drums", 1);
        set(assigned, "input_type", c.inputType);
        set(assigned, "input_channel", c.inputChannel);
        live.liveTracks = {track("host", "Synth Host", 0), assigned};
        for (const auto& more : c.extra)
            live.liveTracks.push_back(more);
        assign(0, "set-1", assigned);
        EXPECT_EQ(statusOf(0),
                  c.matches ? "Input matches | Live reported" : "Assigned | MIDI input does not match this lane")
            << c.name;
    }
}

// The box's ids are 1 for "Not assigned" and the list position plus two for a track. Drums at
// position 1 has the id 3, while its text "4  Drums" comes from its index 3 plus one.
TEST_F(OverviewRows, LiveTrackChoiceStoresExactlyTheThreeKeys)
{
    rig.master->addSingleLane(tr808);
    rig.master->addSingleLane(tr808);
    live.liveTracks = {track("5", "Bass", 0), track("7", "Drums", 3)};
    // What the pattern-copy flow keeps beside the assignment goes with a new choice.
    lane(1).commands().setLiveTrackAssignment("{\"epoch\": \"set-1\", \"id\": \"5\", \"name\": \"Bass\", \"clip\": 4}");
    overview.sync();
    auto& box = row(1).liveTrackBox;
    ASSERT_EQ(box.getNumItems(), 3);
    EXPECT_EQ(box.getItemText(0), "Not assigned");
    EXPECT_EQ(box.getItemText(1), "1  Bass");
    EXPECT_EQ(box.getItemText(2), "4  Drums");
    // The saved assignment names the id "5", which belongs to the first listed track, so the box
    // shows the item with id 2.
    EXPECT_EQ(box.getSelectedId(), 2);
    HostNotifications host;
    rig.plugin->addListener(&host);

    refuseSelection = true; // the assignment is the row's own lane's, whichever lane the window keeps
    box.setSelectedId(3, juce::sendNotificationSync);
    const auto stored = lane(1).texts().liveTrackAssignment();
    EXPECT_TRUE(stored.containsChar('\n')) << "written in the multi-line form";
    const auto parsed = juce::JSON::parse(stored);
    auto* object = parsed.getDynamicObject();
    ASSERT_NE(object, nullptr) << stored;
    const auto& properties = object->getProperties();
    // The count of three shows that the extra "clip" key is gone: a new choice writes a fresh
    // object and does not edit the old one. The names are read by position, so the order of the
    // keys is checked too.
    ASSERT_EQ(properties.size(), 3) << stored;
    EXPECT_EQ(properties.getName(0).toString(), "epoch");
    EXPECT_EQ(properties.getName(1).toString(), "id");
    EXPECT_EQ(properties.getName(2).toString(), "name");
    EXPECT_EQ(parsed["epoch"].toString(), "set-1");
    EXPECT_EQ(parsed["id"].toString(), "7");
    EXPECT_EQ(parsed["name"].toString(), "Drums");
    EXPECT_EQ(host.stateChanges, 1);
    EXPECT_EQ(selectCalls, std::vector<int>{1});
    EXPECT_EQ(box.getSelectedId(), 3);
    EXPECT_TRUE(lane(0).texts().liveTrackAssignment().isEmpty()) << "the other lane keeps its own";

    // The id 40 belongs to no item. The handler has to leave the stored text alone and must not
    // report a change to the host.
    box.setSelectedId(40, juce::sendNotificationSync); // no such track: nothing stored
    EXPECT_EQ(lane(1).texts().liveTrackAssignment(), stored);
    EXPECT_EQ(host.stateChanges, 1);

    // Choosing "Not assigned" stores an empty text instead of an object with empty fields. The
    // status is right without a sync(), so the handler refreshes the row itself.
    box.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_TRUE(lane(1).texts().liveTrackAssignment().isEmpty());
    EXPECT_EQ(host.stateChanges, 2);
    EXPECT_EQ(row(1).trackStatusLabel.getText(), "Assign a Live destination track");
    rig.plugin->removeListener(&host);
}

TEST_F(OverviewRows, NewSetEpochShowsTheSavedNameUntilTheTrackIsChosenAgain)
{
    rig.master->addSingleLane(tr808);
    live.liveTracks = {track("5", "Bass", 0), track("7", "Drums", 1)};
    assign(0, "set-1", live.liveTracks[1]);
    const auto saved = lane(0).texts().liveTrackAssignment();

    // The track list stays the same and still holds the id "7", so only the epoch tells the Sets
    // apart. An equal id is not enough, because the ids of one Set say nothing about the tracks of
    // another.
    live.bridgeEpoch = "set-2"; // Live loaded the Set again
    overview.sync();
    auto& box = row(0).liveTrackBox;
    EXPECT_EQ(box.getText(), "Saved: Drums");
    EXPECT_EQ(row(0).trackStatusLabel.getText(), "Saved assignment | reselect after Set reload");
    // A second refresh and the posted messages give a late change report from the box the chance
    // to run. If the saved name were taken for a choice, the stored text would be overwritten
    // here.
    overview.sync();
    pumpPostedMessages();
    EXPECT_EQ(box.getText(), "Saved: Drums");
    EXPECT_EQ(lane(0).texts().liveTrackAssignment(), saved) << "a refresh never rewrites the assignment";

    // Choosing the track again, at position 1 and so with the id 3, saves it under the new epoch.
    // The box then shows the item's normal text and not the saved name.
    box.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(LiveTrackAssignment::parse(lane(0).texts().liveTrackAssignment())->epoch, "set-2");
    EXPECT_EQ(box.getText(), "2  Drums");
    EXPECT_NE(row(0).trackStatusLabel.getText(), "Saved assignment | reselect after Set reload");
}

TEST_F(OverviewRows, ANewTrackListShowsTheLanesAssignmentInTheRefilledBox)
{
    rig.master->addSingleLane(tr808);
    // An id of 0 means that no item is selected and the box shows free text. That is the state for
    // an assignment from another Set, whose track may not be in the list.
    const struct
    {
        const char* name;
        const char* epoch; // Live's Set now
        int id;            // the item shown
        const char* text;
    } cases[] = {{"assigned in this Set", "set-1", 3, "2  Drums"},
                 {"saved in another Set", "set-2", 0, "Saved: Drums"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        live.bridgeEpoch = c.epoch;
        live.liveTracks = {track("5", "Bass", 0), track("7", "Drums", 1)};
        assign(0, "set-1", live.liveTracks[1]);
        overview.sync();
        auto& box = row(0).liveTrackBox;
        ASSERT_EQ(box.getText(), c.text);

        // A track added after the others: the lane's item and text stay what they were.
        live.liveTracks.push_back(track("9", "Keys", 2));
        // The longer list makes the box refill, and a refill loses the selection and the text. The
        // refresh has to put them back although the lane's own text did not change.
        overview.sync();
        ASSERT_EQ(box.getNumItems(), 4);
        EXPECT_EQ(box.getSelectedId(), c.id);
        EXPECT_EQ(box.getText(), c.text);
    }
}

// Live's track list is outside input: many tracks, ids given twice and names that are empty,
// very long, on several lines or no text at all.
TEST_F(OverviewRows, LiveTrackBoxStaysUsableWithAnyTrackListAndRewritesNothing)
{
    // Lane 1 gets an assignment whose track id is listed twice, and lane 2 gets a text that cannot
    // be parsed. Both texts must come out of the refreshes exactly as they went in.
    rig.master->addSingleLane(tr808);
    rig.master->addSingleLane(tr808);
    std::vector<juce::var> tracks;
    for (int k = 0; k < 3000; ++k)
        tracks.push_back(track("t" + juce::String(k), "Track " + juce::String(k), k));
    set(tracks[1], "name", "");
    set(tracks[2], "name", juce::String::repeatedString("long ", 2000));
    set(tracks[3], "name", "two\nlines");
    set(tracks[4], "name", juce::var(new juce::DynamicObject()));
    set(tracks[5], "name", 42);
    set(tracks[6], "index", 1.0e300); // no position Live could have: the list's own is shown
    set(tracks[7], "index", "eight");
    tracks.push_back(track("t10", "Twin of ten", 3000)); // the same id again
    live.liveTracks = tracks;
    assign(0, "set-1", tracks[10]);
    // Written through the test hook instead of the lane's command, which puts the unreadable text
    // on the lane directly, as a check of how the row copes with it.
    test::EngineHooks::setLiveTrackText(lane(1), "{not json");
    const auto first = lane(0).texts().liveTrackAssignment();
    HostNotifications host;
    rig.plugin->addListener(&host);

    overview.sync();
    auto& box = row(0).liveTrackBox;
    // 3000 tracks and the twin make 3001, and "Not assigned" adds one more. The twin is at
    // position 3000, so its id is 3002, and it wins over the earlier track with the same id.
    ASSERT_EQ(box.getNumItems(), 3002);
    EXPECT_EQ(box.getSelectedId(), 3002) << "the last track with the saved id";
    // Whatever the name was, an item has to be a single line of at most 100 characters. The name
    // made of 2000 repeats is what tests the limit.
    for (int item = 0; item < box.getNumItems(); ++item)
    {
        const auto itemText = box.getItemText(item);
        EXPECT_FALSE(itemText.containsAnyOf("\r\n")) << item;
        EXPECT_LE(itemText.length(), 100) << item;
    }
    // The number is the track's index plus one. An empty name leaves just the number and its
    // blanks, a line break becomes a blank, and a numeric name is shown as text. Tracks 6 and 7
    // have no usable index, so their list positions give 7 and 8.
    EXPECT_EQ(box.getItemText(2), "2  ");
    EXPECT_EQ(box.getItemText(4), "4  two lines");
    EXPECT_TRUE(box.getItemText(3).startsWith("3  long long"));
    EXPECT_EQ(box.getItemText(6), "6  42");
    EXPECT_EQ(box.getItemText(7), "7  Track 6");
    EXPECT_EQ(box.getItemText(8), "8  Track 7");
    EXPECT_EQ(row(1).liveTrackBox.getSelectedId(), 1) << "unreadable text counts as no assignment";
    EXPECT_EQ(row(1).trackStatusLabel.getText(), "Assign a Live destination track");
    EXPECT_EQ(row(0).trackStatusLabel.getText(), "Assigned | MIDI input does not match this lane");

    // A new list refills the box while the lanes' texts stay as they were.
    live.liveTracks.erase(live.liveTracks.begin() + 10);
    // One track fewer moves the twin from position 3000 to 2999, so its id is now 3001. The
    // selection has to be found again by track id, since the old item id no longer fits.
    overview.sync();
    EXPECT_EQ(box.getSelectedId(), 3001) << "the other track with the saved id";
    pumpPostedMessages();
    EXPECT_EQ(lane(0).texts().liveTrackAssignment(), first);
    live.liveTracks.clear();
    overview.sync();
    // Only "Not assigned" is left in the list. The box shows the saved name instead of that item,
    // because the lane still has its assignment.
    EXPECT_EQ(box.getNumItems(), 1);
    EXPECT_EQ(box.getText(), "Saved: Track 10");
    pumpPostedMessages();
    EXPECT_EQ(lane(0).texts().liveTrackAssignment(), first);
    EXPECT_EQ(lane(1).texts().liveTrackAssignment(), "{not json");
    EXPECT_EQ(host.changes, 0);
    rig.plugin->removeListener(&host);
}

TEST_F(OverviewRows, RefreshThatFindsNothingChangedRepaintsNothing)
{
    rig.master->addSingleLane(rytm);
    rig.master->addSingleLane(tr808);
    rig.master->addLane(bspSeq1);
    live.liveTracks = {track("5", "Bass", 0), track("7", "Drums", 1)};
    // The lanes are set up to cover states that a careless refresh would write again each time: a
    // saved name in the box, a selected track, a lane with cues and the three lanes of a clock
    // group.
    assign(0, "set-0", live.liveTracks[0]); // shows "Saved: Bass"
    assign(1, "set-1", live.liveTracks[1]);
    ASSERT_EQ(lane(1).commands().setArrangement("1 A01\n"), 0);
    overview.sync();
    // Made after the first refresh, so the repaints of filling the rows for the first time are not
    // counted.
    RepaintCount repaints(overview);

    overview.sync();
    overview.sync();
    EXPECT_EQ(repaints.take(), 0);

    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    // The changes are not undone, so a case starts from what the earlier ones left. Adding a lane
    // comes last, because it moves the overview to a different set of rows.
    const Case cases[] = {
        {"solo", [&] { lane(1).commands().setSolo(true); }},
        {"selection", [&] { selected = 2; }},
        {"colour", [&] { lane(0).commands().setLaneColourOverride(4); }},
        {"cues", [&] { lane(0).commands().setArrangement("1 A01\n"); }},
        {"Live track list", [&] { live.liveTracks.push_back(track("9", "Keys", 2)); }},
        {"cursor", [&] { timeline.cursorBar = 3.0; }},
        {"lane set", [&] { rig.master->addSingleLane(rytm); }},
    };
    for (const auto& c : cases)
    {
        c.change();
        // The first refresh has to notice the change and repaint. The second has to find that what
        // is shown is already up to date, so a value that is compared but not remembered would
        // fail there.
        overview.sync();
        EXPECT_GT(repaints.take(), 0) << c.name;
        overview.sync();
        EXPECT_EQ(repaints.take(), 0) << c.name << ", then nothing";
    }
}

} // namespace kestrova::tamberlin::test::overview_rows_test
