#pragma once

// The pattern-copy flows as the master window shows them, for the screenshots: a Rytm lane's cue
// menu open on its "Copy pattern to" submenu (and that submenu's Live tracks), and the copy
// window the flows open for a lane-to-lane copy, once with a report full of warnings and once
// refusing a cue the destination cannot take. A master of its own: a Rytm lane, a BeatStep Pro
// group and a second Rytm lane.

#include "engine/Master.h"
#include "engine/lane/LaneCommands.h"
#include "tests/support/EngineHooks.h"
#include "tests/transfer/RytmFixtures.h"
#include "ui/copy/PatternCopyFlows.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/seams/Services.h"
#include "ui/views/ArrangerView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestrova::tamberlin::test
{

class CopyFlowPicture : public juce::Component
{
public:
    enum class Scene
    {
        menuOpen,
        warningReport,
        cueConflict
    };
    static constexpr int menuWidth = ArrangerView::defaultWidth + 260;
    static constexpr int menuHeight = 480;

    CopyFlowPicture(ui::Services& services, Scene scene) : arranger(services)
    {
        setLookAndFeel(&look);
        master.addLane(0);
        master.addLane(9);
        master.addLane(0);
        auto& source = master.lane(0);
        source.commands().setArrangement("0 A01\n16 A02\n32 B05\n");
        source.rytmStore().setPatternNames(R"({"A01": "Intro", "A02": "Verse groove", "B05": "Chorus"})");
        // A slot's trigs live in its draft; the dump keeps the rest of the pattern.
        EngineHooks::putNativeRecord(source, 1, {{}, groove().encode(-1)});
        source.rytmStore().setPatternDraft(1, juce::String(groove().draft()));
        auto& destination = master.lane(4);
        EngineHooks::putNativeRecord(destination, 0, {{}, emptyPattern(5).encode(-1)});
        destination.commands().setArrangement(scene == Scene::cueConflict ? "0 A01\n16 A05\n"
                                                                          : "0 A01\n32 A01\n64 A01\n");

        live.bridgeOnline = true;
        live.patternCopySupported = true;
        live.bridgeEpoch = "set-1";
        for (const auto* name : {"Drums", "Percussion", "Quillmarch"})
        {
            auto track = juce::var(new juce::DynamicObject());
            track.getDynamicObject()->setProperty("id", juce::String("track-") + name);
            track.getDynamicObject()->setProperty("name", name);
            live.liveTracks.push_back(track);
        }
        flows = std::make_unique<PatternCopyFlows>(
            master, *this, live,
            PatternCopyFlows::Hooks{.setStatus = {},
                                    .syncOverview = {},
                                    .arrangerOf = [this](int lane) { return lane == 0 ? &arranger : nullptr; },
                                    .patternLabel = {}});

        arranger.setInstrument(0);
        arranger.setNames(source.rytmStore().patternNames());
        arranger.setArrangement(source.arrangement().parsedArrangement());
        arranger.select(1);
        arranger.copyMenu = [this] { return flows->copyMenu(0); };
        arranger.copyPattern = [this](int item) { flows->copyPattern(0, item); };

        if (scene == Scene::menuOpen)
        {
            addAndMakeVisible(arranger);
            arranger.setBounds(0, 0, ArrangerView::defaultWidth, ArrangerView::defaultHeight);
            menu = arranger.contextMenu(ArrangerView::MenuTarget::timeline);
            setSize(menuWidth, menuHeight);
            return;
        }

        // The cue menu builds the target list the copy is then chosen from.
        (void)flows->copyMenu(0);
        flows->copyPattern(0, copyToLaneItem(4));
        auto& view = flows->patternCopyDialog()->view();
        const auto choose = [](juce::ComboBox& box, int id) { box.setSelectedId(id, juce::sendNotificationSync); };
        if (scene == Scene::warningReport)
        {
            choose(view.rows.box(1), 1);  // SD skipped
            choose(view.rows.box(8), 11); // CH onto OH
        }
        setSize(flows->patternCopyDialog()->getWidth(), flows->patternCopyDialog()->getHeight());
        flows->patternCopyDialog()->setTopLeftPosition(0, 0);
    }

    ~CopyFlowPicture() override
    {
        flows.reset();
        setLookAndFeel(nullptr);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff131417)); }

    void paintOverChildren(juce::Graphics& g) override
    {
        if (menu.getNumItems() == 0)
            return;
        // The cue menu where it opens on the selected cue, its "Copy pattern to" item under the
        // pointer with the submenu open beside it, and that submenu's Live tracks open in turn.
        const auto cueMenu = drawMenu(g, menu, {260, 96}, "Copy pattern to");
        if (const auto* copyTo = findSubmenu(menu, "Copy pattern to"))
        {
            const auto targets =
                drawMenu(g, *copyTo, {cueMenu.menu.getRight() - 2, cueMenu.highlightedTop - 4}, "Live MIDI clip");
            if (const auto* tracks = findSubmenu(*copyTo, "Live MIDI clip"))
                drawMenu(g, *tracks, {targets.menu.getRight() - 2, targets.highlightedTop - 4}, "Drums");
        }
    }

