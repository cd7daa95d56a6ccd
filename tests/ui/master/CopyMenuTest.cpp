// The "Copy pattern to" menu of a lane on a real master: which lanes it offers, the Live-track
// submenu at and beyond the size of its id family, and what each chosen id decodes to.

#include "ui/copy/CopyMenu.h"

#include "engine/PluginProcessor.h"
#include "tests/support/PluginRig.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kestrova::tamberlin::test::copy_menu_test
{
namespace
{
using Kind = CopyMenuChoice::Kind;

std::vector<juce::var> liveTracks(int count)
{
    std::vector<juce::var> tracks;
    for (int k = 0; k < count; ++k)
    {
        auto track = juce::var(new juce::DynamicObject());
        track.getDynamicObject()->setProperty("id", "track-" + juce::String(k));
        track.getDynamicObject()->setProperty("name", "Track " + juce::String(k));
        tracks.push_back(track);
    }
    return tracks;
}

// Every choosable item of a menu and its submenus: id to text.
std::map<int, juce::String> itemsOf(const juce::PopupMenu& menu, std::vector<int>& ids,
                                    std::vector<juce::String>& headers)
{
    std::map<int, juce::String> items;
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            headers.push_back(item.text);
        else if (item.subMenu == nullptr && !item.isSeparator)
        {
            ids.push_back(item.itemID);
            items[item.itemID] = item.text;
        }
    }
    return items;
}

class CopyMenu : public testing::Test
{
protected:
    void SetUp() override
    {
        rig.master->addSingleLane(0); // lane 1: Rytm
        rig.master->addSingleLane(0); // lane 2: Rytm
        rig.master->addLane(9);       // lanes 3 to 5: BeatStep Pro SEQ 1, SEQ 2, DRUM
        rig.master->addSingleLane(5); // lane 6: TR-808
    }

    PluginRig rig;
    CopyMenuBuilder builder;
};
} // namespace

TEST_F(CopyMenu, OffersTheOtherRytmAndDrumLanes)
{
    struct Case
    {
        int lane;
        std::vector<std::pair<int, juce::String>> items;
    };
    const Case cases[] = {
        {0, {{2001, "Lane 2 / Elektron Analog Rytm"}, {2004, "Lane 5 / BeatStep Pro - DRUM"}}},
        {1, {{2000, "Lane 1 / Elektron Analog Rytm"}, {2004, "Lane 5 / BeatStep Pro - DRUM"}}},
        {4, {{2000, "Lane 1 / Elektron Analog Rytm"}, {2001, "Lane 2 / Elektron Analog Rytm"}}},
        {2, {}}, // SEQ 1
        {5, {}}, // TR-808
        {6, {}}, // not in use
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lane);
        const auto menu = builder.build(*rig.master, c.lane, true, {});
        std::vector<std::pair<int, juce::String>> items;
        for (const auto& item : menu.lanes)
            items.emplace_back(item.itemId, item.text);
        EXPECT_EQ(items, c.items);
        EXPECT_TRUE(menu.liveTracks.empty());
        EXPECT_EQ(menu.popupMenu().getNumItems(), static_cast<int>(c.items.size()));
        EXPECT_EQ(builder.copyMenuRevision(), rig.master->laneLayoutRevision());
    }

    // The revision is the one of the lanes the menu was built for.
    const auto before = builder.copyMenuRevision();
    rig.master->removeSingleLane(1);
    EXPECT_EQ(builder.copyMenuRevision(), before);
    const auto menu = builder.build(*rig.master, 0, false, liveTracks(3));
    EXPECT_NE(builder.copyMenuRevision(), before);
    ASSERT_EQ(menu.lanes.size(), 1u);
    EXPECT_EQ(menu.lanes[0].itemId, 2004);
    EXPECT_TRUE(menu.liveTracks.empty()) << "no Live submenu without pattern copy";
}

// 4000 + k would reach the 5000 of "Copy selected Live MIDI clip here" at the 1001st track: the
// submenu stops at 1000 and says how many it left out.
TEST_F(CopyMenu, LiveTrackIdsStayInTheirFamilyAndDecodeToTheirTrack)
{
    struct Case
    {
        int tracks;
        int listed;
        std::vector<juce::String> headers;
    };
    const Case cases[] = {
        {1, 1, {}},
        {999, 999, {}},
        {1000, 1000, {}},
        {1001, 1000, {"1 more Live track not listed"}},
        {5000, 1000, {"4000 more Live tracks not listed"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tracks);
        const auto tracks = liveTracks(c.tracks);
        const auto menu = builder.build(*rig.master, 0, true, tracks);
        EXPECT_EQ(menu.liveTracksLeftOut, c.tracks - c.listed);

        std::vector<int> ids;
        std::vector<juce::String> headers;
        const auto items = itemsOf(menu.popupMenu(), ids, headers);
        EXPECT_EQ(headers, c.headers);
        EXPECT_EQ(items.size(), ids.size()) << "no id is used twice";
        EXPECT_EQ(static_cast<int>(ids.size()), 2 + c.listed);

        int liveItems = 0;
        for (const auto& [id, text] : items)
        {
            const auto choice = decodeCopyMenuItem(id);
            if (choice.kind == Kind::lane)
            {
                EXPECT_EQ(text, menu.lanes[choice.index == 1 ? 0 : 1].text);
                continue;
            }
            ASSERT_EQ(choice.kind, Kind::liveTrack) << id;
            ASSERT_LT(choice.index, c.tracks);
            EXPECT_EQ(text, tracks[static_cast<size_t>(choice.index)]["name"].toString()) << id;
            ++liveItems;
        }
        EXPECT_EQ(liveItems, c.listed);
        EXPECT_EQ(items.count(copyLiveClipHereItem), 0u);
    }
}

TEST_F(CopyMenu, DecodingKnowsEveryFamilyAndNothingElse)
{
    const std::pair<int, CopyMenuChoice> cases[] = {
        {0, {}},
        {1999, {}},
        {2000, {Kind::lane, 0}},
        {2007, {Kind::lane, 7}},
        {2008, {}},
        {3999, {}},
        {4000, {Kind::liveTrack, 0}},
        {4999, {Kind::liveTrack, 999}},
        {5000, {Kind::liveClipHere, -1}},
        {5001, {}},
        {-4000, {}},
    };
    for (const auto& [id, choice] : cases)
        EXPECT_EQ(decodeCopyMenuItem(id), choice) << id;
    for (int lane = 0; lane < copyMenuLanes; ++lane)
        EXPECT_EQ(decodeCopyMenuItem(copyToLaneItem(lane)), (CopyMenuChoice{Kind::lane, lane}));
}

} // namespace kestrova::tamberlin::test::copy_menu_test
