#pragma once

// A real master with lanes, the overview over it at a real size (1116 pixels: a timeline of 800
// pixels, 100 per bar over the default view of bars 1 to 8), real lane editors as the window's
// cached editors, and an owner of doubles that records what the overview asks of the window.
// The user data folder and the Live bridge file are a scratch folder of the test.

#include "engine/Master.h"
#include "tests/support/EngineHooks.h"
#include "tests/support/MouseEvents.h"
#include "tests/support/PluginRig.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSeams.h"
#include "ui/lane/Editor.h"
#include "ui/master/Overview.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kestrova::tamberlin::test
{

class OverviewRig
{
public:
    static constexpr int width = 1116;
    static constexpr int left = 306;
    static constexpr double pixelsPerBar = 100.0;

    OverviewRig()
    {
        timeline.viewStartBar = 0.0;
        timeline.viewEndBar = 8.0;
    }

    ~OverviewRig()
    {
        overview.reset();
        editors.clear();
        rig.reset();
        folder.deleteRecursively();
    }

    Master& master() { return *rig->master; }
    Lane& lane(int k) { return master().lane(k); }

    // The overview, built once the lanes are set up, as tall as its rows.
    Overview& view()
    {
        if (overview == nullptr)
        {
            Overview::Owner hooks;
            hooks.selectLane = [this](int k)
            {
                ++selectRequests;
                if (!refuseSelection)
                    selected = k;
            };
            hooks.selectedLane = [this] { return selected; };
            hooks.cachedEditor = [this](int k) -> Editor*
            {
                const auto found = editors.find(k);
                return found != editors.end() ? found->second.get() : nullptr;
            };
            hooks.openLaneMenu = [this] { ++laneMenus; };
            hooks.syncCueProperties = [this] { ++cuePropertySyncs; };
            hooks.openLaneDetails = [this](int k) { detailsOpened = k; };
            hooks.repaintWindow = [this] { ++windowRepaints; };
            overview = std::make_unique<Overview>(master(), timeline, live, std::move(hooks));
            resize(width);
        }
        return *overview;
    }

    void resize(int newWidth)
    {
        int rows = 0;
        for (int k = 0; k < 8; ++k)
            rows += master().laneInUse(k) ? 1 : 0;
        view().setSize(newWidth, 30 + 148 * rows);
    }

    // The window's cached editor of a lane, hosted as the window hosts it.
    Editor& editor(int k)
    {
        auto& slot = editors[k];
        if (slot == nullptr)
        {
            slot = std::make_unique<Editor>(lane(k), seams.services);
            slot->setSize(Editor::defaultWidth, Editor::defaultHeight);
            slot->setInspectorLabel("Lane " + juce::String(k + 1));
        }
        return *slot;
    }
    ArrangerView& arranger(int k) { return editor(k).arranger(); }

    // A lane selected with its cached editor, as the window leaves it after a click on its title.
    ArrangerView& selectWithEditor(int k)
    {
        selected = k;
        return arranger(k);
    }

    void arrange(int k, const juce::String& text) { ASSERT_EQ(lane(k).commands().setArrangement(text), 0) << text; }
    // A Rytm slot whose pattern cycle is known, read from the device (fresh) or kept from before.
    void knowCycle(int k, int slot, double quarterNotes, bool fresh = true)
    {
        RytmPatternStore::LibraryInfo record;
        record.cycle = quarterNotes;
        record.fresh = fresh;
        EngineHooks::putLibraryRecord(lane(k), slot, record);
    }

    juce::Image paint()
    {
        auto& shown = view();
        juce::Image image(juce::Image::ARGB, shown.getWidth(), shown.getHeight(), true);
        juce::Graphics g(image);
        shown.paintEntireComponent(g, true);
        return image;
    }

    // Mouse events on the overview at a point, as the framework delivers them.
    static juce::ModifierKeys leftButton() { return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier); }
    static juce::ModifierKeys rightButton() { return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier); }

    void press(juce::Point<float> at, juce::ModifierKeys mods = leftButton())
    {
        pressedAt = at;
        view().mouseDown(mouseAt(view(), at, at, mods));
    }
    void drag(juce::Point<float> to) { view().mouseDrag(mouseAt(view(), to, pressedAt, leftButton())); }
    void release(juce::Point<float> at) { view().mouseUp(mouseAt(view(), at, pressedAt, {})); }
    void doubleClick(juce::Point<float> at) { view().mouseDoubleClick(mouseAt(view(), at, at, leftButton())); }
    void move(juce::Point<float> at) { view().mouseMove(mouseAt(view(), at, at, {})); }

    // Where the overview draws: the top of the r-th row, the x of a 1-based bar, and the y of
    // cue k's line.
    static int rowTop(int row) { return 30 + 148 * row; }
    static float barX(double bar) { return static_cast<float>(left + pixelsPerBar * (bar - 1.0)); }
    static int cueY(int row, int k) { return rowTop(row) + 53 + 26 * (k % 3); }

    juce::File folder = uniqueTemporaryFolder("overview-timeline");
    ScopedVariable config{"XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8()};
    ScopedVariable bridgeFile{"KESTROVA_LIVE_BRIDGE_CONFIG_FILE",
                              folder.getChildFile("live-bridge.json").getFullPathName().toRawUTF8()};
    std::unique_ptr<PluginRig> rig = std::make_unique<PluginRig>();
    TestServices seams;
    SharedTimeline timeline;
    LiveLinkState live;
    std::map<int, std::unique_ptr<Editor>> editors;

    // What the owner was asked.
    int selected = -1;
    bool refuseSelection = false;
    int selectRequests = 0;
    int laneMenus = 0;
    int cuePropertySyncs = 0;
    int detailsOpened = -1;
    int windowRepaints = 0;

private:
    std::unique_ptr<Overview> overview;
    juce::Point<float> pressedAt;
};

// Pixels of a painted overview.
inline bool lit(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getBrightness() > 0.55f;
}

// How many lit pixels follow from (x, y) rightwards, and downwards.
inline int litRight(const juce::Image& image, int x, int y)
{
    int n = 0;
    while (x + n < image.getWidth() && lit(image, x + n, y))
        ++n;
    return n;
}
inline int litDown(const juce::Image& image, int x, int y)
{
    int n = 0;
    while (y + n < image.getHeight() && lit(image, x, y + n))
        ++n;
    return n;
}

} // namespace kestrova::tamberlin::test
