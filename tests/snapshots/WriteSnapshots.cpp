// Writes a picture of every view built so far, at its default size, into one folder.
// Usage: quillmarch_snapshots [FOLDER]   (default: snapshots in the current folder)

#include "engine/Master.h"
#include "engine/PluginProcessor.h"
#include "engine/lane/LaneBsp.h"
#include "instruments/InstrumentDefinition.h"
#include "tests/engine/lane/RytmStoreRig.h"
#include "tests/sim/BspSimulator.h"
#include "tests/sim/LiveScriptSimulator.h"
#include "tests/sim/RytmSimulator.h"
#include "tests/support/ArrangerPreview.h"
#include "tests/support/BspEditorPictures.h"
#include "tests/support/BspTransferFixture.h"
#include "tests/support/ComponentSnapshot.h"
#include "tests/support/CopyFlowPictures.h"
#include "tests/support/CopyPreviewScenes.h"
#include "tests/support/DesktopAtoms.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/InProcessMidi.h"
#include "tests/support/LaneEditorScenes.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LookSampler.h"
#include "tests/support/MasterWindowCopyRun.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "transfer/bsp/BspPortLease.h"
#include "ui/copy/PatternCopyDialog.h"
#include "ui/help/AboutDialog.h"
#include "ui/help/HelpView.h"
#include "ui/help/SupportReport.h"
#include "ui/help/SupportReportDialog.h"
#include "ui/lane/Editor.h"
#include "ui/lane/ExternalSettingsChecklist.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/master/LaneMenu.h"
#include "ui/master/MasterEditor.h"
#include "ui/views/CuePropertiesStrip.h"
#include "ui/views/DetailViewControls.h"
#include "ui/views/PatternEditorView.h"
#include "ui/views/TimelineNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
using namespace kestrova::tamberlin;

// One picture to write. main walks the list in order, calls make() inside its try block and
// destroys the component before the next entry is made. A scene is therefore built only when its
// turn comes, and it sees whatever state earlier scenes left in the lanes they share.
struct View
{
    // Not owned: the characters must stay in place until main's loop has ended. String literals
    // do; the lane editor entries point into the strings of main's editorFiles.
    const char* file;
    int width; // 0: the component's own size
    int height;
    // Runs long after the entry was added, so whatever its closure captures by reference, such as
    // the page server or the lanes, has to outlive the loop, and small values like a scene are
    // captured by copy.
    std::function<std::unique_ptr<juce::Component>()> make;
    float scale = 1.0f; // the desktop scale it is pictured at
};

// The navigator as a window shows it: over a quarter of a 64-bar song, scrolled in a little.
std::unique_ptr<juce::Component> navigatorStrip()
{
    auto navigator = std::make_unique<TimelineNavigator>();
    navigator->setRange(64.0, 12.0, 16.0);
    return navigator;
}

// The help view in the look of the window that hosts it, on one topic of one lane.
class HelpPreview : public juce::Component
{
public:
    // A null virtualPort leaves the route as configure() set it up. When a port is given it is
    // applied after configure(), so it is laid over the topic and context already chosen.
    HelpPreview(int profileIndex, const char* topic, const char* context, const char* virtualPort)
    {
        setLookAndFeel(&look);
        addAndMakeVisible(view);
        view.configure(profileIndex, topic, context);
        if (virtualPort != nullptr)
            view.useVirtualRoute(virtualPort);
    }
    // The look is a member, so it ends before the Component base does. JUCE asserts in debug
    // builds when a LookAndFeel is destroyed while a component still uses it, so it is detached
    // here, while both exist. The other previews in this file that own a look do the same.
    ~HelpPreview() override { setLookAndFeel(nullptr); }
    void resized() override { view.setBounds(getLocalBounds()); }

private:
    BrandLookAndFeel look;
    test::TestClipboard clipboard;
    // Declared after clipboard because it is constructed from it; members are destroyed in
    // reverse, so the view also goes first.
    HelpView view{clipboard};
};

// The About window inside a master-window-sized area of its own size, its check run against a
// local page until it reaches a state.
class AboutPreview : public juce::Component
{
public:
    // Which reply the check gets, and so which text the window ends on. The constructor turns the
    // state into a path of the local server, and main must have served that path beforehand.
    enum class State
    {
        checking,
        newer,
        upToDate,
        failed
    };

    // Builds the dialog, takes its size, starts the check through the button as a user would, and
    // returns only when the wanted state is reached. The button's enabled flag is the signal: it
    // goes off when a check starts and comes back on when the check ends.
    AboutPreview(test::LocalHttpServer& server, State state)
    {
        setLookAndFeel(&look);
        // The held page never finishes its reply, which keeps the check running. The path in the
        // last branch is served with status 404, which gives the failed state.
        const char* path = state == State::checking   ? "/held"
                           : state == State::newer    ? "/newer"
                           : state == State::upToDate ? "/equal"
                                                      : "/missing";
        dialog =
            std::make_unique<AboutDialog>(*this, opener, UpdateCheckSettings{juce::URL(server.address(path)), 6000});
        // The preview has no size of its own: main lists it with width and height 0 and then reads
        // the size set here. The dialog must exist by now, since resized() moves it to the top
        // left corner.
        setSize(dialog->getWidth(), dialog->getHeight());
        dialog->show();
        auto& panel = dialog->panel();
        // triggerClick() posts the click instead of making it, so nothing has happened yet when it
        // returns; the waits below pump messages to let it through.
        panel.checkButton.triggerClick();
        // While checking, the server must hold the connection and the button must be off. For the
        // other states the wait has two steps: first off, then on again within 20000 ms. With the
        // second step alone the wait would end at once, because the button is still on before the
        // posted click is handled.
        const bool reached =
            state == State::checking
                ? test::pumpUntil([&] { return server.heldConnections() > 0 && !panel.checkButton.isEnabled(); })
                : test::pumpUntil([&] { return !panel.checkButton.isEnabled(); }) &&
                      test::pumpUntil([&] { return panel.checkButton.isEnabled(); }, 20000);
        // main catches this, prints it and ends with exit code 1, so a half-finished check is not
        // saved as a picture.
        if (!reached)
            throw std::runtime_error("The About window did not reach the state to picture.");
    }
    ~AboutPreview() override
    {
        // The dialog was built on this component and its opener, so it goes first, while they and
        // the look are still whole.
        dialog.reset();
        setLookAndFeel(nullptr);
    }
    void resized() override
    {
        if (dialog != nullptr)
            dialog->setTopLeftPosition(0, 0);
    }

private:
    BrandLookAndFeel look;
    test::TestUrlOpener opener;
    std::unique_ptr<AboutDialog> dialog;
};

// The support window over its own area, holding the report of a plug-in with a Rytm lane on
// Direct MIDI, a TR-808 lane and a BeatStep Pro group.
class SupportPreview : public juce::Component
{
public:
    // The lanes are added before the report is made, because the report is a finished text handed
    // to the dialog: a lane added later would not be in it. The number given to each add call is
    // an instrument profile index, the same numbering the help and checklist scenes use.
    SupportPreview()
    {
        setLookAndFeel(&look);
        plugin.prepareToPlay(48000.0, 512);
        auto& master = plugin.master();
        // A fixed id keeps the picture the same from run to run; the port names in the help and
        // checklist scenes carry the same id.
        master.claimMasterID("AB12CD34");
        master.addSingleLane(0);
        master.addSingleLane(5);
        master.addLane(9);
        const auto report =
            supportReportText(master, {"VST3", "Ableton Live 12", "12.1.5", true, juce::Time::getCurrentTime()});
        dialog = std::make_unique<SupportReportDialog>(*this, report, clipboard, opener);
        setSize(dialog->getWidth(), dialog->getHeight());
    }
    ~SupportPreview() override
    {
        dialog.reset();
        setLookAndFeel(nullptr);
    }
    void resized() override
    {
        if (dialog != nullptr)
            dialog->setTopLeftPosition(0, 0);
    }

private:
    BrandLookAndFeel look;
    Processor plugin;
    test::TestClipboard clipboard;
    test::TestUrlOpener opener;
    std::unique_ptr<SupportReportDialog> dialog;
};

