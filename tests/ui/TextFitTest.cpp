// Every text that the windows draw fits its box, and every control lies in the part of its panel
// that the window shows, at the windows' default and minimum sizes: the master window with its
// lower editor closed and open on every lane kind, page, Setup section and fold-out, and every view
// on its own, each with the longest texts its status lines show.

#include "tests/support/TextFit.h"

#include "tests/support/ArrangerPreview.h"
#include "tests/support/BspEditorPictures.h"
#include "tests/support/CopyPreviewScenes.h"
#include "tests/support/LaneEditorScenes.h"
#include "tests/support/TestSeams.h"
#include "tests/ui/master/MasterWindowRig.h"
#include "ui/copy/PatternCopyDialog.h"
#include "ui/copy/PatternCopyView.h"
#include "ui/help/AboutDialog.h"
#include "ui/help/HelpView.h"
#include "ui/help/SupportReportDialog.h"
#include "ui/lane/Editor.h"
#include "ui/lane/EditorControls.h"
#include "ui/lane/ExternalSettingsChecklist.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/look/Drawing.h"
#include "ui/look/Fonts.h"
#include "ui/master/MasterEditor.h"
#include "ui/views/BspPatternEditor.h"
#include "ui/views/CuePropertiesStrip.h"
#include "ui/views/PatternEditorView.h"
#include "ui/views/TimelineNavigator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::tamberlin::test::text_fit_test
{
namespace
{
// The texts that their painters shorten with an ellipsis by design: cue and marker labels, the
// ruler's caption, the loop labels, the cursor text, the lane editor's inspector label and the
// checklist's place and title lines.
bool shortenedByDesign(const juce::String& painter, const juce::String& text)
{
    if (painter == "Overview" || painter == "Editor" || painter == "ArrangerView")
        return true; // cue and marker labels, the ruler's caption, loop labels, the inspector label
    if (painter == "MasterEditor")
        return text.startsWith("Cursor: bar ");
    if (painter == "Row")
        return true; // a checklist row's place
    return painter == "ExternalSettingsChecklist" && text == "Required outside Quillmarch";
}

// A strip narrower than the label it holds.
class Holder : public juce::Component
{
public:
    Holder()
    {
        setName("strip");
        label.setText("Loaded from the device", juce::dontSendNotification);
        label.setBounds(0, 0, 200, 24);
        addAndMakeVisible(label);
        setBounds(0, 0, 60, 30);
    }

private:
    juce::Label label;
};

// What comes into view as the user scrolls: the lists (the overview's lane rows, the checklist's
// items, the copy window's mapping rows, the help article's paragraphs, which read down as a list
// does), and the rows of a panel whose rows keep the heights its layout gives them on a page the
// lower editor cannot show whole: the Rytm step grid's twelve rows of 23 pixels under the page's
// tool rows, and the BeatStep Pro pattern editor at its least height (its drum rows or its roll's
// least pitch area and velocity lane) under the lane's open status details. The lower editor
// shows at most 480 pixels at the default size and 430 at the minimum, less than either needs.
bool scrollsIntoView(const juce::Component& panel)
{
    const auto name = panel.getName();
    const auto* viewport = dynamic_cast<const juce::Viewport*>(&panel);
    if (name == "Master timeline overview" || name == "Required external settings" ||
        name == "Help article scroll area" ||
        (viewport != nullptr && dynamic_cast<CopyMappingRows*>(viewport->getViewedComponent()) != nullptr))
        return true;
    const bool fixedRows = dynamic_cast<const PatternEditorView*>(&panel) != nullptr ||
                           dynamic_cast<const BspPatternEditor*>(&panel) != nullptr;
    const auto* page = panel.getParentComponent();
    const auto* shown = page != nullptr ? page->getParentComponent() : nullptr;
    return fixedRows && shown != nullptr && dynamic_cast<const juce::Viewport*>(shown->getParentComponent()) &&
           page->getHeight() > shown->getHeight();
}

const TextFitRules rules{shortenedByDesign, {}, scrollsIntoView};

// A component that paints one text through the drawing helpers.
class Painted : public juce::Component
{
public:
    Painted(juce::String shown, bool shorten) : text(std::move(shown)), ellipsis(shorten) {}
    void paint(juce::Graphics& g) override
    {
        g.setFont(ui::makeFont(12.0f));
        ui::drawText(g, text, getLocalBounds(), juce::Justification::centredLeft, ellipsis);
    }

private:
    juce::String text;
    bool ellipsis;
};

// A component that reports a text to the drawing helpers' recorder but lays down no glyph of it,
// as a typeface that draws nothing would leave it.
class Unseen : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        g.setFont(ui::makeFont(12.0f));
        ui::DrawnTextRecorder::note(g, "Loaded", getLocalBounds().toFloat(), juce::Justification::centredLeft, false);
    }
};

