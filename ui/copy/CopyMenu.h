#pragma once

#include "engine/lane/LaneCount.h"

// The "Copy pattern to" target menu of a lane's cue menu: its item ids, the menu a lane gets, and
// what a chosen id stands for. Three families of ids: 2000 + n copies into lane n + 1 (n = 0 to
// 7), 4000 + k into a new clip on Live track k, and 5000 copies the clip selected in Live into
// the lane. The Live-track family ends below 5000, so a menu lists at most 1000 Live tracks and
// says how many more there were; every id it holds decodes to exactly the item it was built for.
//
// Component-free; message thread only.

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kestrova::tamberlin
{
class Master;

inline constexpr int copyToLaneItemBase = 2000;
inline constexpr int copyToLiveTrackItemBase = 4000;
inline constexpr int copyLiveClipHereItem = 5000;
inline constexpr int copyMenuLanes = laneCount;
// The Live tracks one menu can list: ids 4000 to 4999.
inline constexpr int maxCopyMenuLiveTracks = copyLiveClipHereItem - copyToLiveTrackItemBase;

// What a chosen item id of the menu stands for.
struct CopyMenuChoice
{
    enum class Kind
    {
        none,        // an id of no family
        lane,        // index is the destination lane, 0 to 7
        liveTrack,   // index is the position in the Live track list, 0 to 999
        liveClipHere // the clip selected in Live into this lane
    };
    Kind kind = Kind::none;
    int index = -1;

    bool operator==(const CopyMenuChoice&) const = default;
};

CopyMenuChoice decodeCopyMenuItem(int itemId);
int copyToLaneItem(int laneIndex);
int copyToLiveTrackItem(int trackIndex);

class CopyMenuBuilder
{
public:
    struct Item
    {
        int itemId = 0;
        juce::String text;
    };

    // The targets of one lane's menu, in menu order.
    struct Menu
    {
        std::vector<Item> lanes;
        std::vector<Item> liveTracks; // the "Live MIDI clip" submenu
        int liveTracksLeftOut = 0;    // tracks beyond the id family, not listed

        bool empty() const noexcept { return lanes.empty() && liveTracks.empty(); }
        // The menu as shown: the lane items, then the submenu "Live MIDI clip" with a line that
        // says how many tracks were left out. Empty when there are no targets.
        juce::PopupMenu popupMenu() const;
    };

    // The menu for the lane (0 to 7): empty unless it is an Analog Rytm or BeatStep Pro DRUM lane
    // in use; the other lanes in use of those two instruments; and, when pattern copy is
    // supported, the Live tracks (objects of a "tracks" reply, read for "name"). Records the
    // master's lane-layout revision as copyMenuRevision, also for an empty menu.
    Menu build(const Master& master, int laneIndex, bool patternCopySupported,
               const std::vector<juce::var>& liveTracks);

    // The lane-layout revision the last menu was built for; 0 before the first.
    int copyMenuRevision() const noexcept { return revision; }

    // The submenu's line for tracks left out.
    static juce::String leftOutText(int count);

private:
    int revision = 0;
};

} // namespace kestrova::tamberlin
