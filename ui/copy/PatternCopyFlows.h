#pragma once

// The master window's pattern copies: the "Copy pattern to" menu of a lane's cue menu, the start
// of a copy with its checks, the reads a copy needs first (a BeatStep Pro source pattern, a
// BeatStep Pro drum MIDI map, the Drum Racks of the Live Set), the copy window with the
// functions it calls back (preview, local apply into a Rytm lane, the verified device write into
// a BeatStep Pro DRUM slot, the Drum Rack check), and the copies to and from a Live MIDI clip.
//
// A copy has no object of its own: it is a chain of continuations, each holding a weak
// reference to the flows and comparing, when it resumes, the lane-layout and lane revisions it
// captured, so that a result arriving after the window closed or the lanes changed is dropped
// and never written to a lane that changed. A device write that has started belongs to the
// lane: it finishes or is cancelled as its worker says, and its backup stays.
//
// Component-free apart from the copy window it opens over the given parent. Message thread.

#include "engine/timing/TimingTypes.h"
#include "live/LiveBridge.h"
#include "transfer/copy/TransferPattern.h"
#include "ui/copy/CopyMenu.h"
#include "ui/copy/MasterWindowState.h"
#include "ui/copy/PatternCopyDialog.h"
#include "ui/copy/PatternCopyView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova::tamberlin
{
class Master;
class Lane;
class ArrangerView;

class PatternCopyFlows
{
public:
    // What the flows need of the window that owns them.
    struct Hooks
    {
        // Sets the window's status line, without notification.
        std::function<void(const juce::String&)> setStatus;
        // Refreshes the overview's rows after a copy changed a lane.
        std::function<void()> syncOverview;
        // The arranger of the window's cached editor of a lane, null when it has none.
        std::function<ArrangerView*(int lane)> arrangerOf;
        // The display label of a pattern slot of a profile (the overview's patternLabel).
        std::function<juce::String(int profileIndex, int slot)> patternLabel;
    };

    // `dialogParent` is the component the copy windows open over; `live` is the window's Live
    // link state, read afresh by every step.
    PatternCopyFlows(Master& master, juce::Component& dialogParent, const LiveLinkState& live, Hooks hooks);
    // Deletes the copy window; continuations still waiting find the flows gone and end silently.
    ~PatternCopyFlows();

    PatternCopyFlows(const PatternCopyFlows&) = delete;
    PatternCopyFlows& operator=(const PatternCopyFlows&) = delete;

    // The "Copy pattern to" menu of a lane (0..7) as its arranger's cue menu shows it; empty when
    // nothing can be offered. Remembers the lane layout it was built for.
    juce::PopupMenu copyMenu(int lane);
    // Runs a chosen item of the menu (or item 5000, the clip selected in Live into this lane).
    // Never throws: every refusal goes to the status line and a message-only copy window.
    void copyPattern(int lane, int itemId) { openPatternCopy(lane, itemId); }
    void openPatternCopy(int lane, int itemId);

    // The lane-layout revision the last menu was built for.
    int copyMenuRevision() const noexcept { return menuBuilder.copyMenuRevision(); }
    // The copy window now owned, null before the first; closing only hides it.
    PatternCopyDialog* patternCopyDialog() const noexcept { return dialog.get(); }
    // The bridge of the copy requests ("read_clip", "drum_maps", "new_clip"), one at a time.
    LiveBridge& copyBridge() noexcept { return bridge; }

private:
    // What a copy window for a Rytm or BeatStep Pro DRUM destination was built for.
    struct Destination;

    void preparePatternCopy(TransferPattern pattern, int destinationLane, double position, int slot, int kitLane,
                            bool mapRead);
    void showPatternCopy(TransferPattern pattern, int destinationLane, double position, int slot, juce::var drumMaps,
                         int kitLane);
    void showLivePatternCopy(TransferPattern pattern, juce::var track, double position);
    void launchPatternCopy(std::unique_ptr<PatternCopyView> view);
    void showPatternCopyProblem(const juce::String& message);

    // The steps that wait, and what they compare when they resume.
    void startLiveClipRead(int lane, ArrangementCue cue);
    void liveClipRead(const juce::var& reply, int lane, ArrangementCue cue, int layoutRevision, int laneRevision);
    void bspSourceRead(bool ok, const juce::String& message, int lane, ArrangementCue cue, int itemId,
                       int layoutRevision, int laneRevision);
    void drumMapRead(bool ok, const juce::String& message, const TransferPattern& pattern, int destinationLane,
                     double position, int slot, int kitLane, int layoutRevision, int laneRevision);
    void drumRackReply(const juce::var& reply, const TransferPattern& pattern, int destinationLane, double position,
                       int slot, int kitLane, int layoutRevision, int laneRevision);

    // The copy window's functions for a Rytm or BeatStep Pro DRUM destination.
    juce::String previewOrApply(const Destination& destination, int slot, const std::vector<int>& mapping, bool apply);
    void hardwareCopy(const Destination& destination, int slot, std::vector<int> mapping,
                      std::function<void(juce::String)> done);
    juce::String transferStatus(int destinationLane) const;
    void cancelTransfer(int destinationLane);
    void kitChanged(juce::Component::SafePointer<PatternCopyView> view, const Destination& destination, int kitLane,
                    int kitLaneRevision, const juce::var& drumMaps, int kitIndex);
    void kitCheckingCopy(juce::Component::SafePointer<PatternCopyView> view, const Destination& destination,
                         const juce::String& epoch, const juce::var& drumMaps, const juce::String& kitId,
                         const juce::String& kitSnapshot, int slot, std::vector<int> mapping,
                         std::function<void(juce::String)> done);
    void verificationReply(const juce::var& reply, juce::Component::SafePointer<PatternCopyView> view,
                           const Destination& destination, const juce::String& kitId, const juce::String& kitSnapshot,
                           int slot, const std::vector<int>& mapping, const std::function<void(juce::String)>& done);
    juce::String liveClipCopy(const TransferPattern& pattern, const juce::var& track, double position,
                              const juce::String& epoch, const std::vector<int>& mapping, bool apply);

    void newClipReply(const juce::var& reply);

    bool lanePresent(int lane) const noexcept;
    Lane* laneAt(int lane) noexcept;
    std::optional<ArrangementCue> sourceCue(int lane) const;
    juce::String barText(double position) const;
    void setStatus(const juce::String& text);

    Master& master;
    juce::Component& dialogParent;
    const LiveLinkState& live;
    const Hooks hooks;
    CopyMenuBuilder menuBuilder;
    LiveBridge bridge;
    std::unique_ptr<PatternCopyDialog> dialog;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PatternCopyFlows)
};

} // namespace kestrova::tamberlin