private:
    static NativePattern groove()
    {
        auto native = threeTrackGroove();
        addTrig(native, 3, 14, 90, 14);
        return native;
    }

    static const juce::PopupMenu* findSubmenu(const juce::PopupMenu& within, const juce::String& text)
    {
        juce::PopupMenu::MenuItemIterator items(within, false);
        while (items.next())
            if (items.getItem().text == text && items.getItem().subMenu != nullptr)
                return items.getItem().subMenu.get();
        return nullptr;
    }

    struct Drawn
    {
        juce::Rectangle<int> menu;
        int highlightedTop = 0;
    };

    // Draws one menu level as the look and feel draws a shown menu, the named item highlighted.
    Drawn drawMenu(juce::Graphics& g, const juce::PopupMenu& shown, juce::Point<int> topLeft,
                   const juce::String& highlighted)
    {
        auto& lf = getLookAndFeel();
        struct Row
        {
            const juce::PopupMenu::Item* item;
            int height;
        };
        std::vector<Row> rows;
        int width = 120;
        juce::PopupMenu::MenuItemIterator items(shown, false);
        while (items.next())
        {
            const auto& item = items.getItem();
            int w = 0, h = 0;
            lf.getIdealPopupMenuItemSize(item.text, item.isSeparator, -1, w, h);
            width = std::max(width, w + (item.shortcutKeyDescription.isNotEmpty() ? 60 : 0));
            rows.push_back({&item, h});
        }
        const int border = lf.getPopupMenuBorderSize();
        int height = 2 * border;
        for (const auto& row : rows)
            height += row.height;
        const juce::Rectangle<int> area(topLeft.x, topLeft.y, width + 2 * border, height);

        Drawn drawn{area, area.getY()};
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(area.getPosition());
        g.reduceClipRegion(0, 0, area.getWidth(), area.getHeight());
        lf.drawPopupMenuBackground(g, area.getWidth(), area.getHeight());
        int y = border;
        for (const auto& row : rows)
        {
            const auto& item = *row.item;
            const juce::Rectangle<int> itemArea(border, y, width, row.height);
            const bool isHighlighted = item.text == highlighted && !item.isSeparator;
            if (isHighlighted)
                drawn.highlightedTop = area.getY() + y;
            if (item.isSectionHeader)
                lf.drawPopupMenuSectionHeader(g, itemArea, item.text);
            else
                lf.drawPopupMenuItem(g, itemArea, item.isSeparator, item.isEnabled, isHighlighted, item.isTicked,
                                     item.subMenu != nullptr, item.text, item.shortcutKeyDescription, nullptr,
                                     item.colour == juce::Colour() ? nullptr : &item.colour);
            y += row.height;
        }
        return drawn;
    }

    BrandLookAndFeel look;
    Master master{nullptr, [] {}};
    LiveLinkState live;
    ArrangerView arranger;
    juce::PopupMenu menu;
    std::unique_ptr<PatternCopyFlows> flows;
};

} // namespace kestrova::tamberlin::test