// The copy window as the master window shows it, in an area of its own size.
class CopyPreview : public juce::Component
{
public:
    // Some scenes share their content. laneToLane and warnings build the same view, as do
    // rytmToLive and refusal; in each pair the constructor changes row choices for the second one
    // only. problem shows a message in place of a mapping.
    enum class Scene
    {
        rytmToBsp,
        bspToRytm,
        rytmToLive,
        liveToRytm,
        laneToLane,
        warnings,
        refusal,
        problem
    };

    explicit CopyPreview(Scene scene)
    {
        setLookAndFeel(&look);
        auto view = make(scene);
        // Kept because ownership moves into the dialog on the next line. The pointer stays good
        // while the dialog holds the view, and it is used only inside this constructor.
        auto* shown = view.get();
        dialog = std::make_unique<PatternCopyDialog>(*this, std::move(view));
        setSize(dialog->getWidth(), dialog->getHeight());
        // Synchronous notification makes the view react to each choice before the next one is made
        // and before the picture is taken, with no message loop to run in between.
        const auto choose = [](juce::ComboBox& box, int id) { box.setSelectedId(id, juce::sendNotificationSync); };
        // In these boxes id 1 skips the row and a destination has its row number plus 2: MT is row
        // 6, so id 8, and OH is row 9, so id 11. MT and OH are then skipped themselves, so neither
        // of them competes with the row moved onto its track.
        if (scene == Scene::warnings)
        {
            choose(shown->rows.box(3), 1);  // CP skipped
            choose(shown->rows.box(5), 8);  // LT onto MT
            choose(shown->rows.box(6), 1);  // MT skipped
            choose(shown->rows.box(8), 11); // CH onto OH
            choose(shown->rows.box(9), 1);  // OH skipped
        }
        // Row 0's current id is read instead of a number being written here, so the clash arises
        // wherever the kick happens to be mapped.
        if (scene == Scene::refusal)
            choose(shown->rows.box(8), shown->rows.box(0).getSelectedId()); // CH onto the kick's note
    }
    ~CopyPreview() override
    {
        dialog.reset();
        setLookAndFeel(nullptr);
    }
    void resized() override
    {
        if (dialog != nullptr)
            dialog->setTopLeftPosition(0, 0);
    }

private:
    // Returns the view for a scene without showing it. It reads calls, which is ready by then
    // because members are initialised before the constructor's body runs. The scene problem leaves
    // the switch and gets the view made from a message; each other case returns from inside the
    // switch.
    std::unique_ptr<PatternCopyView> make(Scene scene)
    {
        using namespace test;
        // Captured by copy in the status callback below, which is called after this function has
        // returned.
        const juce::String hardwareStatus = "Writing DRUM pattern 5 to Project 1...";
        switch (scene)
        {
        case Scene::rytmToBsp:
        {
            auto pattern = rytmGroove("Verse A");
            auto view = std::make_unique<PatternCopyView>(pattern, bspDestinationTracks(),
                                                          "Lane 2 / Arturia BeatStep Pro DRUM / Project 1",
                                                          "Cue at bar 9.00", 16, 4, bspPreview(pattern, calls));
            view->useHardwareFlow([hardwareStatus] { return hardwareStatus; }, [] {});
            view->setKitChoices(liveDrumKitChoices(bspDestinationTracks(), drumMapsData()), 1,
                                "Live pad names determine sound roles for a selected Drum Rack. External hardware "
                                "uses its BSP MIDI map. Unmatched pads remain included for review.",
                                false);
            return view;
        }
        case Scene::bspToRytm:
            return bspDrumToRytmView(calls);
        case Scene::rytmToLive:
        {
            auto pattern = rytmGroove("Chorus");
            return std::make_unique<PatternCopyView>(pattern, liveNoteTracks(), "Live / Drums", "Clip at bar 33.00", 0,
                                                     0, livePreview(pattern, calls));
        }
        case Scene::liveToRytm:
        {
            auto pattern = liveClipGroove();
            return std::make_unique<PatternCopyView>(pattern, rytmTransferTracks(), "Lane 1 / Elektron Analog Rytm",
                                                     "Cue at bar 5.00", 128, 2, rytmPreview(pattern, calls));
        }
        case Scene::laneToLane:
        case Scene::warnings:
        {
            auto pattern = rytmGroove("Fill B");
            return std::make_unique<PatternCopyView>(pattern, rytmTransferTracks(), "Lane 3 / Elektron Analog Rytm",
                                                     "Cue at bar 13.00", 128, 33, rytmPreview(pattern, calls));
        }
        case Scene::refusal:
        {
            auto pattern = rytmGroove("Chorus");
            return std::make_unique<PatternCopyView>(pattern, liveNoteTracks(), "Live / Drums", "Clip at bar 33.00", 0,
                                                     0, livePreview(pattern, calls));
        }
        case Scene::problem:
            break;
        }
        return std::make_unique<PatternCopyView>("Stop Live before copying a pattern.");
    }

    BrandLookAndFeel look;
    std::shared_ptr<test::CopyCalls> calls = std::make_shared<test::CopyCalls>();
    std::unique_ptr<PatternCopyDialog> dialog;
};

// A view in the look of the window that hosts it, on the window's background.
class Framed : public juce::Component
{
public:
    // Takes ownership of the view. margin is trimmed from each of the four sides, so the size
    // listed for a picture has to include it twice.
    explicit Framed(std::unique_ptr<juce::Component> shown, int margin = 0) : view(std::move(shown)), inset(margin)
    {
        setLookAndFeel(&look);
        // Opaque promises JUCE that paint() covers every pixel, which the fillAll below does. Drop
        // one and the other has to change too.
        setOpaque(true);
        addAndMakeVisible(*view);
    }
    ~Framed() override { setLookAndFeel(nullptr); }
    void paint(juce::Graphics& g) override { g.fillAll(ui::backgroundColour); }
    // Example: a step grid picture is listed as defaultWidth + 16 wide; with an inset of 8 on the
    // left and right, the grid itself gets exactly defaultWidth.
    void resized() override { view->setBounds(getLocalBounds().reduced(inset)); }

private:
    BrandLookAndFeel look;
    std::unique_ptr<juce::Component> view;
    int inset;
};

// The Rytm step grid on a slot: empty, every step on (a beat of accents), or a groove with a
// selected step.
std::unique_ptr<juce::Component> stepGrid(const char* state)
{
    // The draft is one string for the whole slot, one character a step: 0 is off, 1 is on, 2 is an
    // accent. Rows follow each other in blocks of 64 characters, whatever part of a row the view
    // shows.
    auto grid = std::make_unique<PatternEditorView>();
    juce::String draft = juce::String::repeatedString("0", PatternEditorView::draftLength);
    const juce::String which(state);
    // Since 64 is a multiple of 4, testing the position in the whole string also finds each row's
    // beats: row 1 starts at 64, and 64 % 4 is 0, so its first step is an accent like row 0's.
    if (which == "full")
        for (int i = 0; i < PatternEditorView::draftLength; ++i)
            draft = draft.replaceSection(i, 1, i % 4 == 0 ? "2" : "1");
    if (which == "selected")
    {
        // Row 10, step 4 is character 10 * 64 + 4 = 644. Replacing one character by one keeps the
        // string at draftLength. Rows count the other way from the copy view's: the kick is row 11
        // here and row 0 there, the closed hat row 3 here and row 8 there.
        const auto set = [&](int row, int step, const char* c) { draft = draft.replaceSection(row * 64 + step, 1, c); };
        for (int step = 0; step < 16; step += 4)
            set(11, step, step == 0 ? "2" : "1"); // BD on the beats
        // A stride of 8 starting at 4 gives steps 4 and 12, the second and fourth beat of a
        // 16-step bar.
        for (int step = 4; step < 16; step += 8)
            set(10, step, "2"); // SD on two and four
        for (int step = 0; step < 16; step += 2)
            set(3, step, "1"); // CH on the eighths
        set(2, 14, "1");
        set(8, 12, "1");
    }
    // Installed before a slot is selected, so that the selection finds a draft to show. The string
    // is captured by copy because the view outlives this function. The slot argument is ignored:
    // the same draft comes back for any slot.
    grid->readDraft = [draft](int) { return draft; };
    // Slots count from 0 in banks of 16, so 0 is A01 and 18 is 16 + 2, the third of bank B: B03.
    grid->selectSlot(which == "empty" ? 0 : 18);
    if (which == "selected")
    {
        // Step selection counts 16 steps to a row, not the draft's 64: 10 * 16 + 4 is row 10, step
        // 4, the first snare accent set above. The button is then put in the matching state
        // without notification, so that showing the accent does not count as an edit of the step.
        grid->selectStep(10 * 16 + 4);
        grid->accentButton.setToggleState(true, juce::dontSendNotification);
    }
    return std::make_unique<Framed>(std::move(grid), 8);
}