// A component that draws one text through the framework's own call, past the drawing helpers.
class DrawnDirectly : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        g.setFont(ui::makeFont(12.0f));
        g.drawText("Quillmarch", getLocalBounds(), juce::Justification::centredLeft, false);
    }
};

TEST(TextFit, FindsTextsThatTheirBoxesCutAndPassesThoseThatFit)
{
    BrandLookAndFeel look;
    const juce::String sentence = "Choose Read pattern to load this slot. Other slots remain cached or unknown.";
    // A status label in a box, at the framework's font or at 14 points, and wrapping (never
    // squeezed narrower) where asked.
    const auto label = [](juce::String text, int width, int height, bool fourteenPoints = false, bool wraps = false)
    {
        return [=]() -> std::unique_ptr<juce::Component>
        {
            auto shown = std::make_unique<juce::Label>("status", text);
            if (fourteenPoints)
                shown->setFont(ui::makeFont(14.0f));
            if (wraps)
                shown->setMinimumHorizontalScale(1.0f);
            shown->setBounds(0, 0, width, height);
            return shown;
        };
    };
    const auto painted = [&](bool ellipsis)
    {
        return [=]() -> std::unique_ptr<juce::Component>
        {
            auto shown = std::make_unique<Painted>(sentence, ellipsis);
            shown->setBounds(0, 0, 120, 20);
            return shown;
        };
    };
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component>()> make;
        const char* fault; // empty: fits
    } cases[] = {
        {"a one-line label wide enough", label("Loaded", 80, 24), ""},
        {"a one-line label too narrow", label(sentence, 200, 24), "too wide"},
        {"a two-line label the framework squashes onto one line",
         label("Choose Read pattern to load this slot.", 200, 34, true), "squashed onto one line"},
        {"a two-line label that wraps into its height", label(sentence, 300, 34, true, true), ""},
        {"a wrapping label with too little height", label(sentence, 150, 34, true, true), "wraps to"},
        {"a button too narrow for its text",
         []
         {
             auto button = std::make_unique<juce::TextButton>("Write pattern to the device");
             button->setBounds(0, 0, 90, 30);
             return button;
         },
         "too wide"},
        {"a painted text cut without an ellipsis", painted(false), "too wide"},
        {"a painted text that ends with an ellipsis by design", painted(true), ""},
        {"a label that fits but reaches past its parent", [] { return std::make_unique<Holder>(); },
         "cut by Component / strip"},
        {"a painted text that lays down no glyph",
         []
         {
             auto shown = std::make_unique<Unseen>();
             shown->setBounds(0, 0, 120, 20);
             return shown;
         },
         "drawn as no glyphs"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Component root;
        root.setLookAndFeel(&look);
        root.setSize(400, 200);
        auto shown = c.make();
        root.addAndMakeVisible(*shown);
        // Here every painter may shorten its text: only where it asks for an ellipsis.
        const auto misfits = textMisfits(root, {[](const juce::String&, const juce::String&) { return true; }, {}, {}});
        if (std::string(c.fault).empty())
            EXPECT_TRUE(misfits.empty()) << describe(misfits);
        else
        {
            ASSERT_EQ(misfits.size(), 1u) << describe(misfits);
            EXPECT_NE(misfits[0].fault.find(c.fault), std::string::npos) << describe(misfits);
        }
        root.removeAllChildren();
        root.setLookAndFeel(nullptr);
    }
}

