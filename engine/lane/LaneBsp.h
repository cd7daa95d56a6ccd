#pragma once

#include "engine/lane/BspLaneData.h"
#include "engine/timing/TimingTypes.h"
#include "transfer/NativeBsp.h"
#include "transfer/bsp/BspProject.h"
#include "transfer/copy/TransferPattern.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{
namespace test
{
struct EngineHooks;
}

class Lane;
class LaneArrangementText;
class LaneNeighbours;
struct LaneShared;

// A lane's BeatStep Pro side: its row's pattern timing, and on the group's owner the group's
// project draft with its undo steps, its USB transfers and their results, its note map and the
// copy into a DRUM slot of the device. A row keeps its part's timing; the group's owner keeps the
// draft and runs the transfers, so a row's operations act on its owner's side. A BeatStep Pro
// transfer is canceled through the owner.
//
// Built and owned by its lane. Every function runs on the message thread unless its comment says
// otherwise. Operations that refuse throw std::runtime_error with a user sentence.
class LaneBsp
{
public:
    using Done = std::function<void(bool, juce::String)>;

    // What the side asks of its lane that the lane's public face does not offer: a change of the
    // lane's pattern store's revision (the windows refresh by it), and the copy mapping a verified
    // copy keeps in the lane's Live-track record (the mapping's key, the source's slots and the
    // destination program).
    struct Hooks
    {
        std::function<void()> countStoreChange;
        std::function<void(const juce::String& mapKey, const std::vector<int>& mapping, int program)>
            rememberCopyMapping;
    };

    LaneBsp(Lane& lane, LaneShared& shared, LaneNeighbours& neighbours, LaneArrangementText& arrangement, Hooks hooks);
    LaneBsp(const LaneBsp&) = delete;
    LaneBsp& operator=(const LaneBsp&) = delete;

    // Whether a transfer of the lane's group runs, on its owner (any thread: the audio side keeps
    // the group silent meanwhile).
    bool bspTransferBusy() const noexcept;
    // Asks the owner's worker to cancel (any thread); nothing for other lanes.
    void cancelBspTransfer() noexcept;
    // How often a transfer stopped this group owner's hardware transport (any thread).
    int transportResetCount() const noexcept { return transportResets.load(); }

    // Merges a project or a snapshot of one pattern (0..15, -1 for a whole project) into the
    // group's draft and the timing of the rows of `part`.
    void importBspDraft(const juce::String& text, const juce::String& name, int pattern, bool copy, int part);
    // Replaces the timing of all three rows from a project; the draft and the device stay.
    void importBspProject(const juce::String& text, const juce::String& name);

    // Starts a USB read of a pattern (-1 the whole project) on the group owner's worker; done is
    // called once when it ends. False, with the refusal as transfer message, when it does not
    // start; then done is never called. Never throws.
    bool readBspHardware(Done done, int pattern, int part);
    // Starts the verified USB write of a pattern (0..15) of a part (0..2) of the group's draft
    // on the owner's worker; its result reaches the lane as a read's does. False, with the
    // refusal as transfer message, when it does not start. Throws when the group holds no draft
    // and the write builder's sentence when the draft's values cannot be written.
    bool writeBspHardware(int pattern, int part);
    // Starts a USB read of the BeatStep Pro's drum MIDI map on the group owner's worker; the map
    // it finds becomes bspMidiMap() and done is called once when it ends. False, with the refusal
    // as transfer message, when it does not start; then done is never called. Never throws.
    bool readBspMidiMap(Done done);
    // On the DRUM row: copies a pattern into a DRUM slot of the device and, once it is verified,
    // adds the cue and remembers the mapping. False when the copy does not start; the cue's and
    // the worker's refusals are thrown.
    bool copyBspHardware(ArrangementCue cue, TransferPattern pattern, std::vector<int> mapping, juce::var drumMap,
                         juce::String mapKey, Done completion);

    // The lane editor's edits of the group's draft, each one undo step of the owner's (the
    // oldest of 512 dropped first) and each telling the host when it changed the draft: one
    // value (a DRUM pattern length sets its track lengths too), or a batch, which is applied
    // whole or not at all. Both change nothing while a transfer runs or without a draft, empty
    // the group's transfer message after a change and throw "BSP value is outside its supported
    // range" for a value outside its range. True when the draft changed.
    bool editBspDraft(const juce::String& key, int value);
    bool editBspDraftValues(const std::vector<std::pair<juce::String, int>>& values);
    // Takes the newest undo step of the group's draft back: its values, and a cue that a pattern
    // copy added with it from every row of the group with the step's part, lane 1 first. False
    // when there is no draft or no step.
    bool undoBspDraftEdit();

    // The group's draft as a shared read-only version with its revision, from the group's owner;
    // the draft is copied only when it changed since the last version (any thread).
    BspLaneData::DraftVersion bspDraftVersion() const;
    // The DRUM note map (any thread).
    juce::var bspMidiMap() const;
    // The group's last transfer text, its draft's summary, the pattern-length records' summary,
    // and a warning when its arrangements cannot be linked in the chosen link mode (empty when
    // they can).
    juce::String bspTransferStatus() const;
    juce::String bspDraftSummary() const;
    juce::String bspTimingSummary() const;
    juce::String bspPatternLinkWarning() const;
    // The cycle of a BeatStep Pro slot in quarter notes, from the row's timing; none when unknown.
    std::optional<double> bspPatternCycle(int slot) const;

    // The BeatStep Pro editor's velocity lane height in pixels.
    int velocityHeight() const { return laneData.velocityHeight(); }
    void setVelocityHeight(int pixels) { laneData.setVelocityHeight(pixels); }

    // The side's saved state: the row's timing, and on the SEQ 1 row the group's draft.
    void saveBspState(juce::ValueTree& tree) const;
    void restoreBspState(juce::ValueTree& tree);

    // The lane's own worker: cancel its transfer (a restore), end its thread in two steps with
    // the lane's other threads, and stop it for good before the lane goes.
    void cancelOwnTransfer() noexcept { laneData.transfer().cancel(); }
    void signalThreadToEnd() noexcept { laneData.transfer().signalThreadToEnd(); }
    void joinThread() { laneData.transfer().joinThread(); }
    void shutdown() { laneData.shutdown(); }

private:
    friend struct test::EngineHooks;

    // The group's draft; throws when the group holds none.
    BspProjectDraft bspDraftSnapshot() const;

    LaneBsp& owner() noexcept;
    const LaneBsp& owner() const noexcept;
    int laneRevision() const noexcept;
    // The group's hardware output: its owner's output id.
    juce::String groupOutput() const;
    void silenceHardwarePortForTransfer();
    // The checks a read or write of the group passes before it starts: a refusal leaves its
    // sentence as the group's transfer message; once passed, the group's hardware port is
    // silenced for the transfer.
    bool bspTransferMayStart();
    void takeRowTiming(const BspTimingCache& cache, int pattern);
    void replaceRowTiming(const BspTimingCache& cache);
    void handleBspResult(NativeBsp::Result result);

    Lane& lane;
    LaneShared& shared;
    LaneNeighbours& neighbours;
    LaneArrangementText& arrangement;
    Hooks hooks;
    std::atomic<int> transportResets{0};
    // The row's data with its worker. Declared last, it goes first.
    BspLaneData laneData;
};

} // namespace kestrova::tamberlin