// The cue strip of the master window on a selected, named Rytm cue.
std::unique_ptr<juce::Component> cueStrip()
{
    auto strip = std::make_unique<CuePropertiesStrip>();
    strip->update(ArrangementCue{18.0, 17}, 0, 4.0, "Chorus fill", 0);
    return std::make_unique<Framed>(std::move(strip));
}

// The foot of the master window: the divider over the lower editor and the toggle at its right.
class DetailControlsPreview : public juce::Component
{
public:
    // The toggle's state is the one record of open or closed: paint() reads it to decide on the
    // lane title. It is set without notification because there is no window here to react.
    explicit DetailControlsPreview(bool open)
    {
        setLookAndFeel(&look);
        setOpaque(true);
        toggle.setToggleState(open, juce::dontSendNotification);
        toggle.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff1c1d21));
        addAndMakeVisible(divider);
        addAndMakeVisible(toggle);
        addAndMakeVisible(close);
        // Has to follow addAndMakeVisible, which would show the close button again in the closed
        // picture.
        close.setVisible(open);
    }
    ~DetailControlsPreview() override { setLookAndFeel(nullptr); }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(ui::backgroundColour);
        g.setColour(ui::panelColour);
        // The panel lies between the divider's 8 pixels and the toggle's 28. At the listed height
        // of 64 that leaves 28 pixels, from y 8 to 36. The same two numbers are used in resized()
        // and have to change together.
        g.fillRect(getLocalBounds().withTrimmedTop(8).withTrimmedBottom(28));
        g.setColour(ui::mutedColour);
        g.setFont(look.text(13.0f));
        g.drawText(toggle.getToggleState() ? "Lane 1 - Elektron Analog Rytm" : "", 12, 8, 400, 30,
                   juce::Justification::centredLeft);
    }
    void resized() override
    {
        // Placed from the right and bottom edges: at 1040 x 64 the toggle sits at x 1010, y 36,
        // and the close button at x 1004, y 10. The close button gets bounds even when it is
        // hidden.
        divider.setBounds(0, 0, getWidth(), 8);
        toggle.setBounds(getWidth() - 30, getHeight() - 28, 30, 28);
        close.setBounds(getWidth() - 36, 10, 28, 28);
    }

private:
    BrandLookAndFeel look;
    DetailViewDivider divider;
    DetailViewToggle toggle;
    DetailViewClose close;
};

// The checklist of a lane's instrument and route.
std::unique_ptr<juce::Component> checklistOf(const ChecklistFacts& lane)
{
    auto checklist = std::make_unique<ExternalSettingsChecklist>();
    const auto list = externalChecklist(lane);
    checklist->setItems(list.key, list.items);
    return std::make_unique<Framed>(std::move(checklist), 8);
}

// The profile index is left at its default here, while the two functions below set theirs. Fields
// not named keep their defaults too, so a new field in ChecklistFacts reaches these pictures with
// its default value.
ChecklistFacts rytmDirectWithDelayedStart()
{
    ChecklistFacts lane;
    lane.directRouting = true;
    lane.delayedStart = true;
    lane.channel = 10;
    lane.setupLines = {"Set the Rytm's pattern change to Direct Jump"};
    return lane;
}

// A secondary lane has a port of its own, so the flag and the port name are set together. Profile
// 5 is the one the support report and the routing help use for the same instrument.
ChecklistFacts tr808OnLane2()
{
    ChecklistFacts lane;
    lane.profileIndex = 5;
    lane.secondaryLane = true;
    lane.lanePortName = "Quillmarch AB12CD34 Lane 2";
    return lane;
}

// The row is both a member of the clock group and the one that owns it; a row that is only a
// member would have the second flag off.
ChecklistFacts beatStepProRow()
{
    ChecklistFacts lane;
    lane.profileIndex = 9;
    lane.inClockGroup = true;
    lane.ownsClockGroup = true;
    return lane;
}

// A custom instrument of four Program Change slots, as a user's definition file would make it.
int customInstrument()
{
    // The adjacent raw strings join into one JSON text, so a piece may end anywhere, but nothing
    // separates the pieces except what is written in them. The text has one part, whose pattern
    // set holds two program-change slots with values 0 and 1. The number returned is used like a
    // built-in profile index: main passes it to HelpPreview.
    return InstrumentDefinition::
        parse(R"({"format":"QuillmarchInstrument","schemaVersion":1,"id":"studio.rig.mono","revision":1,"name":"Mono",)"
              R"("patternSets":{"set":{"scope":"device-slots","slots":[)"
              R"({"type":"program-change","id":"a","label":"Verse","value":0},)"
              R"({"type":"program-change","id":"b","label":"Chorus","value":1}]}},)"
              R"("parts":[{"id":"mono","name":"Mono","patternSet":"set","defaultChannel":3}],)"
              R"("playback":[{"mode":"external","routes":["daw-midi","direct-midi"],"entryPolicies":["with-host"],)"
              R"("defaultLeadQuarterNotes":1}]})")
            .runtimeProfile(0);
}

// A master with a lane of each kind the lane editor tells apart: lane 1 a Rytm with a short song,
// lanes 2 to 4 a BeatStep Pro group, lane 5 a Korg SQ-1, lane 6 an instrument definition. Its
// user data and the Live bridge file live in a scratch folder.
class EditorLanes
{
public:
    // Taken from the helper that adds the lanes, so the indexes cannot drift from the order in
    // which it adds them. They count from 0, while lane labels count from 1.
    static constexpr int rytm = test::EditorLaneKinds::rytm, seq1 = test::EditorLaneKinds::seq1,
                         squareOne = test::EditorLaneKinds::squareOne, definition = test::EditorLaneKinds::definition;

    // By the time this body runs, the members below have set the environment variables and brought
    // up the MIDI backend, so the lanes are added to a master that was built with both in place.
    EditorLanes()
    {
        test::addEditorLaneKinds(master);
        master.lane(rytm).rytmStore().setPatternNames(R"({"A01": "Intro", "B05": "Chorus"})");
    }
    ~EditorLanes() { folder.deleteRecursively(); }

    Lane& lane(int index) { return master.lane(index); }
    // Lent to the master window and copy run scenes, which make their simulators on it; this
    // object must therefore outlive those components.
    InProcessMidi& midi() { return ports.midi(); }
    test::TestServices seams;

private:
    // Declared first because the two variables below build their paths from it. Then come the
    // backend and, last, the master, which is constructed with the scratch paths already in the
    // environment and is destroyed before the backend it was built on.
    juce::File folder = test::uniqueTemporaryFolder("lane-editor-snapshots");
    test::ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    test::ScopedVariable bridge{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                                folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    ScopedInProcessMidi ports;
    Master master{nullptr, [] {}};
};

// A lane editor as the master window hosts it, labelled, after the clicks that lead to a scene.
class EditorPreview : public juce::Component
{
public:
    // Adds 1 to the index for the label: index 0 is shown as Lane 1.
    EditorPreview(EditorLanes& lanes, int laneIndex, std::function<void(Editor&)> reach)
        : EditorPreview(lanes.lane(laneIndex), lanes.seams, "Lane " + juce::String(laneIndex + 1), std::move(reach))
    {
    }

