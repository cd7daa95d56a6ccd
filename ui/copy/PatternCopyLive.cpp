// The copies that involve a Live MIDI clip: a lane's pattern into a new clip on a Live track, and
// the clip selected in Live into the selected cue's slot of a lane.

#include "engine/Master.h"
#include "transfer/copy/TransferDestinations.h"
#include "transfer/copy/TransferSources.h"
#include "ui/copy/PatternCopyFlows.h"
#include "ui/copy/PatternCopyFlowsInternal.h"

#include <utility>

namespace kestrova::tamberlin
{
using namespace copy_flows;

namespace
{
// One destination track per MIDI note: the mapping entry of a source track is its note.
std::vector<TransferTrack> liveNoteTracks()
{
    std::vector<TransferTrack> tracks;
    // The index in this list equals the note, so an entry picked in a mapping row, say 36, can be
    // used as the pitch without a lookup.
    for (int note = 0; note < 128; ++note)
        tracks.push_back({"live-note-" + juce::String(note), "MIDI note " + juce::String(note), note, {}});
    return tracks;
}
} // namespace

void PatternCopyFlows::showLivePatternCopy(TransferPattern pattern, juce::var track, double position)
{
    // Captured when the window opens. liveClipCopy compares it with the current epoch at every
    // preview and copy, so a window opened under an earlier bridge epoch refuses instead of using
    // its track.
    const auto epoch = live.bridgeEpoch;
    const auto title = "Live / " + track["name"].toString();
    const auto subtitle = "Clip at bar " + barText(position);
    const juce::WeakReference<PatternCopyFlows> self(this);
    // The view keeps this function, so it holds its own copies of the pattern and track and only a
    // weak reference to the flows. The slot argument is unused, because the view is built with no
    // slots.
    auto copy = [self, pattern, track, position, epoch](int, const std::vector<int>& mapping, bool apply)
    {
        auto* flows = self.get();
        if (flows == nullptr)
            refuse("Live connection changed. Refresh tracks and start again.");
        return flows->liveClipCopy(pattern, track, position, epoch, mapping, apply);
    };
    launchPatternCopy(
        std::make_unique<PatternCopyView>(pattern, liveNoteTracks(), title, subtitle, 0, 0, std::move(copy)));
}

juce::String PatternCopyFlows::liveClipCopy(const TransferPattern& pattern, const juce::var& track, double position,
                                            const juce::String& epoch, const std::vector<int>& mapping, bool apply)
{
    // These checks run for a preview as well as for the copy. A refusal is thrown, and the view
    // shows its sentence and disables the Copy button.
    if (!live.bridgeOnline || !live.patternCopySupported || live.bridgeEpoch != epoch)
        refuse("Live connection changed. Refresh tracks and start again.");
    if (master.playPosition() >= 0.0)
        refuse("Stop Live before copying a clip.");
    if (mapping.size() != pattern.tracks.size())
        refuse("Incomplete MIDI note mapping.");

    // The mapping is applied to a copy, so the next preview starts again from the unchanged
    // pattern with whatever mapping is chosen then.
    auto copy = pattern;
    for (size_t i = 0; i < mapping.size(); ++i)
    {
        if (mapping[i] < 0)
            continue;
        if (mapping[i] > 127)
            refuse("Invalid MIDI note mapping.");
        copy.tracks[i].note = mapping[i];
    }

    TransferReport report;
    // The count starts from what the pattern had already left out: with leftOut at 2 and three
    // notes on a skipped track, the report says 5 skipped.
    report.skipped = pattern.leftOut;
    copy.notes.clear();
    for (auto note : pattern.notes)
    {
        // A negative track number becomes a huge size_t, fails the range check below and counts as
        // skipped rather than indexing out of bounds.
        const auto source = static_cast<size_t>(note.track);
        if (source >= mapping.size() || mapping[source] < 0)
        {
            ++report.skipped;
            continue;
        }
        note.pitch = copy.tracks[source].note;
        copy.notes.push_back(note);
        ++report.copied;
    }
    report.warnings = pattern.warnings;

    // Built for a preview too, so anything transferToLive throws appears before the user presses
    // Copy.
    auto request = transferToLive(copy);
    if (apply)
    {
        // Checked before onReply is replaced, since a running request still needs the handler it
        // was started with.
        if (bridge.busy.load())
            refuse("Finish the current Live operation first.");
        put(request, "op", "new_clip");
        put(request, "track", track["id"]);
        put(request, "position", position);
        put(request, "epoch", epoch);
        const juce::WeakReference<PatternCopyFlows> self(this);
        bridge.onReply = [self](juce::var reply)
        {
            if (auto* flows = self.get())
                flows->newClipReply(reply);
        };
        if (!bridge.request(request))
            refuse("Live bridge is busy.");
        setStatus("Creating Live MIDI clip...");
    }

    // A copy returns this text as well, but the view ignores it and closes; the outcome arrives
    // later in newClipReply.
    return report.text() + "\nCreates a new Arrangement MIDI clip at the same bar. Existing clips are protected. Live "
                           "Undo is available.";
}

void PatternCopyFlows::newClipReply(const juce::var& reply)
{
    // The copy window has closed by the time this arrives, so both outcomes go to the status line.
    // A reply without "ok" counts as a failure.
    if (static_cast<bool>(reply["ok"]))
        setStatus("Created Live MIDI clip at the source cue position. Live Undo is available.");
    else
        setStatus(reply["error"].toString());
}

void PatternCopyFlows::startLiveClipRead(int lane, ArrangementCue cue)
{
    const auto* destination = laneAt(lane);
    if (destination == nullptr || !copyProfile(destination->status().profileIndex))
        refuse("Choose a Rytm or BSP DRUM lane to receive a Live clip.");
    if (bridge.busy.load())
        refuse("Finish the current Live clip copy first.");
    // The reply handler keeps the lane's number and these two revisions, not the lane pointer,
    // which may no longer hold when the reply comes.
    const int layout = master.laneLayoutRevision();
    const int revision = destination->status().laneRevision;
    const juce::WeakReference<PatternCopyFlows> self(this);
    bridge.onReply = [self, lane, cue, layout, revision](juce::var reply)
    {
        if (auto* flows = self.get())
            flows->liveClipRead(reply, lane, cue, layout, revision);
    };
    if (!bridge.request(newObjectWith("op", "read_clip")))
        refuse("Finish the current Live clip copy first.");
    setStatus("Reading the selected Live MIDI clip...");
}

void PatternCopyFlows::liveClipRead(const juce::var& reply, int lane, ArrangementCue cue, int layoutRevision,
                                    int laneRevision)
{
    // This runs from the bridge's reply, outside the call that started the copy, so refusals are
    // caught here and become a message window.
    try
    {
        if (!static_cast<bool>(reply["ok"]))
            refuse(reply["error"].toString());
        const auto* destination = laneAt(lane);
        // After a layout change the same number may name another lane, so the layout revision is
        // compared as well as the lane's own.
        if (master.laneLayoutRevision() != layoutRevision || destination == nullptr ||
            destination->status().laneRevision != laneRevision)
            refuse("Destination lane changed. Start the copy again.");
        const auto data = reply["data"];
        const auto at = data["position"];
        // Only a numeric position from the reply is used, and 0 counts as one. A missing or text
        // value falls back to the position of the cue captured at the start.
        const double position = at.isDouble() || at.isInt() || at.isInt64() ? static_cast<double>(at) : cue.position;
        preparePatternCopy(transferFromLive(data), lane, position, cue.program, -1, false);
    }
    catch (const std::exception& error)
    {
        showPatternCopyProblem(messageOf(error));
    }
}

} // namespace kestrova::tamberlin