// A window 400 x 300 whose viewport shows the top 100 pixels of a page 400 high, with a panel or a
// list on the page and a button where a case puts it.
class ScrolledPage : public juce::Component
{
public:
    enum class Holder
    {
        page,  // the page itself holds the button
        panel, // a panel on the page holds it
        list,  // a list box, one of whose rows holds it
    };

    ScrolledPage(Holder holder, juce::Rectangle<int> button)
    {
        setSize(400, 300);
        addAndMakeVisible(viewport);
        viewport.setBounds(0, 0, 220, 100);
        viewport.setViewedComponent(&page, false);
        page.setSize(200, 400);
        page.addAndMakeVisible(panel);
        panel.setName("panel");
        panel.setBounds(0, 20, 200, 300);
        if (holder == Holder::list)
        {
            panel.addAndMakeVisible(list);
            list.setBounds(0, 0, 200, 60);
            list.setModel(&rows);
            list.updateContent();
        }
        else
        {
            auto& owner = holder == Holder::page ? page : panel;
            owner.addAndMakeVisible(action);
            action.setBounds(button);
        }
    }
    ~ScrolledPage() override { viewport.setViewedComponent(nullptr, false); }

    juce::Component panel;

private:
    // Ten rows of 24 pixels, each a button: the list shows two and a half.
    struct Rows : juce::ListBoxModel
    {
        int getNumRows() override { return 10; }
        void paintListBoxItem(int, juce::Graphics&, int, int, bool) override {}
        juce::Component* refreshComponentForRow(int, bool, juce::Component* existing) override
        {
            return existing != nullptr ? existing : new juce::TextButton("Row");
        }
    } rows;
    juce::Viewport viewport;
    juce::Component page;
    juce::ListBox list;
    juce::TextButton action{"Act"};
};