    EditorPreview(Lane& lane, test::TestServices& seams, const juce::String& laneName,
                  std::function<void(Editor&)> reach)
    {
        // One lane serves many scenes in turn, so its editor view is put back to the default
        // before a new editor opens on it. Other things a scene changes on the lane, such as
        // routing or drafts, are not reset here.
        test::EngineHooks::setEditorView(lane, {});
        editor = std::make_unique<Editor>(lane, seams.services);
        // With the timer stopped, the editor refreshes only when a scene calls timerCallback()
        // itself, so what is pictured does not depend on how long a step took.
        editor->stopTimer();
        const auto& profile = profileAt(lane.profileIndex());
        // The name is passed with its byte length because it is given as data and size, which does
        // not promise a terminating zero.
        editor->setInspectorLabel(laneName + " / " +
                                  juce::String::fromUTF8(profile.name.data(), static_cast<int>(profile.name.size())));
        addAndMakeVisible(*editor);
        // Runs resized(), which uses the editor without a null check, so the editor has to be made
        // first. The scene's clicks come after it and act on controls that are already laid out.
        setSize(Editor::defaultWidth, Editor::defaultHeight);
        reach(*editor);
    }
    void resized() override { editor->setBounds(getLocalBounds()); }

private:
    std::unique_ptr<Editor> editor;
};

// A Rytm lane whose SysEx ports and hardware output reach a Rytm simulator on the in-process
// MIDI backend, for the scenes of the transfer tools and the audition.
class RytmToolLanes
{
public:
    // The ports are declared before the lane and the simulator look for them. The simulator takes
    // them from the plug-in's side: it listens on the output rytm-out and answers on the input
    // rytm-in, as device id 0.
    RytmToolLanes()
    {
        ports->addInput("rytm-in", "Rytm", "rytm");
        ports->addOutput("rytm-out", "Rytm", "rytm");
        master.addLane(0);
        lane().rytmStore().rytmTransfer().setTiming(test::quickTiming());
        device = std::make_unique<test::RytmSimulator>(ports.midi(), "rytm-out", "rytm-in", 0);
        // Indexes 9 and 10 are A10 and A11, the two slots the arrangement and the names below use.
        // Their seeds are 30 and 31, so the two grooves come from different numbers. The remaining
        // slots keep the pseudo-random patterns the simulator made for itself.
        for (const int slot : {9, 10})
            device->setSlot(slot, test::rytmPattern(slot, 21u + static_cast<std::uint32_t>(slot), true));
        lane().commands().setArrangement("0 A10\n16 A11\n");
        lane().rytmStore().setPatternNames(R"({"A10": "Verse", "A11": "Chorus"})");
    }
    ~RytmToolLanes()
    {
        // The simulator holds a reference to the MIDI backend, yet it is declared before ports and
        // so would be destroyed after it. It is ended here by hand, while the backend still
        // exists.
        device.reset();
        folder.deleteRecursively();
    }

    Lane& lane() { return master.lane(0); }

    // The editor's Rytm ports chosen as the user chooses them.
    static void choosePorts(Editor& e)
    {
        // The lists are refreshed first so that the declared ports are in the boxes. An entry is
        // matched by the end of its text and selected by its item id, not its position. The
        // notification is synchronous, so the editor has taken the ports when this returns; with
        // no match the selection stays as it was.
        auto& n = e.controls().connections;
        n.refreshRytmPortsButton.onClick();
        for (auto* box : {&n.rytmInputBox, &n.rytmOutputBox})
            for (int i = 0; i < box->getNumItems(); ++i)
                if (box->getItemText(i).endsWith("Rytm"))
                    box->setSelectedId(box->getItemId(i), juce::sendNotificationSync);
    }

    // Runs the editor's refresh until the worker is idle and no discovery runs.
    void settle(Editor& e)
    {
        // The editor's own timer is stopped, so the condition itself calls timerCallback() on each
        // try to move the work along. It ends when the transfer worker is idle and discovery is
        // neither active nor waiting for a reply. After 10000 ms it returns as well, without an
        // error, and the scene goes on from there.
        test::pumpUntil(
            [&]
            {
                e.timerCallback();
                const auto& run = lane().patternDiscovery().state();
                return !lane().rytmStore().rytmTransfer().busy() && !run.active && !run.awaitingReply;
            },
            10000);
    }

    // Slot A10 read into the lane through "Rytm to Editor".
    void readA10(Editor& e)
    {
        // Clicks by calling the handler, which acts at once, unlike triggerClick(). The ports and
        // the slot must be chosen before the read starts, and settle() makes the result visible to
        // the caller: when it returns in time, the pattern is in the lane.
        choosePorts(e);
        e.rytmPatternEditor().selectSlot(9);
        e.controls().patternTools.readRytmButton.onClick();
        settle(e);
    }

    test::TestServices seams;
    // Open to the scenes, which hold and release requests on it. It is one device for all of them,
    // so a pattern written in one scene is what a later scene reads.
    std::unique_ptr<test::RytmSimulator> device;

private:
    juce::File folder = test::uniqueTemporaryFolder("lane-tool-snapshots");
    // These variables are set before master is constructed further down, so its settings, backups
    // and bridge file resolve inside the scratch folder and not in the user's own.
    test::ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    test::ScopedVariable backups{"KESTROVA_BACKUPS_DIR", folder.getChildFile("backups").getFullPathName().toRawUTF8()};
    test::ScopedVariable bridge{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                                folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    ScopedInProcessMidi ports;
    Master master{nullptr, [] {}};
};

// Presses the button only when the tools are closed, so calling this on an editor that already
// shows them leaves them open.
void openTransferTools(Editor& e)
{
    e.showPage(Editor::patternEditorPage);
    if (!e.transferToolsOpen())
        e.controls().patternTools.transferToolsButton.onClick();
}

// The plug-in's master window over lanes set up for a scene, on the in-process MIDI backend that
// main holds, its user data and Live bridge file in a scratch folder.
class MasterPreview : public juce::Component
{
public:
    // empty has no lanes and rytm has one; all other scenes start from the same eight lanes and
    // differ in what is done to them afterwards.
    enum class Scene
    {
        empty,
        rytm,
        eight,
        laneMenu,
        optionsMenu,
        bspTransfer,
        liveOnline,
        liveOffline,
        help,            // the Rytm lane's help on connecting the Rytm, in the lower editor
        helpStatus,      // the same with the lane's status details open
        helpConnections, // its action carried out: Setup > Connections
        helpChecklist    // the same, the lower editor scrolled down to the section's checklist
    };

    static constexpr const char* token = "0123456789abcdef0123456789abcdef";

