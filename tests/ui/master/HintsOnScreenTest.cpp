// The hover hints of the master window, of the lane editor it hosts and of its copy window, as
// the user meets them: the pointer, moved by the X server, rests on each part of every control
// that has a tip (a slider's text box and its buttons each), the hint appears with that control's
// text, and the X server shows it. One window per suite; the cases walk it control by control.

#include "tests/support/MasterWindowCopyRun.h"
#include "tests/support/RealInput.h"
#include "tests/support/ScreenTruth.h"
#include "tests/ui/master/MasterWindowRig.h"
#include "ui/lane/EditorControls.h"
#include "ui/master/HoverHints.h"
#include "ui/master/LaneMenu.h"
#include "ui/master/Overview.h"
#include "ui/views/BspPatternEditor.h"
#include "ui/views/PatternEditorView.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::hints_on_screen_test
{
namespace
{
// Where on a control the pointer rests.
enum class Part
{
    whole,   // its middle
    track,   // a linear slider's track, between its left end and its text box
    textBox, // a slider's text box
    minus,   // a slider's decrement button
    plus     // a slider's increment button
};

// One control with a tip, where the pointer rests on it, and the tip it gives; nothing as the tip
// stands for the control's own tooltip as the window's state has written it.
struct HintCase
{
    const char* name;
    juce::Component* control;
    Part part = Part::whole;
    std::optional<juce::String> tip = std::nullopt;
};

// The component a part names and the point of it, in its own coordinates, where the pointer rests.
struct Spot
{
    juce::Component* component = nullptr;
    juce::Point<int> point;
};

Spot spotOf(juce::Component& control, Part part)
{
    if (part == Part::whole)
        return {&control, control.getLocalBounds().getCentre()};
    for (auto* child : control.getChildren())
    {
        if (!child->isVisible())
            continue;
        if (dynamic_cast<juce::Label*>(child) != nullptr)
        {
            if (part == Part::textBox)
                return {child, child->getLocalBounds().getCentre()};
            if (part == Part::track)
                return {&control, {child->getX() / 2, control.getHeight() / 2}};
        }
        if (auto* button = dynamic_cast<juce::Button*>(child))
            if ((part == Part::minus || part == Part::plus) &&
                button->getButtonText() == (part == Part::minus ? "-" : "+"))
                return {child, child->getLocalBounds().getCentre()};
    }
    return {};
}

const char* partName(Part part)
{
    switch (part)
    {
    case Part::whole:
        return "";
    case Part::track:
        return " (track)";
    case Part::textBox:
        return " (text box)";
    case Part::minus:
        return " (-)";
    case Part::plus:
        return " (+)";
    }
    return "";
}

// A master window on the desktop, the pointer and the screen of the X server.
class HintsOnScreen : public testing::Test
{
protected:
    virtual MasterEditor& window() = 0;

    Editor& editor()
    {
        auto* shown = window().currentEditor();
        if (shown == nullptr)
            throw std::runtime_error("No lane editor is shown.");
        return *shown;
    }
    EditorControls& controls() { return editor().controls(); }

    // The window's 10 Hz refresh and the shown lane editor's 12 Hz one, as their timers run them;
    // the timers themselves are stopped, so that nothing changes while a hint is read.
    void tick()
    {
        window().editorCache().forEach([](int, Editor& lane) { lane.stopTimer(); });
        window().timerCallback();
        if (auto* shown = window().currentEditor())
            shown->timerCallback();
    }

    // A click on a control as the user makes it, then the refreshes.
    void clickOn(juce::Component& control)
    {
        if (!control.isShowing())
            throw std::runtime_error("The control to click is not showing: " + control.getTitle().toStdString());
        bringIntoView(control);
        real.click(control);
        tick();
    }

    // Scrolls the lower editor's viewport, as the user's wheel does, until the control lies in its
    // visible part.
    void bringIntoView(juce::Component& control)
    {
        auto& viewport = window().detailViewport;
        if (!viewport.isParentOf(&control))
            return;
        const auto area = viewport.getViewedComponent()->getLocalArea(&control, control.getLocalBounds());
        const auto view = viewport.getViewArea();
        if (view.contains(area))
            return;
        const int y = area.getBottom() > view.getBottom() ? area.getBottom() - view.getHeight() + 8 : area.getY() - 8;
        viewport.setViewPosition(view.getX(), juce::jmax(0, y));
        pumpFor(40);
    }

    const ui::HoverHints::Window* hintWindow()
    {
        for (auto* child : window().getChildren())
            if (auto* hint = dynamic_cast<ui::HoverHints::Window*>(child))
                return hint;
        return nullptr;
    }

    // The hint of a tip as the window's look paints it at a size, over nothing.
    juce::Image hintPicture(const juce::String& tip, int width, int height)
    {
        juce::Image picture(juce::Image::ARGB, width, height, true);
        juce::Graphics g(picture);
        window().lookAndFeel.drawTooltip(g, tip, width, height);
        return picture;
    }

    // Rests the pointer on the case's part of its control and waits for the hint: it must show
    // the case's tip, painted by the window's look, and the X server must show the window's paint
    // of it. An empty text when it did; else what went wrong.
    std::string restOn(const HintCase& hint)
    {
        auto& control = *hint.control;
        if (!control.isShowing())
            return "the control is not showing";
        bringIntoView(control);
        const auto spot = spotOf(control, hint.part);
        if (spot.component == nullptr)
            return "the control has no such part";
        auto& part = *spot.component;
        const auto tip = hint.tip.value_or(dynamic_cast<juce::SettableTooltipClient*>(&control) != nullptr
                                               ? dynamic_cast<juce::SettableTooltipClient&>(control).getTooltip()
                                               : juce::String());
        if (tip.isEmpty())
            return "the control has no tooltip";
        const auto screenPoint = RealInput::screenPoint(part, spot.point);
        if (!real.showsAt(part, screenPoint))
            return "the X server does not show the control's window there";
        // The hint of the case before, its text perhaps this one's, goes when the pointer leaves.
        const auto* before = hintWindow();
        const bool shownBefore = before != nullptr && before->isVisible();
        real.moveTo(screenPoint);
        if (shownBefore && !pumpUntil([&] { return !hintWindow()->isVisible(); }, 2000))
            return "the hint of the control before stays";

        const ui::HoverHints::Window* shown = nullptr;
        if (!pumpUntil(
                [&]
                {
                    shown = hintWindow();
                    return shown != nullptr && shown->isVisible() && !shown->getBounds().isEmpty();
                },
                2500))
            return "no hint appeared";
        // The hint the window shows is the control's tip as the look paints it.
        const auto bounds = shown->getBounds();
        const auto painted =
            const_cast<ui::HoverHints::Window*>(shown)->createComponentSnapshot(shown->getLocalBounds(), true, 1.0f);
        if (!differenceOf(painted, hintPicture(tip, bounds.getWidth(), bounds.getHeight())).empty())
            return "the hint shows another text";
        // The server shows the hint where the window paints it.
        std::string onScreen = "the X server does not show the hint";
        pumpUntil(
            [&]
            {
                const auto screenArea =
                    (window().localAreaToGlobal(bounds).toFloat() * juce::Desktop::getInstance().getGlobalScaleFactor())
                        .getSmallestIntegerContainer();
                const auto screen = real.capture(screenArea);
                const auto paint = window().createComponentSnapshot(bounds, true, 1.0f);
                if (differenceOf(screen, paint, 1.0f, 8).empty())
                    onScreen.clear();
                return onScreen.empty();
            },
            3000);
        return onScreen;
    }

    void restOnEach(const std::vector<HintCase>& cases)
    {
        for (const auto& hint : cases)
        {
            const auto name = std::string(hint.name) + partName(hint.part);
            SCOPED_TRACE(name);
            EXPECT_EQ(restOn(hint), "") << name;
        }
    }

    ScreenTruth truth;
    RealInput real;
};

// The master window at its default size with its lanes, the lower editor open.
class MasterWindowHints : public HintsOnScreen
{
protected:
    void openWindow()
    {
        auto& window = rig.open();
        if (!window.detailsVisible())
            window.toggleDetails();
        tick();
        window.setTopLeftPosition(24, 16);
        ASSERT_TRUE(real.show(window, 10000)) << "the window's focus";
        ASSERT_EQ(truth.staleAreas(window), "") << "the window as it opened";
    }

    void TearDown() override
    {
        if (rig.window != nullptr && rig.window->isOnDesktop())
            rig.window->removeFromDesktop();
        rig.close();
    }

    MasterEditor& window() override { return rig.editor(); }

    MasterWindowRig rig;
};

class MasterWindowHintsDesktop : public MasterWindowHints
{
};

class LaneEditorHintsDesktop : public MasterWindowHints
{
};

// The copy window of a Rytm cue copied to a BeatStep Pro's DRUM row, modal inside the master
// window.
class CopyWindowHintsDesktop : public HintsOnScreen
{
protected:
    MasterEditor& window() override { return run.editor(); }

    ScopedInProcessMidi ports;
    MasterWindowCopyRun run{ports.midi()};
};

// A slider's parts, each with the slider's tip: a linear slider's track and text box, or the text
// box and the two buttons of one with buttons.
void addSlider(std::vector<HintCase>& cases, const char* name, juce::Slider& slider,
               std::optional<juce::String> tip = std::nullopt)
{
    const auto parts = slider.getSliderStyle() == juce::Slider::IncDecButtons
                           ? std::vector<Part>{Part::textBox, Part::minus, Part::plus}
                           : std::vector<Part>{Part::track, Part::textBox};
    for (const auto part : parts)
        cases.push_back({name, &slider, part, tip});
}
} // namespace

TEST_F(MasterWindowHintsDesktop, EveryControlWithATipShowsItUnderTheRestingPointer)
{
    ASSERT_EQ(rig.master().addLane(0), 0);
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    auto& w = window();
    auto& row = w.laneOverview().row(0);
    const juce::String offline = "Enable the updated Live bridge; see Help > Play and Stop Ableton.";
    std::vector<HintCase> cases{
        {"Options...", &w.optionsButton, Part::whole, juce::String("Lane and application actions")},
        {"song position", &w.songPositionLabel, Part::whole,
         juce::String("Song position: bar.quarter-note.sixteenth-note. While stopped, shows the timeline insertion "
                      "position.")},
        {"Play Ableton", &w.playButton, Part::whole, offline},
        {"Stop Ableton", &w.stopButton, Part::whole, offline},
        {"the shared timeline's scroll and zoom", &w.navigator, Part::whole,
         juce::String("Drag the middle to scroll. Drag either end handle to zoom; the opposite end stays fixed.")},
        {"the lower editor's toggle", &w.detailToggle, Part::whole, juce::String("Show or hide the lower editor.")},
        {"lane title", &row.titleButton, Part::whole,
         juce::String("Click to select. Right-click for lane settings and actions.")},
        {"lane activator", &row.activatorButton, Part::whole,
         juce::String("Lane activator: enable or disable cue playback. Hardware may keep playing its current "
                      "pattern; this does not mute its audio. BSP rows share transport.")},
        // The modifier's name is the platform's.
        {"lane solo", &row.soloButton},
        {"lane menu", &row.menuButton, Part::whole,
         juce::String("Lane details, Setup and lane actions (also right-click the lane title).")},
        {"lane pattern", &row.patternBox, Part::whole,
         juce::String("Select a cue, then choose its pattern or variation. With no cue selected, this sets the "
                      "pattern for the next added cue. No immediate MIDI send.")},
        {"lane Live track", &row.liveTrackBox, Part::whole,
         juce::String("Assign an existing Live track to this lane. This does not change Live MIDI routing. The "
                      "status checks Live's reported input and monitoring; it does not test audio.")},
        // A status line that lets clicks through to the row beneath it.
        {"lane track status", &row.trackStatusLabel, Part::whole,
         juce::String("Open this lane's Setup for connection details.")},
    };
    addSlider(cases, "cue lead", row.cueLeadSlider,
              juce::String("Send Rytm pattern changes this many quarter notes before their cue position. 1 qn = one "
                           "quarter note, regardless of the time signature. This is not audio latency compensation."));
    restOnEach(cases);
}

// The lane editor's controls are read with the tips its state gives them: their texts are the
// concern of the editor's own tests, the path from the resting pointer to the screen this one's.
TEST_F(LaneEditorHintsDesktop, EveryControlWithATipShowsItUnderTheRestingPointer)
{
    ASSERT_EQ(rig.master().addLane(0), 0);
    ASSERT_EQ(rig.master().addLane(9), 1) << "the BeatStep Pro's three rows";
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(window().selectedLane(), 0) << "the Rytm lane's editor";
    ASSERT_EQ(editor().currentPage(), Editor::patternEditorPage);
    auto& c = controls();
    auto& steps = editor().rytmPatternEditor().stepButtons;

    SCOPED_TRACE("the Rytm lane");
    restOnEach({{"Help", &c.pages.helpButton},
                {"close", &c.pages.closeButton},
                {"compact status", &c.status.compactStatusLabel},
                {"Prepare playback", &c.status.prepareButton},
                {"step 1", &steps[0]},
                {"step 16", &steps[15]},
                {"Audition", &c.patternTools.auditionButton},
                {"audition settings", &c.patternTools.auditionLabel}});

    clickOn(c.patternTools.transferToolsButton);
    restOnEach({{"Rytm to Editor", &c.patternTools.readRytmButton},
                {"Editor to Rytm", &c.patternTools.writeRytmButton},
                {"Live clip to Editor", &c.liveTools.readLiveClipButton},
                {"Editor to Live clip", &c.liveTools.writeLiveClipButton},
                {"New Live clip", &c.liveTools.newLiveClipButton}});

    // The lane menu's "Live cue tools...": the Arranger page with the Live clip tools open.
    clickOn(window().laneOverview().row(0).menuButton);
    rig.seams.menus.choose(LaneMenu::liveCueToolsItem);
    tick();
    ASSERT_EQ(editor().currentPage(), Editor::arrangerPage);
    restOnEach({{"Pattern library...", &c.liveTools.destinationButton},
                {"Connect Live", &c.liveTools.connectLiveButton},
                {"Live cues to Arranger", &c.liveTools.readLiveCuesButton},
                {"Copy cues to Live", &c.liveTools.exportLiveCuesButton}});

    clickOn(c.pages.setupButton);
    clickOn(c.navigation.sectionButtons[0]);
    std::vector<HintCase> playback{{"start mode", &c.playback.startModeBox}};
    addSlider(playback, "MIDI channel", c.playback.channelSlider);
    addSlider(playback, "lead", c.playback.leadSlider);
    restOnEach(playback);

    clickOn(c.navigation.sectionButtons[1]);
    restOnEach({{"routing", &c.connections.routingBox},
                {"instrument", &c.connections.instrumentBox},
                {"Rytm input", &c.connections.rytmInputBox},
                {"Rytm output", &c.connections.rytmOutputBox},
                {"Rytm device", &c.connections.rytmDeviceBox},
                {"Rytm ports' Refresh", &c.connections.refreshRytmPortsButton},
                {"Read library", &c.connections.readLibraryButton},
                {"Refresh pattern", &c.connections.refreshPatternButton}});

    clickOn(c.navigation.sectionButtons[2]);
    restOnEach({{"preset", &c.configurations.presetBox},
                {"configuration status", &c.configurations.configStatusLabel},
                {"setup notes", &c.configurations.setupNotesEditor},
                {"Save as new...", &c.configurations.saveConfigButton}});

    clickOn(c.navigation.sectionButtons[3]);
    restOnEach({{"Create REST", &c.rest.createRestButton}, {"Check REST", &c.rest.checkRestButton}});

    clickOn(c.navigation.sectionButtons[5]);
    restOnEach({{"Send now", &c.playback.sendNowButton}});

    // The DRUM row, chosen on the overview, which the lower editor covers until it is hidden.
    clickOn(window().detailToggle);
    clickOn(window().laneOverview().row(3).titleButton);
    if (!window().detailsVisible())
        clickOn(window().detailToggle);
    ASSERT_EQ(window().selectedLane(), 3) << "the DRUM row's editor";
    auto& d = controls();
    auto& bsp = editor().bspPatternEditor();
    SCOPED_TRACE("the DRUM row");
    clickOn(d.pages.setupButton);
    clickOn(d.navigation.sectionButtons[0]);
    restOnEach({{"pattern link", &d.playback.patternLinkBox}});
    clickOn(d.navigation.sectionButtons[1]);
    restOnEach(
        {{"Import BSP project lengths", &d.connections.importBspLengthsButton}, {"output", &d.connections.outputBox}});

    clickOn(d.pages.patternEditorButton);
    std::vector<HintCase> pattern{{"drum grid", &bsp.drumGrid},
                                  {"MCC project menu", &bsp.menuButton},
                                  {"Read pattern", &bsp.readButton},
                                  {"Write BSP", &bsp.writeButton},
                                  {"status", &bsp.statusLabel}};
    addSlider(pattern, "length", bsp.lengthSlider);
    restOnEach(pattern);
}

TEST_F(CopyWindowHintsDesktop, TheCopyButtonShowsItsTip)
{
    auto& view = run.openCopyWindow();
    const auto* modal = juce::Component::getCurrentlyModalComponent();
    ASSERT_TRUE(modal != nullptr && modal->isParentOf(&view.copyButton)) << "the copy window is modal";
    restOnEach({{"Copy to BSP", &view.copyButton, Part::whole,
                 juce::String("Replace the selected saved Project 1 drum slot with automatic backup and verification. "
                              "Add its cue only after success.")}});
}

} // namespace kestrova::tamberlin::test::hints_on_screen_test