TEST(TextFit, FindsControlsOutsideThePartOfTheirPanelThatShows)
{
    using Holder = ScrolledPage::Holder;
    const auto none = [](const juce::Component&) { return false; };
    const auto panelScrolls = [](const juce::Component& c) { return c.getName() == "panel"; };
    const struct
    {
        const char* name;
        Holder holder;
        juce::Rectangle<int> button;
        std::function<bool(const juce::Component&)> scrollsIntoView;
        const char* found; // the place of the control found out of view; empty: none
    } cases[] = {
        {"a panel's button in the part the viewport shows", Holder::panel, {10, 40, 80, 30}, none, ""},
        {"a panel's button under the viewport's edge", Holder::panel, {10, 200, 80, 30}, none, "panel / Act"},
        {"a panel's button across the viewport's edge", Holder::panel, {10, 60, 80, 30}, none, "panel / Act"},
        {"a button beyond its panel's own edge", Holder::panel, {150, 40, 80, 30}, none, "panel / Act"},
        {"the page's own button under the viewport's edge", Holder::page, {10, 200, 80, 30}, none, ""},
        {"the rows of a list under its edge", Holder::list, {}, none, ""},
        {"a panel whose rows the viewport scrolls into view", Holder::panel, {10, 200, 80, 30}, panelScrolls, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScrolledPage window(c.holder, c.button);
        const auto hidden = controlsOutOfView(window, {{}, {}, c.scrollsIntoView});
        if (std::string(c.found).empty())
            EXPECT_TRUE(hidden.empty()) << describe(hidden);
        else
        {
            ASSERT_EQ(hidden.size(), 1u) << describe(hidden);
            EXPECT_NE(hidden[0].place.find(c.found), std::string::npos) << describe(hidden);
        }
    }
}

// The check hears the glyphs that a paint lays down in the framework it is built with (JUCE 8
// draws them in runs, JUCE 7 one at a time): each glyph of the text, left to right on one baseline
// inside the box, at the paint's font.
TEST(TextFit, HearsTheGlyphsAPaintLaysDown)
{
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component>()> make;
        int glyphs;
    } cases[] = {
        {"the framework's drawText", [] { return std::make_unique<DrawnDirectly>(); }, 10},
        {"the drawing helpers", [] { return std::make_unique<Painted>("Pattern", false); }, 7},
        {"a report without a drawing", [] { return std::make_unique<Unseen>(); }, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto painter = c.make();
        painter->setBounds(0, 0, 200, 24);
        const auto glyphs = paintedGlyphs(*painter);
        ASSERT_EQ(static_cast<int>(glyphs.size()), c.glyphs);
        for (std::size_t i = 0; i < glyphs.size(); ++i)
        {
            EXPECT_FLOAT_EQ(glyphs[i].fontHeight, 12.0f);
            EXPECT_FLOAT_EQ(glyphs[i].origin.y, glyphs[0].origin.y);
            EXPECT_TRUE(painter->getLocalBounds().toFloat().contains(glyphs[i].origin)) << glyphs[i].origin.toString();
            if (i > 0)
                EXPECT_GT(glyphs[i].origin.x, glyphs[i - 1].origin.x) << i;
        }
    }
}

struct WindowSize
{
    const char* name;
    int width, height;
};

const WindowSize windowSizes[] = {{"default", MasterEditor::defaultWidth, MasterEditor::defaultHeight},
                                  {"minimum", MasterEditor::minimumWidth, MasterEditor::minimumHeight}};

// The master window over the lanes given, at a size, with the lower editor open on the lane and
// brought to a scene, refreshed.
class OpenWindow
{
public:
    OpenWindow(const std::function<void(Master&)>& lanes, const WindowSize& size, int lane,
               const std::function<void(Editor&)>& reach = {})
    {
        lanes(rig.master());
        auto& w = rig.open();
        w.setSize(size.width, size.height);
        w.selectLane(lane);
        if (!w.detailsVisible())
            w.toggleDetails();
        if (reach)
            reach(*w.currentEditor());
        w.timerCallback();
    }
    MasterEditor& window() { return rig.editor(); }
    Editor& editor() { return *rig.editor().currentEditor(); }

    // Shows a page of the lane's editor, with its status details open where asked, and refreshes.
    Editor& show(int page, bool statusDetails = false)
    {
        editor().showPage(page);
        if (statusDetails)
            editor().controls().status.statusDetailsButton.onClick();
        window().timerCallback();
        return editor();
    }

private:
    MasterWindowRig rig;
};

// The longest sentences that the window's status lines show: a Live bridge that is not set up in
// the master window, a finished pattern read in the BeatStep Pro editor.
void showLongestStatus(MasterEditor& window, bool bsp)
{
    window.statusLabel.setText("Live bridge unavailable. Enable QuillmarchBridge in Live Settings > Link, Tempo & "
                               "MIDI > Control Surface (Input/Output: None).",
                               juce::dontSendNotification);
    if (bsp)
        window.currentEditor()->bspPatternEditor().setStatus(
            "BSP Project 1, SEQ 2 pattern 16 read; other slots remain cached or unknown.");
}

// The texts of a view that do not fit and the controls that lie out of its view.
std::string report(const std::string& view, juce::Component& root, const TextFitRules& checks = rules)
{
    const auto misfits = textMisfits(root, checks);
    const auto hidden = controlsOutOfView(root, checks);
    return misfits.empty() && hidden.empty() ? std::string() : view + ":\n" + describe(misfits) + describe(hidden);
}

TEST(TextFit, EveryTextOfTheMasterWindowFits)
{
    std::string found;
    for (const auto& size : windowSizes)
    {
        {
            MasterWindowRig rig;
            auto& window = rig.open();
            window.setSize(size.width, size.height);
            window.timerCallback();
            found += report(std::string("master window without lanes at ") + size.name, window);
        }
        {
            MasterWindowRig rig;
            addEditorLaneKinds(rig.master());
            auto& window = rig.open();
            window.setSize(size.width, size.height);
            window.timerCallback();
            found += report(std::string("master window, lower editor closed, at ") + size.name, window);
        }
        using Kinds = EditorLaneKinds;
        const std::pair<const char*, int> lanes[] = {{"Rytm", Kinds::rytm},      {"SEQ 1", Kinds::seq1},
                                                     {"SEQ 2", Kinds::seq2},     {"DRUM", Kinds::drum},
                                                     {"SQ-1", Kinds::squareOne}, {"definition", Kinds::definition}};
        for (const auto& [laneName, lane] : lanes)
            for (const auto& scene : laneEditorScenes(lane))
            {
                OpenWindow open(addEditorLaneKinds, size, lane, scene.reach);
                showLongestStatus(open.window(), Kinds::beatStepPro(lane));
                found += report(std::string("master window at ") + size.name + ", " + laneName + " lane, " + scene.name,
                                open.window());
            }
    }
    EXPECT_EQ(found, "");
}

// A view in the look of the window that hosts it, filling it.
class Framed : public juce::Component
{
public:
    Framed(std::unique_ptr<juce::Component> shown, int width, int height) : view(std::move(shown))
    {
        setLookAndFeel(&look);
        addAndMakeVisible(*view);
        setSize(width, height);
    }
    ~Framed() override { setLookAndFeel(nullptr); }
    void resized() override { view->setBounds(getLocalBounds()); }

    BrandLookAndFeel look;

private:
    std::unique_ptr<juce::Component> view;
};

// A window of its own that a parent the size of the master window holds, shown.
template <typename Dialog> class Hosted : public juce::Component
{
public:
    template <typename... Args> explicit Hosted(Args&&... args)
    {
        setLookAndFeel(&look);
        setSize(MasterEditor::defaultWidth, MasterEditor::defaultHeight);
        dialog = std::make_unique<Dialog>(*this, std::forward<Args>(args)...);
        dialog->setVisible(true);
    }
    ~Hosted() override
    {
        dialog.reset();
        setLookAndFeel(nullptr);
    }

private:
    BrandLookAndFeel look;
    std::unique_ptr<Dialog> dialog;
};

// The help view on one topic of one lane, in the look of the window that hosts it.
class HelpHost : public juce::Component
{
public:
    HelpHost(int profileIndex, const char* topic, const char* context)
    {
        setLookAndFeel(&look);
        addAndMakeVisible(view);
        setSize(960, 620);
        view.configure(profileIndex, topic, context);
    }
    ~HelpHost() override { setLookAndFeel(nullptr); }
    void resized() override { view.setBounds(getLocalBounds()); }

private:
    BrandLookAndFeel look;
    TestClipboard clipboard;
    HelpView view{clipboard};
};

std::unique_ptr<juce::Component> helpOn(int profileIndex, const char* topic, const char* context)
{
    return std::make_unique<HelpHost>(profileIndex, topic, context);
}

std::unique_ptr<juce::Component> checklistOf(const ChecklistFacts& lane)
{
    auto checklist = std::make_unique<ExternalSettingsChecklist>();
    const auto list = externalChecklist(lane);
    checklist->setItems(list.key, list.items);
    return std::make_unique<Framed>(std::move(checklist), 624, 584);
}

std::unique_ptr<PatternCopyView> rytmToBeatStepPro()
{
    auto pattern = rytmGroove("Verse A");
    auto calls = std::make_shared<CopyCalls>();
    auto view = std::make_unique<PatternCopyView>(pattern, bspDestinationTracks(),
                                                  "Lane 2 / Arturia BeatStep Pro DRUM / Project 1", "Cue at bar 9.00",
                                                  16, 4, bspPreview(pattern, calls));
    view->useHardwareFlow([] { return juce::String("Writing DRUM pattern 5 to Project 1..."); }, [] {});
    return view;
}

TEST(TextFit, EveryTextOfTheViewsOnTheirOwnFits)
{
    TestUrlOpener opener;
    TestClipboard clipboard;
    using Bsp = BspEditorPicture::Scene;
    using Arranger = ArrangerPreview::Scene;
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component>()> make;
    } views[] = {
        {"arranger, empty", [] { return std::make_unique<ArrangerPreview>(Arranger::empty); }},
        {"arranger, cues", [] { return std::make_unique<ArrangerPreview>(Arranger::cues); }},
        {"arranger, selected cue", [] { return std::make_unique<ArrangerPreview>(Arranger::selected); }},
        {"BeatStep Pro editor, drum grid", [] { return std::make_unique<BspEditorPicture>(Bsp::drumBeat); }},
        {"BeatStep Pro editor, piano roll", [] { return std::make_unique<BspEditorPicture>(Bsp::boxSelection); }},
        {"BeatStep Pro editor, paste refused", [] { return std::make_unique<BspEditorPicture>(Bsp::refusal); }},
        {"navigator",
         []
         {
             auto navigator = std::make_unique<TimelineNavigator>();
             navigator->setRange(64.0, 12.0, 16.0);
             return std::make_unique<Framed>(std::move(navigator), 600, 28);
         }},
        {"Rytm step grid",
         []
         {
             auto grid = std::make_unique<PatternEditorView>();
             grid->readDraft = [](int) { return juce::String::repeatedString("1", PatternEditorView::draftLength); };
             grid->selectSlot(18);
             grid->selectStep(10 * 16 + 4);
             return std::make_unique<Framed>(std::move(grid), PatternEditorView::defaultWidth,
                                             PatternEditorView::defaultHeight);
         }},
        {"cue properties strip",
         []
         {
             auto strip = std::make_unique<CuePropertiesStrip>();
             strip->update(ArrangementCue{18.0, 17}, 0, 4.0, "Chorus fill", 0);
             return std::make_unique<Framed>(std::move(strip), MasterEditor::minimumWidth - 28, 36);
         }},
        {"help, Rytm audition", [] { return helpOn(0, "audition", "Lane 1 - Elektron Analog Rytm - Pattern Editor"); }},
        {"help, TR-808 routing",
         [] { return helpOn(5, "routing", "Lane 1 - Roland Cloud TR-808 - Setup, Connections"); }},
        {"help, BeatStep Pro link", [] { return helpOn(9, "link", "Lane 2 - Arturia BeatStep Pro SEQ 1 - Setup"); }},
        {"About window",
         [&] {
             return std::make_unique<Hosted<AboutDialog>>(opener, UpdateCheckSettings{juce::URL(), 6000});
         }},
        {"support report window",
         [&]
         {
             return std::make_unique<Hosted<SupportReportDialog>>(
                 juce::String(R"({"plugin": "Quillmarch", "lanes": [{"lane": 1, "profile": "rytm"}]})"), clipboard,
                 opener);
         }},
        {"copy window, Rytm to BeatStep Pro",
         [] { return std::make_unique<Hosted<PatternCopyDialog>>(rytmToBeatStepPro()); }},
        {"copy window, BeatStep Pro to Rytm",
         [] { return std::make_unique<Hosted<PatternCopyDialog>>(bspDrumToRytmView(std::make_shared<CopyCalls>())); }},
        {"copy window, refusal",
         []
         {
             return std::make_unique<Hosted<PatternCopyDialog>>(
                 std::make_unique<PatternCopyView>("Stop Live before copying a pattern."));
         }},
        {"checklist, Rytm on Direct MIDI",
         []
         {
             ChecklistFacts lane;
             lane.directRouting = true;
             lane.delayedStart = true;
             lane.channel = 10;
             lane.setupLines = {"Set the Rytm's pattern change to Direct Jump"};
             return checklistOf(lane);
         }},
        {"checklist, TR-808 on lane 2",
         []
         {
             ChecklistFacts lane;
             lane.profileIndex = 5;
             lane.secondaryLane = true;
             lane.lanePortName = "Quillmarch AB12CD34 Lane 2";
             return checklistOf(lane);
         }},
        {"checklist, BeatStep Pro",
         []
         {
             ChecklistFacts lane;
             lane.profileIndex = 9;
             lane.inClockGroup = true;
             lane.ownsClockGroup = true;
             return checklistOf(lane);
         }},
    };
    // A view on its own shows its hints in the master window that hosts it.
    auto hosted = rules;
    hosted.hintArea = {0, 0, MasterEditor::defaultWidth, MasterEditor::defaultHeight};
    std::string found;
    for (const auto& view : views)
    {
        auto shown = view.make();
        found += report(view.name, *shown, hosted);
    }
    EXPECT_EQ(found, "");
}