    // The window at its default size, or at the size given.
    MasterPreview(InProcessMidi& midi, Scene scene, juce::Point<int> size = {})
    {
        // The bridge file is written before the plug-in is made, so it is there from the first
        // look. In scenes other than liveOnline it names a port picked as free with no script
        // started behind it, which is what liveOffline pictures.
        if (scene == Scene::liveOnline)
            startLive();
        else
            test::LiveScriptSimulator::writeBridgeFile(bridgeFile(), token, test::LiveScriptSimulator::pickFreePort());
        plugin = std::make_unique<Processor>();
        plugin->prepareToPlay(48000.0, 512);
        auto& master = plugin->master();
        if (scene == Scene::rytm)
            rytmLane(master);
        else if (scene != Scene::empty)
            eightLanes(master);
        // Needs the lanes to exist, and comes before the window so that the window opens on a
        // transfer already under way.
        if (scene == Scene::bspTransfer)
            startBspRead(midi, master);
        // Assigned before the window exists, so it opens with the choice already made. Both
        // assignments carry the same epoch, and lane(4) is the fifth lane, the first one after the
        // three-row group.
        if (scene == Scene::liveOnline || scene == Scene::liveOffline)
        {
            // Lanes 1 and 5 play on Live tracks chosen earlier in this Live Set.
            master.lane(0).commands().setLiveTrackAssignment(
                R"({"epoch": "set-7f3a", "id": "track-2", "name": "Rytm cues"})");
            master.lane(4).commands().setLiveTrackAssignment(
                R"({"epoch": "set-7f3a", "id": "track-1", "name": "Drums"})");
        }

        // The instrument library is also kept in the scratch folder, so a user's own definitions
        // cannot show up in a picture. The timer is stopped right away; the ticks that matter are
        // called by hand below.
        window =
            std::make_unique<MasterEditor>(*plugin, InstrumentLibrary(folder.getChildFile("library")), seams.services);
        window->stopTimer();
        addAndMakeVisible(*window);
        // The default argument is the point (0, 0), which stands for no size asked and leaves the
        // window at its own default.
        if (!size.isOrigin())
            window->setSize(size.x, size.y);
        // Takes over the window's size for main to read. resized() then sets the window's bounds
        // to the same area, so the window must have its final size first.
        setSize(window->getWidth(), window->getHeight());

        if (scene == Scene::liveOnline || scene == Scene::liveOffline)
        {
            // The first track list, answered by the script or, offline, ended by the bridge's time
            // limit.
            if (!test::pumpUntil([&] { return window->live().state().lastTracksMs > 0.0; }, 15000))
                throw std::runtime_error("The Live bridge did not answer the master window.");
        }
        if (scene == Scene::eight || scene == Scene::laneMenu || scene == Scene::optionsMenu ||
            scene == Scene::bspTransfer)
        {
            // The editor is used without a null check because these scenes have lanes. Further
            // down it is checked, since that code also runs for the empty scene.
            window->currentEditor()->arranger().select(1);
            window->sharedTimeline().cursorBar = 5.0;
        }
        if (scene == Scene::eight)
            window->toggleDetails();
        if (scene == Scene::liveOnline)
            window->selectLane(0);
        // One tick by hand brings the window up to date with the choices made above. The timer of
        // the current lane's editor is stopped after it, so that the editor does not change on its
        // own before the picture.
        window->timerCallback();
        if (auto* editor = window->currentEditor())
            editor->stopTimer();

        if (scene == Scene::help || scene == Scene::helpStatus || scene == Scene::helpConnections ||
            scene == Scene::helpChecklist)
            openHelp(scene);

        // The lane is selected and ticked before its menu opens, so the row and the menu agree on
        // the selected lane. Opening the menu is the last step of the constructor, because the
        // menu does not stay open for long.
        if (scene == Scene::laneMenu)
        {
            window->selectLane(1);
            window->timerCallback();
            showMenu(window->laneOverview().row(1).menuButton);
        }
        if (scene == Scene::optionsMenu)
            showMenu(window->optionsButton);
    }

    ~MasterPreview() override
    {
        // Dismissing a menu finishes through posted messages. They are pumped here while the
        // window that holds the menu still exists.
        juce::PopupMenu::dismissAllActiveMenus();
        test::pumpPostedMessages(2000);
        if (isOnDesktop())
            removeFromDesktop();
        // Taken down from the outside in: the window refers to the plug-in, and the plug-in talks
        // to the simulators, so each goes before what it uses. The scratch folder is deleted when
        // none of them is left.
        window.reset();
        plugin.reset();
        bsp.reset();
        // The name is filled in only by startBspRead(). Port names are made fresh for each run, so
        // the lock file left for this one would not be used again and is removed.
        if (bspOutput.isNotEmpty())
            juce::File(ProcessLease::lockPath(bspOutput)).deleteFile();
        live.reset();
        folder.deleteRecursively();
    }

    void resized() override { window->setBounds(getLocalBounds()); }

private:
    juce::File bridgeFile() const { return folder.getChildFile("live-bridge.json"); }

    void startLive()
    {
        // A port found free can be taken by another program before the simulator listens on it.
        // Each of up to 20 attempts therefore picks a new port and writes it to the bridge file,
        // from which the simulator reads it. A failed attempt shows as an exception and is
        // swallowed; only when none succeeds is an error thrown.
        test::LiveSet set = test::LiveSet::example();
        for (int attempt = 0; attempt < 20 && live == nullptr; ++attempt)
        {
            test::LiveScriptSimulator::writeBridgeFile(bridgeFile(), token, test::LiveScriptSimulator::pickFreePort());
            try
            {
                live = std::make_unique<test::LiveScriptSimulator>(bridgeFile(), set);
            }
            catch (const std::exception&)
            {
            }
        }
        if (live == nullptr)
            throw std::runtime_error("The Live script simulator could not listen.");
    }

    // Expects a master without lanes, since it goes on to set up lane 0 as the one it has just
    // added.
    static void rytmLane(Master& master)
    {
        master.addLane(0);
        master.lane(0).commands().setArrangement("0 A01\n16 A02\n32 B05\n48 A01\n");
        master.lane(0).rytmStore().setPatternNames(R"({"A01": "Intro groove", "A02": "Verse", "B05": "Chorus"})");
    }

    // A Rytm, the BeatStep Pro's three rows, a TR-808, a TB-303, a Korg SQ-1 and a TR-909.
    static void eightLanes(Master& master)
    {
        // The second call adds three lanes, the others one each, which makes 1 + 3 + 1 + 1 + 1 + 1
        // = 8. By index: 0 is the first instrument, 1 to 3 the group's rows, and 4 to 7 the
        // remaining four in the order added. Other scenes rely on these indexes.
        rytmLane(master);
        master.addLane(9);
        master.addLane(5);
        master.addLane(1);
        master.addLane(8);
        master.addLane(6);
        // Indexed by lane. Entry 0 is null and not read, because the loop starts at 1: rytmLane()
        // has already given lane 0 its cues. A new lane needs an entry here and a higher loop
        // bound.
        const char* arrangements[] = {nullptr,
                                      "0 A01\n16 A02\n32 A03\n48 A01\n",
                                      "0 A01\n16 A02\n48 A04\n",
                                      "0 A01\n8 A02\n16 A01\n24 A02\n32 A03\n48 A01\n",
                                      "0 A01\n32 A03\n",
                                      "0 A02\n16 A01\n40 A05\n",
                                      "",
                                      "8 A01\n24 A02\n40 A03\n56 A01\n"};
        for (int lane = 1; lane < 8; ++lane)
            master.lane(lane).commands().setArrangement(arrangements[lane]);
        // A colour of its own, solo and disabled each go to a different lane, so that one picture
        // shows these states side by side.
        master.lane(1).commands().setLaneColourOverride(3);
        master.lane(7).commands().setSolo(true);
        master.lane(5).commands().setEnabled(false);
    }

    // A full project read from a BeatStep Pro that does not answer: the transfer stays under way.
    void startBspRead(InProcessMidi& midi, Master& master)
    {
        // The simulator's fault is set before the read starts: it falls silent after one read,
        // which leaves the transfer waiting instead of finishing. Routing is set on lane 1 and the
        // read is started on lane 3, both rows of the same group.
        const auto ports = test::uniqueBspPorts();
        ports.declare(midi);
        bsp = std::make_unique<test::BspSimulator>(midi, ports);
        test::BspSimulator::Faults silent;
        silent.silentAfterReads = 1;
        bsp->setFaults(silent);
        // Remembered for the destructor, which removes the lock file that belongs to this output.
        bspOutput = ports.output;
        master.lane(1).setRouting(true, ports.output);
        // A refused start would leave an ordinary window in the picture, so it ends the run with
        // an error. The pause that follows pumps messages, letting the transfer get under way
        // before the window is built.
        if (!master.lane(3).bsp().readBspHardware({}, -1, 2))
            throw std::runtime_error("The BeatStep Pro read did not start.");
        test::pumpFor(300);
    }

    // The lower editor on the Rytm lane, its help on connecting the Rytm, and for one scene its
    // action carried out.
    void openHelp(Scene scene)
    {
        // The lane is selected before its editor is fetched, since currentEditor() follows the
        // selection. The lower editor is toggled only when hidden, as a toggle on a visible one
        // would close it.
        window->selectLane(0);
        if (!window->detailsVisible())
            window->toggleDetails();
        auto& editor = *window->currentEditor();
        if (scene == Scene::helpStatus)
            editor.controls().status.statusDetailsButton.onClick();
        // Help is opened before its action button is pressed, because the button acts for the
        // topic on show. The editor is ticked before the window, so the window picks up what the
        // editor has just changed.
        editor.openHelp("routing");
        if (scene == Scene::helpConnections || scene == Scene::helpChecklist)
            editor.helpView().actionButton.onClick();
        editor.timerCallback();
        window->timerCallback();
        editor.stopTimer();
        // The editor's full height is further than it can scroll; JUCE limits the position, so the
        // view ends up at the very bottom whatever the editor's height.
        if (scene == Scene::helpChecklist)
            window->detailViewport.setViewPosition(0, editor.getHeight());
    }

