#pragma once

// The lane editor's Live clip and cue tools: connecting to the open Live Set and listing its
// tracks, reading the pattern cues a Live track's clips hold into the arranger, exporting the
// lane's cues to Live, reading the Live clip selected in Live into a Rytm pattern draft, and
// writing a Rytm pattern into a Live clip (the one read last, or a new one). Every request goes
// through the editor's own LiveBridge; the bridge's replies come back through handleReply, which
// the editor binds to LiveBridge::onReply.
//
// Every message of these tools, success or refusal, is a full sentence that lands in the hint
// (the editor's liveHintLabel); a refused command sends nothing and leaves the lane as it was.
// At most one request is in flight: the bridge refuses a second one while it is busy, and the
// state a reply is read against (the op, the slot) is taken only from a request it accepted.
//
// Live's replies are outside input. A track list is read into the tools' own lists only once it
// was read whole: tracks without a usable id and repeated ids are left out, and every name is
// made displayable (no control characters, no broken characters, not empty, not too long), so
// that item k of the track box always stands for id k. A cue list is checked whole before the
// lane is touched.
//
// Component-free; message thread only.

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace juce
{
class ComboBox;
}

namespace kestrova::tamberlin
{
class ArrangerView;
class Lane;
class LiveBridge;
class PatternEditorView;

class LiveClipTools
{
public:
    // The views the tools read and drive: the lane's arranger (the imported cues go there as one
    // undo step) and the Rytm step editor (its slot box names the slot of the clip tools).
    struct Views
    {
        ArrangerView& arranger;
        PatternEditorView& rytmPatternEditor;
    };

    // What the editor does for the tools. Each may be empty.
    struct Hooks
    {
        std::function<void()> refresh;                     // the editor's timer callback
        std::function<void(const juce::String&)> showHint; // the hint changed: show it
        std::function<void()> tracksChanged;               // the track list was replaced: the
                                                           // editor fills its box (fillTrackBox)
    };

    // Texts of the tools that other parts of the editor show or compare against.
    static const juce::String initialHint;
    static const juce::String workingHint;
    static const juce::String noTrackMessage;

    LiveClipTools(Lane& lane, LiveBridge& bridge, Views views, Hooks hooks);

    LiveClipTools(const LiveClipTools&) = delete;
    LiveClipTools& operator=(const LiveClipTools&) = delete;

    // A new request object holding only "op".
    static juce::var command(const juce::String& op);

    // The buttons of the Live clips panel. Nothing is sent while the lane's Rytm transfer runs;
    // the three that write into the Live Set refuse while the host plays.
    void connect();                            // "Connect Live": {"op": "tracks"}
    void readCues();                           // "Live cues to Arranger": "read_cues" for the selected track
    void exportCues();                         // "Copy cues to Live": "export_cues" with the lane's cues
    void readClip();                           // "Live clip to Editor": "read_clip" into the step editor's slot
    void writeClip() { writeLiveClip(false); } // "Editor to Live clip": "write_clip"
    void newClip() { writeLiveClip(true); }    // "New Live clip": "new_clip" on the selected track

    // The step editor's pattern as the notes of a Live clip: a new clip on the selected track,
    // or the notes of the clip read last into this slot replaced.
    void writeLiveClip(bool newClip);

    // A reply of the bridge, read according to the op of the request it answers. Never throws.
    void handleReply(const juce::var& reply);

    // The editor's track box changed its selection to item index (-1 for none).
    void selectTrack(int index);
    // The id of the selected track. Throws std::runtime_error noTrackMessage when none is.
    juce::String selectedTrack() const;
    // Fills the track box with the listed tracks (item id = index + 1) and selects the selected
    // one, without a change notification.
    void fillTrackBox(juce::ComboBox& box) const;

    // The state the editor shows.
    const juce::StringArray& liveTrackIds() const noexcept { return trackIds; }
    const juce::StringArray& liveTrackNames() const noexcept { return trackNames; }
    int selectedTrackIndex() const noexcept { return selectedIndex; }
    // Counts replacements of the track list.
    int trackListRevision() const noexcept { return trackRevision; }
    const juce::String& pendingLiveOp() const noexcept { return pendingOp; }
    bool liveConnected() const noexcept { return connected; }
    const juce::var& liveClip() const noexcept { return clip; }
    int liveClipReadSlot() const noexcept { return clipReadSlot; }
    int liveClipSlot() const noexcept { return clipSlot; }
    const juce::String& hint() const noexcept { return hintText; }
    // Whether the clip read last belongs to the step editor's slot, so it can be written back.
    bool clipMatchesStepEditor() const;

    // Names of the track list are cut to this many characters.
    static constexpr int maxTrackNameLength = 120;

private:
    int stepEditorSlot() const;
    bool sendLive(juce::var request, std::optional<int> slot = std::nullopt);
    void setHint(const juce::String& text);
    void refreshEditor();
    void requireStopped(const char* sentence) const;

    void readTracks(const juce::var& data);
    void importCues(const juce::var& data);
    void readClipReply(const juce::var& data);

    Lane& lane;
    LiveBridge& bridge;
    Views views;
    Hooks hooks;

    juce::String pendingOp;
    bool connected = false;
    juce::StringArray trackIds;
    juce::StringArray trackNames;
    int selectedIndex = -1;
    int trackRevision = 0;
    juce::var clip;
    int clipReadSlot = -1;
    int clipSlot = 0;
    juce::String hintText = initialHint;
};

} // namespace kestrova::tamberlin
