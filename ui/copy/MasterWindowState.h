#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrova::tamberlin
{

// The master window's shared timeline: the insertion cursor and the view range that every lane
// row and every hosted arranger shows. Owned by the window; the overview reads it and moves the
// cursor. Message thread.
struct SharedTimeline
{
    double cursorBar = 1.0;    // 1-based bar of the insertion cursor
    double viewStartBar = 0.0; // first bar of the view, 0-based
    double viewEndBar = 16.0;  // end of the view, 0-based bars
};

// What the window knows of the Live link from the last "tracks" reply. Owned by the window's
// Live link; the overview rows and the pattern-copy flows read it. Message thread.
struct LiveLinkState
{
    bool bridgeOnline = false;         // the last "tracks" reply was ok
    bool trackRouting = false;         // the script reports the tracks' input routing
    bool transportSupported = false;   // the script starts and stops Live
    bool patternCopySupported = false; // the script reads and writes clips
    bool drumMapsSupported = false;    // the script reports Drum Rack maps
    std::vector<juce::var> liveTracks; // tracks of the last ok reply, in order
    juce::String bridgeEpoch;          // Live Set epoch of that reply
    juce::String hostTrack;            // Live track that hosts the plug-in
    double lastTracksMs = 0.0;         // high-resolution ms of the last reply, 0 before any
};

} // namespace kestrova::tamberlin