    // The real pop-up menu, shown inside the window: the window goes on the desktop for it.
    void showMenu(juce::Component& anchor)
    {
        // Shows the menu and returns with it open. The short pump after the window goes on the
        // desktop lets the window system handle it before a menu is asked for.
        setOpaque(true);
        addToDesktop(0);
        setVisible(true);
        test::pumpFor(50);
        // With a parent component JUCE makes the menu a child of the window instead of a desktop
        // window of its own, so a picture of this component includes it.
        window->laneMenu().buildMenu().showMenuAsync(
            juce::PopupMenu::Options().withParentComponent(window.get()).withTargetComponent(&anchor));
        // Pictured at once: the menu closes itself on its first tick in a process that the bare X
        // server never makes the foreground one.
        const auto count = window->getNumChildComponents();
        // The newest child is the last one, and JUCE names its menu component "menu". Testing the
        // count first keeps the index from becoming -1. Without this check a menu that failed to
        // open would give a plain picture of the window.
        if (count == 0 || window->getChildComponent(count - 1)->getName() != "menu")
            throw std::runtime_error("The lane menu did not open.");
    }

    // Must stay first: the initialisers of config and bridge both use it, the second through
    // bridgeFile(). The plug-in is made later, in the constructor's body, when both variables are
    // set.
    juce::File folder = test::uniqueTemporaryFolder("master-window-snapshots");
    test::ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    test::ScopedVariable bridge{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE", bridgeFile().getFullPathName().toRawUTF8()};
    std::unique_ptr<test::LiveScriptSimulator> live;
    std::unique_ptr<test::BspSimulator> bsp;
    juce::String bspOutput;
    std::unique_ptr<Processor> plugin;
    test::TestServices seams;
    std::unique_ptr<MasterEditor> window;
};

// A Rytm cue copied into the BeatStep Pro's DRUM row through the master window against both
// device simulators, as the window's copy test makes it: the copy window's preview after the BD
// row was moved through its box, the window once the write was verified and the cue added, and
// the copy window's report of a write the device did not keep.
enum class CopyRunScene
{
    preview,
    verified,
    writeNotKept
};

std::unique_ptr<juce::Component> copyRun(InProcessMidi& midi, CopyRunScene scene)
{
    // The run is itself the component to picture, so it is returned whole with its simulators
    // inside. The copy window is opened in each scene; what follows depends on how far the scene
    // goes.
    auto run = std::make_unique<test::MasterWindowCopyRun>(midi);
    run->openCopyWindow();
    if (scene != CopyRunScene::writeNotKept)
        run->moveToFreeTrack(0);
    // Set after the copy window has opened and before the copy starts, so just the write is
    // affected. This scene also skips the row move above and copies with the mapping as first
    // offered.
    if (scene == CopyRunScene::writeNotKept)
        run->bsp().setFaults({.writesDoNotStick = true});
    if (scene != CopyRunScene::preview)
        run->copyAndWait();
    run->editor().timerCallback();
    run->editor().stopTimer();
    if (auto* editor = run->editor().currentEditor())
        editor->stopTimer();
    return run;
}

// The page the update check reads. The version stands in the file name of the download link:
// "0.8.0" gives Quillmarch-0.8.0-macOS.zip.
std::string link(const std::string& version)
{
    return "<a class=\"button\" href=\"/downloads/Quillmarch-" + version + "-macOS.zip\">Download</a>";
}
} // namespace

// Sets up the framework, the page server and the shared lanes, lists the pictures, then makes and
// writes them one by one. Returns 0 when all were written and 1 at the first failure; pictures
// written before it stay in the folder.
int main(int argc, char** argv)
{
    // The menu scenes put the master window on the desktop.
    test::internWindowManagerAtoms();
    // Has to exist before the first component and outlive the last one, so it is declared ahead of
    // the server, the lanes and the list of views.
    const juce::ScopedJuceInitialiser_GUI framework;
    test::installHostXErrorHandler();
    // A relative argument is taken from the current folder; getChildFile also accepts an absolute
    // path and then uses it as it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argc > 1 ? argv[1] : "snapshots");

    test::LocalHttpServer server;
    const auto R = test::LocalHttpServer::reply;
    // Each path matches a state in AboutPreview. The version behind /equal has to follow the
    // product's own: AboutPreview waits for the check to end and does not read its result, so an
    // outdated number here would change the picture without an error.
    server.serve("/held", R(200, link("0.8.0")).held());
    server.serve("/newer", R(200, link("0.8.0")));
    server.serve("/equal", R(200, link("0.7.21")));
    server.serve("/missing", R(404, "Not found"));
    using State = AboutPreview::State;
    const auto custom = customInstrument();

    // Shared by the lane editor, copy flow and master window entries, which reach it by reference
    // from their closures.
    EditorLanes lanes;
    // Width and height 0 mean that the component chooses its size. The order counts where scenes
    // share lanes: an entry moved up or down may find other settings or drafts than it expects.
    std::vector<View> views = {
        {"look-and-feel-sampler.png", test::LookSampler::defaultWidth, test::LookSampler::defaultHeight,
         [] { return std::make_unique<test::LookSampler>(); }},
        {"timeline-navigator.png", 600, 24, navigatorStrip},
        {"help-view-short-definition-cues.png", 960, 620,
         [&] {
             return std::make_unique<HelpPreview>(custom, "timeline", "Lane 1 - custom instrument definition", nullptr);
         }},
        {"help-view-medium-roland-routing.png", 960, 620,
         [] {
             return std::make_unique<HelpPreview>(5, "routing", "Lane 1 - Roland Cloud TR-808 - Setup, Connections",
                                                  nullptr);
         }},
        {"help-view-long-rytm-audition.png", 960, 620,
         [] {
             return std::make_unique<HelpPreview>(0, "audition", "Lane 1 - Elektron Analog Rytm - Pattern Editor",
                                                  nullptr);
         }},
        {"help-view-lane-3-routing.png", 960, 620,
         []
         {
             return std::make_unique<HelpPreview>(0, "", "Lane 3 - Elektron Analog Rytm - Setup, Connections",
                                                  "Quillmarch AB12CD34 Lane 3");
         }},
        {"about-checking.png", 0, 0, [&] { return std::make_unique<AboutPreview>(server, State::checking); }},
        {"about-newer-version.png", 0, 0, [&] { return std::make_unique<AboutPreview>(server, State::newer); }},
        {"about-up-to-date.png", 0, 0, [&] { return std::make_unique<AboutPreview>(server, State::upToDate); }},
        {"about-check-failed.png", 0, 0, [&] { return std::make_unique<AboutPreview>(server, State::failed); }},
        {"support-report.png", 0, 0, [] { return std::make_unique<SupportPreview>(); }},
        {"copy-rytm-to-bsp-drum.png", 0, 0,
         [] { return std::make_unique<CopyPreview>(CopyPreview::Scene::rytmToBsp); }},
        {"copy-bsp-drum-to-rytm.png", 0, 0,
         [] { return std::make_unique<CopyPreview>(CopyPreview::Scene::bspToRytm); }},
        {"copy-rytm-to-live-clip.png", 0, 0,
         [] { return std::make_unique<CopyPreview>(CopyPreview::Scene::rytmToLive); }},
        {"copy-live-clip-to-rytm.png", 0, 0,
         [] { return std::make_unique<CopyPreview>(CopyPreview::Scene::liveToRytm); }},
        {"copy-lane-to-lane.png", 0, 0, [] { return std::make_unique<CopyPreview>(CopyPreview::Scene::laneToLane); }},
        {"copy-warning-report.png", 0, 0, [] { return std::make_unique<CopyPreview>(CopyPreview::Scene::warnings); }},
        {"copy-refused-mapping.png", 0, 0, [] { return std::make_unique<CopyPreview>(CopyPreview::Scene::refusal); }},
        {"copy-problem-message.png", 0, 0, [] { return std::make_unique<CopyPreview>(CopyPreview::Scene::problem); }},
        {"copy-menu-open.png", 0, 0,
         [&] {
             return std::make_unique<test::CopyFlowPicture>(lanes.seams.services,
                                                            test::CopyFlowPicture::Scene::menuOpen);
         }},
        {"copy-flow-warning-report.png", 0, 0,
         [&] {
             return std::make_unique<test::CopyFlowPicture>(lanes.seams.services,
                                                            test::CopyFlowPicture::Scene::warningReport);
         }},
        {"copy-flow-cue-refused.png", 0, 0,
         [&] {
             return std::make_unique<test::CopyFlowPicture>(lanes.seams.services,
                                                            test::CopyFlowPicture::Scene::cueConflict);
         }},
        {"bsp-editor-drum-grid.png", test::BspEditorPicture::defaultWidth, test::BspEditorPicture::defaultHeight,
         [] { return std::make_unique<test::BspEditorPicture>(test::BspEditorPicture::Scene::drumBeat); }},
        {"bsp-editor-seq1-box-selection.png", test::BspEditorPicture::defaultWidth,
         test::BspEditorPicture::defaultHeight,
         [] { return std::make_unique<test::BspEditorPicture>(test::BspEditorPicture::Scene::boxSelection); }},
        {"bsp-editor-seq1-transpose.png", test::BspEditorPicture::defaultWidth, test::BspEditorPicture::defaultHeight,
         [] { return std::make_unique<test::BspEditorPicture>(test::BspEditorPicture::Scene::transpose); }},
        {"bsp-editor-paste-refused.png", test::BspEditorPicture::defaultWidth, test::BspEditorPicture::defaultHeight,
         [] { return std::make_unique<test::BspEditorPicture>(test::BspEditorPicture::Scene::refusal); }},
        {"arranger-empty.png", ArrangerView::defaultWidth, ArrangerView::defaultHeight,
         [] { return std::make_unique<test::ArrangerPreview>(test::ArrangerPreview::Scene::empty); }},
        {"arranger-cues.png", ArrangerView::defaultWidth, ArrangerView::defaultHeight,
         [] { return std::make_unique<test::ArrangerPreview>(test::ArrangerPreview::Scene::cues); }},
        {"arranger-selected-cue.png", ArrangerView::defaultWidth, ArrangerView::defaultHeight,
         [] { return std::make_unique<test::ArrangerPreview>(test::ArrangerPreview::Scene::selected); }},
        {"arranger-drag.png", ArrangerView::defaultWidth, ArrangerView::defaultHeight,
         [] { return std::make_unique<test::ArrangerPreview>(test::ArrangerPreview::Scene::dragging); }},
        {"step-grid-empty.png", PatternEditorView::defaultWidth + 16, PatternEditorView::defaultHeight + 16,
         [] { return stepGrid("empty"); }},
        {"step-grid-full.png", PatternEditorView::defaultWidth + 16, PatternEditorView::defaultHeight + 16,
         [] { return stepGrid("full"); }},
        {"step-grid-selected-step.png", PatternEditorView::defaultWidth + 16, PatternEditorView::defaultHeight + 16,
         [] { return stepGrid("selected"); }},
        {"cue-strip-selected-cue.png", 1040, 36, cueStrip},
        {"detail-toggle-divider-open.png", 1040, 64, [] { return std::make_unique<DetailControlsPreview>(true); }},
        {"detail-toggle-divider-closed.png", 1040, 64, [] { return std::make_unique<DetailControlsPreview>(false); }},
        {"checklist-rytm-direct-delayed-start.png", 640, 600, [] { return checklistOf(rytmDirectWithDelayedStart()); }},
        {"checklist-tr808-lane-2.png", 640, 600, [] { return checklistOf(tr808OnLane2()); }},
        {"checklist-beatstep-pro.png", 640, 600, [] { return checklistOf(beatStepProRow()); }},
    };
    // The master window in its states, each at its default size.
    using Scene = MasterPreview::Scene;
    // A lambda that returns the factory: calling it with a scene builds nothing and only packs the
    // scene, by copy, with a reference to lanes. The copy matters, as the loop below reuses its
    // variable for the next scene.
    const auto master = [&lanes](Scene scene)
    { return [&lanes, scene] { return std::make_unique<MasterPreview>(lanes.midi(), scene); }; };
    const std::pair<const char*, Scene> masterScenes[] = {
        {"master-empty.png", Scene::empty},
        {"master-rytm.png", Scene::rytm},
        {"master-eight.png", Scene::eight},
        {"master-lane-menu.png", Scene::laneMenu},
        {"master-options-menu.png", Scene::optionsMenu},
        {"master-bsp-transfer.png", Scene::bspTransfer},
        {"master-live-online.png", Scene::liveOnline},
        {"master-live-offline.png", Scene::liveOffline},
    };
    for (const auto& [file, scene] : masterScenes)
        views.push_back({file, 0, 0, master(scene)});
    // The same scene as master-eight.png at desktop scale 2; the size in component units does not
    // change.
    views.push_back({"master-eight-2x.png", 0, 0, master(Scene::eight), 2.0f});
    // Help in the lower editor at the window's default, minimum and a taller size, and where its
    // action leads.
    const auto sized = [&lanes](Scene scene, int width, int height)
    {
        // The size goes to the constructor, not into the list entry, so the window is already at
        // that size while the scene's steps run and not resized afterwards.
        return [&lanes, scene, width, height]
        { return std::make_unique<MasterPreview>(lanes.midi(), scene, juce::Point<int>(width, height)); };
    };
    views.push_back({"master-help-default.png", 0, 0, master(Scene::help)});
    views.push_back({"master-help-default-status-details.png", 0, 0, master(Scene::helpStatus)});
    views.push_back(
        {"master-help-minimum.png", 0, 0, sized(Scene::help, MasterEditor::minimumWidth, MasterEditor::minimumHeight)});
    views.push_back({"master-help-taller.png", 0, 0, sized(Scene::help, MasterEditor::defaultWidth, 1100)});
    views.push_back({"master-help-open-connections.png", 0, 0, master(Scene::helpConnections)});
    views.push_back({"master-help-open-connections-checklist.png", 0, 0, master(Scene::helpChecklist)});
    views.push_back({"master-help-open-connections-minimum.png", 0, 0,
                     sized(Scene::helpConnections, MasterEditor::minimumWidth, MasterEditor::minimumHeight)});
    const auto copyScene = [&lanes](CopyRunScene scene)
    { return [&lanes, scene] { return copyRun(lanes.midi(), scene); }; };
    views.push_back({"copy-flow-rytm-to-bsp-preview.png", 0, 0, copyScene(CopyRunScene::preview)});
    views.push_back({"copy-flow-rytm-to-bsp-report.png", 0, 0, copyScene(CopyRunScene::verified)});
    views.push_back({"copy-flow-rytm-to-bsp-write-not-kept.png", 0, 0, copyScene(CopyRunScene::writeNotKept)});
    // The lane editor of each kind of lane on each of its pages, sections and fold-outs.
    static std::vector<std::string> editorFiles;
    // The first half becomes part of the file name, the second picks the lane. Several names may
    // not be equal, or their pictures would overwrite each other.
    const std::pair<const char*, int> editorLanes[] = {{"rytm", EditorLanes::rytm},
                                                       {"beatstep-pro", EditorLanes::seq1},
                                                       {"definition", EditorLanes::definition},
                                                       {"sq1", EditorLanes::squareOne}};
    // View::file points at these strings' characters, so the vector must not move them while it
    // grows. The scenes of the four lanes together must stay within 64; raise the number when more
    // are added.
    editorFiles.reserve(64);
    for (const auto& [name, laneIndex] : editorLanes)
        for (const auto& [scene, reach] : test::laneEditorScenes(laneIndex))
        {
            editorFiles.push_back("lane-editor-" + std::string(name) + "-" + scene + ".png");
            // index and reach are copied into the closure under an init-capture, because the
            // loop's own variables are gone when main makes the picture.
            views.push_back({editorFiles.back().c_str(), Editor::defaultWidth, Editor::defaultHeight,
                             [&lanes, index = laneIndex, reach = reach]
                             { return std::make_unique<EditorPreview>(lanes, index, reach); }});
        }

    // The lane editor's commands and their outcomes: a saved preset, a transfer running and done,
    // an audition, and a refusal in each of its status lines.
    RytmToolLanes tools;
    // The section is chosen without notification before the page is shown, so one page change
    // leads straight to it.
    const auto setupSection = [](Editor& e, int id)
    {
        e.controls().navigation.setupSectionBox.setSelectedId(id, juce::dontSendNotification);
        e.showPage(Editor::setupPage);
    };
    const auto onLanes = [&lanes](int index, std::function<void(Editor&)> reach)
    { return [&lanes, index, reach] { return std::make_unique<EditorPreview>(lanes, index, reach); }; };
    // Like onLanes, but on the single lane that is wired to the device simulator. The scenes using
    // it build on each other in list order.
    const auto onTools = [&tools](std::function<void(Editor&)> reach)
    { return [&tools, reach] { return std::make_unique<EditorPreview>(tools.lane(), tools.seams, "Lane 1", reach); }; };
    const int editorWidth = Editor::defaultWidth, editorHeight = Editor::defaultHeight;
    // The text is set without notification and saved by calling the button's handler. The refusal
    // scene further down saves under the same preset name, so keep the two in this order.
    views.push_back({"lane-setup-preset.png", editorWidth, editorHeight,
                     onLanes(EditorLanes::rytm,
                             [setupSection](Editor& e)
                             {
                                 setupSection(e, 3);
                                 auto& c = e.controls().configurations;
                                 c.presetNameEditor.setText("Club set", false);
                                 c.setupNotesEditor.setText("Overbridge: No Sync. Rytm Clock and "
                                                            "Transport Receive on.",
                                                            false);
                                 c.saveConfigButton.onClick();
                                 e.timerCallback();
                             })});
    views.push_back({"lane-transfer-progress.png", editorWidth, editorHeight,
                     onTools(
                         [&tools](Editor& e)
                         {
                             openTransferTools(e);
                             RytmToolLanes::choosePorts(e);
                             // Turned on before the read starts, so its first request is kept
                             // unanswered and the transfer stays in progress. The wait ends when
                             // the simulator holds a request; one more tick then lets the editor
                             // show that state. Holding is left on for the next scene to undo.
                             tools.device->holdRequests(true);
                             e.controls().connections.readLibraryButton.onClick();
                             test::pumpUntil(
                                 [&]
                                 {
                                     e.timerCallback();
                                     return tools.device->heldCount() > 0;
                                 },
                                 5000);
                             e.timerCallback();
                         })});
    views.push_back({"lane-transfer-receipt.png", editorWidth, editorHeight,
                     onTools(
                         [&tools](Editor& e)
                         {
                             // Picks up the transfer that the progress scene left waiting: the
                             // kept requests are answered, holding is turned off so later ones get
                             // answers too, and settle() runs the library read to its end. This
                             // entry must directly follow that one.
                             tools.device->release();
                             tools.device->holdRequests(false);
                             tools.settle(e);
                             openTransferTools(e);
                             tools.readA10(e);
                             // Starts from the pattern the device holds and flips its first step:
                             // 0 becomes 1, anything else becomes 0. The draft is then sure to
                             // differ from the device, so there is a change to write. The optional
                             // is read unchecked because slot 9 was filled when the lanes were
                             // made.
                             auto draft = tools.device->slot(9)->draft();
                             draft[0] = draft[0] == '0' ? '1' : '0';
                             tools.lane().rytmStore().setPatternDraft(9, juce::String(draft));
                             e.timerCallback();
                             // Pressed after the tick, so the editor has seen the new draft. The
                             // receipt is pictured once settle() finds the worker idle; the device
                             // then holds the changed pattern.
                             e.controls().patternTools.writeRytmButton.onClick();
                             tools.settle(e);
                         })});
    views.push_back(
        {"lane-audition.png", editorWidth, editorHeight,
         onTools(
             [&tools](Editor& e)
             {
                 // The port name is the output declared in RytmToolLanes. The audition is started
                 // only after that port reports ready, or after 5000 ms at the latest, because
                 // opening it takes place outside this call. Routing and delayed start stay on for
                 // the lane afterwards.
                 tools.readA10(e);
                 tools.lane().setRouting(true, "rytm-out");
                 tools.lane().setDelayedStart(true, 1);
                 test::pumpUntil(
                     [&] { return test::EngineHooks::hardwarePort(tools.lane()).status() == DirectMidiOutput::ready; },
                     5000);
                 e.showPage(Editor::patternEditorPage);
                 auto& p = e.controls().patternTools;
                 p.auditionBarsBox.setSelectedId(8, juce::dontSendNotification);
                 p.auditionButton.onClick();
                 e.timerCallback();
             })});
    // Unlike the transfer scenes, this one chooses no ports before it presses the read button, so
    // the status line shows the reason and no transfer runs.
    views.push_back({"lane-refusal-transfer-status.png", editorWidth, editorHeight,
                     onLanes(EditorLanes::rytm,
                             [](Editor& e)
                             {
                                 openTransferTools(e);
                                 e.controls().patternTools.readRytmButton.onClick();
                                 e.timerCallback();
                             })});
    views.push_back({"lane-refusal-config-status.png", editorWidth, editorHeight,
                     onLanes(EditorLanes::rytm,
                             [setupSection](Editor& e)
                             {
                                 setupSection(e, 3);
                                 e.controls().configurations.presetNameEditor.setText("Club set", false);
                                 e.controls().configurations.saveConfigButton.onClick();
                             })});
    views.push_back({"lane-refusal-preparation.png", editorWidth, editorHeight,
                     onLanes(EditorLanes::rytm,
                             [](Editor& e)
                             {
                                 e.showPage(Editor::arrangerPage);
                                 e.controls().status.statusDetailsButton.onClick();
                                 e.controls().status.prepareButton.onClick();
                             })});
    views.push_back({"lane-refusal-live-hint.png", editorWidth, editorHeight,
                     onLanes(EditorLanes::rytm,
                             [](Editor& e)
                             {
                                 e.showPage(Editor::arrangerPage);
                                 e.controls().liveTools.liveClipToolsButton.onClick();
                                 e.controls().liveTools.readLiveCuesButton.onClick();
                             })});
    // Asks the pattern view to write directly. No device simulator belongs to these lanes, so the
    // picture is of the message and not of a transfer.
    views.push_back({"lane-refusal-bsp-status.png", editorWidth, editorHeight,
                     onLanes(EditorLanes::seq1,
                             [](Editor& e)
                             {
                                 e.showPage(Editor::patternEditorPage);
                                 e.bspPatternEditor().writePattern();
                             })});

    // The components are made inside the try, so a scene that cannot reach its state ends the run
    // here just as a picture that cannot be written does.
    try
    {
        for (const auto& view : views)
        {
            // Lives for one pass of the loop. Its destructor therefore runs before the next scene
            // is made, which lets scenes use the same lanes and MIDI backend in turn.
            auto component = view.make();
            // Width and height fall back separately, and only after make(), since a component that
            // sizes itself does so in its constructor.
            const auto width = view.width > 0 ? view.width : component->getWidth();
            const auto height = view.height > 0 ? view.height : component->getHeight();
            const auto file = folder.getChildFile(view.file);
            test::createComponentSnapshot(*component, width, height, file, view.scale);
            // The size printed is in component units; a scale other than 1 is added after it and
            // not multiplied in.
            std::cout << file.getFullPathName() << " (" << width << " x " << height;
            if (view.scale != 1.0f)
                std::cout << " at scale " << view.scale;
            std::cout << ")\n";
        }
    }
    catch (const std::exception& error)
    {
        std::cerr << "error: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
