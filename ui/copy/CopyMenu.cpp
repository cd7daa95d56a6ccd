/*
 * Builds the list of places a lane's pattern can be copied to and translates between those places
 * and menu item ids. `build` collects plain data through the two id functions, `popupMenu` turns
 * that data into a JUCE menu, and `decodeCopyMenuItem` maps the chosen id back. An id carries only
 * an index, so it has meaning only against the lanes and track list the menu was built from.
 */
#include "ui/copy/CopyMenu.h"

#include "engine/Master.h"
#include "instruments/InstrumentProfile.h"

#include <algorithm>

namespace kestrova::tamberlin
{
namespace
{
// Used for both the source lane and the destinations, so the two sides accept the same
// instruments.
bool copyTarget(const Master& master, int laneIndex)
{
    if (!master.laneInUse(laneIndex))
        return false;
    const auto profile = master.lane(laneIndex).status().profileIndex;
    return profile == profileIndex("rytm") || profile == profileIndex("bsp-drum");
}

juce::String profileName(const Master& master, int laneIndex)
{
    const auto name = profileAt(master.lane(laneIndex).status().profileIndex).name;
    return juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
}
} // namespace

CopyMenuChoice decodeCopyMenuItem(int itemId)
{
    // The upper bounds are exclusive: 2003 is lane index 3, shown as "Lane 4", while 4999 is the
    // last Live track and 5000 falls through to the clip item.
    if (itemId >= copyToLaneItemBase && itemId < copyToLaneItemBase + copyMenuLanes)
        return {CopyMenuChoice::Kind::lane, itemId - copyToLaneItemBase};
    if (itemId >= copyToLiveTrackItemBase && itemId < copyToLiveTrackItemBase + maxCopyMenuLiveTracks)
        return {CopyMenuChoice::Kind::liveTrack, itemId - copyToLiveTrackItemBase};
    if (itemId == copyLiveClipHereItem)
        return {CopyMenuChoice::Kind::liveClipHere, -1};
    return {};
}

int copyToLaneItem(int laneIndex)
{
    jassert(laneIndex >= 0 && laneIndex < copyMenuLanes);
    return copyToLaneItemBase + laneIndex;
}

int copyToLiveTrackItem(int trackIndex)
{
    // The limit keeps the families apart: index 1000 would give 5000, the id of the clip item.
    jassert(trackIndex >= 0 && trackIndex < maxCopyMenuLiveTracks);
    return copyToLiveTrackItemBase + trackIndex;
}

juce::PopupMenu CopyMenuBuilder::Menu::popupMenu() const
{
    juce::PopupMenu menu;
    for (const auto& item : lanes)
        menu.addItem(item.itemId, item.text);
    if (!liveTracks.empty())
    {
        juce::PopupMenu live;
        for (const auto& item : liveTracks)
            live.addItem(item.itemId, item.text);
        // A section header cannot be chosen, so this line needs no id.
        if (liveTracksLeftOut > 0)
            live.addSectionHeader(leftOutText(liveTracksLeftOut));
        menu.addSubMenu("Live MIDI clip", live);
    }
    return menu;
}

CopyMenuBuilder::Menu CopyMenuBuilder::build(const Master& master, int laneIndex, bool patternCopySupported,
                                             const std::vector<juce::var>& liveTracks)
{
    // Recorded before the early return, so an empty menu is tied to its lane layout too.
    revision = master.laneLayoutRevision();
    Menu menu;
    // The range is tested first, so the master is not asked about a lane outside it.
    if (laneIndex < 0 || laneIndex >= copyMenuLanes || !copyTarget(master, laneIndex))
        return menu;

    for (int other = 0; other < copyMenuLanes; ++other)
        if (other != laneIndex && copyTarget(master, other))
            menu.lanes.push_back(
                {copyToLaneItem(other), "Lane " + juce::String(other + 1) + " / " + profileName(master, other)});

    if (patternCopySupported)
    {
        // With 1003 tracks, 1000 are listed and 3 are reported as left out. The id holds the
        // position in `liveTracks`, not the name, so equal names stay distinct.
        const auto listed = std::min(static_cast<int>(liveTracks.size()), maxCopyMenuLiveTracks);
        for (int k = 0; k < listed; ++k)
            menu.liveTracks.push_back({copyToLiveTrackItem(k), liveTracks[static_cast<size_t>(k)]["name"].toString()});
        menu.liveTracksLeftOut = static_cast<int>(liveTracks.size()) - listed;
    }
    return menu;
}

juce::String CopyMenuBuilder::leftOutText(int count)
{
    return count == 1 ? juce::String("1 more Live track not listed")
                      : juce::String(count) + " more Live tracks not listed";
}

} // namespace kestrova::tamberlin