void addBeatStepProGroup(Master& master)
{
    master.addLane(9);
}

// Where a component's area lies in the window, and how much of it the window shows: what lies
// outside any component that holds it is cut.
juce::Rectangle<int> shownPart(const juce::Component& c, juce::Rectangle<int> area, const juce::Component& window)
{
    for (auto* p = &c; p != &window && p != nullptr; p = p->getParentComponent())
    {
        area = area.getIntersection(p->getLocalBounds());
        area = area.translated(p->getX(), p->getY());
    }
    return area;
}

// Runs a check on the BeatStep Pro lane's Pattern Editor page in the master window at each
// window size, with and without the lane's status details open.
void onEveryBspPatternEditorPage(const std::function<void(OpenWindow&)>& check)
{
    for (const auto& size : windowSizes)
        for (const bool details : {false, true})
        {
            SCOPED_TRACE(std::string(size.name) + (details ? ", status details open" : ""));
            OpenWindow open(addBeatStepProGroup, size, 0);
            open.show(Editor::patternEditorPage, details);
            check(open);
        }
}

TEST(TextFit, TheHintBoxHoldsEveryLineItDraws)
{
    // The tip box is sized from the tip laid out to 300 pixels and painted with the tip laid out
    // again to the box's width less its margins; a box narrower than the first layout wraps the
    // last word onto a line the box has no room for.
    BrandLookAndFeel look;
    const juce::String tips[] = {
        "Single-click selects a step. Double-click adds or removes a note. Save the Live Set to keep edits.",
        "Double-click adds/removes a note. Box-select or Shift-click notes; drag to move the group. Cmd+C/V "
        "copies/pastes. Moving onto a note replaces it. Scroll for pitch; Cmd+scroll zooms vertically. Drag the "
        "velocity divider to resize; drag bars to edit velocity (Shift for fine adjustment). Edits stay local until "
        "Write BSP.",
        "Read only the selected saved Project 1 pattern. Other slots remain cached or unknown.",
        "Pattern length in steps. For DRUM, changing Length sets all 16 tracks to this length.",
    };
    for (const auto width : {1120, 1040, 400, 120})
        for (const auto& tip : tips)
        {
            SCOPED_TRACE(tip + " in a window " + juce::String(width) + " wide");
            const auto box = look.getTooltipBounds(tip, {40, 40}, {0, 0, width, 850});
            const auto drawn = look.hintLayout(tip, static_cast<float>(box.getWidth() - 20));
            EXPECT_LE(drawn.getHeight(), static_cast<float>(box.getHeight() - 16) + 0.5f)
                << drawn.getNumLines() << " lines in a box " << box.getHeight() << " high";
        }
}

TEST(TextFit, TheBeatStepProSelectionLineShowsItsLongestSentenceWhole)
{
    for (const auto& size : windowSizes)
    {
        SCOPED_TRACE(size.name);
        OpenWindow open(addBeatStepProGroup, size, 0);
        auto& label = open.show(Editor::patternEditorPage).bspPatternEditor().selectionLabel;
        ASSERT_EQ(label.getText(), "Choose Read pattern to load this slot. Other slots remain cached or unknown.");
        ASSERT_TRUE(label.isShowing() || label.isVisible());
        const auto misfits = textMisfits(label, rules);
        EXPECT_TRUE(misfits.empty()) << describe(misfits);
    }
}

TEST(TextFit, TheEmptyTimelineHintShowsAboveTheNavigatorWithTheLowerEditorOpen)
{
    // The smallest overview part: a BeatStep Pro lane on its Pattern Editor page, with and
    // without its status details.
    onEveryBspPatternEditorPage(
        [](OpenWindow& open)
        {
            auto& window = open.window();
            auto& hint = window.laneOverview().row(0).guidanceLabel;
            ASSERT_TRUE(hint.isVisible());
            ASSERT_TRUE(hint.getText().endsWith("Import matching MCC lengths in Setup."));

            const auto font = hint.getFont();
            const auto area = hint.getLookAndFeel().getLabelBorderSize(hint).subtractedFrom(hint.getLocalBounds());
            const auto wrapped = wrapText(hint.getText(), font, static_cast<float>(area.getWidth()));
            const auto ink = area.withSizeKeepingCentre(
                area.getWidth(), static_cast<int>(std::ceil(static_cast<float>(wrapped.lines) * font.getHeight())));
            const auto inWindow = window.getLocalArea(&hint, ink);
            EXPECT_EQ(shownPart(hint, ink, window), inWindow) << "the overview cuts the hint";
            EXPECT_LE(inWindow.getBottom(), window.navigator.getY()) << "the navigator lies over the hint";
        });
}

TEST(TextFit, ThePianoRollKeepsAUsableVelocityAreaInTheLowerEditor)
{
    onEveryBspPatternEditorPage(
        [](OpenWindow& open)
        {
            auto& roll = open.editor().bspPatternEditor().pianoRoll;
            ASSERT_TRUE(roll.isVisible());
            // The velocity lane is the roll's foot, at least 30 pixels high; the window must show it.
            const juce::Rectangle<int> lane(0, roll.getHeight() - 30, roll.getWidth(), 30);
            const auto shown = shownPart(roll, lane, open.window());
            EXPECT_EQ(shown.getHeight(), 30)
                << "the lower editor shows " << shown.getHeight() << " pixels of the velocity lane";
        });
}

TEST(TextFit, APageTallerThanTheLowerEditorIsAsWideAsTheViewportShowsAtOnce)
{
    for (const auto& size : windowSizes)
    {
        SCOPED_TRACE(size.name);
        OpenWindow open([](Master& master) { master.addLane(0); }, size, 0);
        open.show(Editor::arrangerPage);
        auto& viewport = open.window().detailViewport;
        ASSERT_FALSE(viewport.canScrollVertically()) << "the arranger page fits without a scroll bar";

        open.editor().controls().navigation.setupSectionBox.setSelectedId(Editor::connectionsSection,
                                                                          juce::dontSendNotification);
        open.show(Editor::setupPage);
        ASSERT_TRUE(viewport.canScrollVertically()) << "Setup > Connections needs the scroll bar";
        EXPECT_EQ(open.editor().getWidth(), viewport.getMaximumVisibleWidth());
    }
}

} // namespace
} // namespace kestrova::tamberlin::test::text_fit_test
