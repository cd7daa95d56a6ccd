// The windows' role objects of a lane: each forwards to the lane's own operation.

#include "engine/lane/LaneRoles.h"

#include "engine/lane/Lane.h"

namespace kestrova::tamberlin
{

// The view holds the lane as const and keeps no copy, so each call asks the lane afresh; the
// result is returned by value and outlives the view, though the lane itself must outlive the view.
Configuration LaneTexts::configuration() const
{
    return source.configuration();
}

juce::String LaneTexts::instrumentDefinition() const
{
    return source.instrumentDefinition();
}

juce::String LaneTexts::instrumentDefinitionDigest() const
{
    return source.instrumentDefinitionDigest();
}

juce::String LaneTexts::instrumentSlotIds() const
{
    return source.instrumentSlotIds();
}

juce::String LaneTexts::definitionProblem() const
{
    return source.definitionProblem();
}

// The lines come back as an array of their own, so a caller may change them without touching the
// lane.
juce::StringArray LaneTexts::setupLines() const
{
    return source.setupLines();
}

juce::String LaneTexts::midiOutputId() const
{
    return source.midiOutputId();
}

juce::String LaneTexts::lanePortName() const
{
    return source.lanePortName();
}

juce::String LaneTexts::liveTrackAssignment() const
{
    return source.liveTrackAssignment();
}

LaneEditorView LaneTexts::editorView() const
{
    return source.editorView();
}

juce::String LaneTexts::bspTransferStatus() const
{
    return source.bspTransferStatus();
}

juce::String LaneTexts::bspDraftSummary() const
{
    return source.bspDraftSummary();
}

juce::String LaneTexts::bspTimingSummary() const
{
    return source.bspTimingSummary();
}

juce::String LaneTexts::bspPatternLinkWarning() const
{
    return source.bspPatternLinkWarning();
}

// The lane's answer passes through unchanged, so false means there was nothing to show or redraw.
bool LanePatterns::undoPatternEdit()
{
    return target.undoPatternEdit();
}

// The base and the copy go on by reference and must stay alive until the call returns. Nothing is
// caught here, so a refusal thrown below reaches the window that asked.
bool LanePatterns::applyRytmCopy(ArrangementCue cue, const std::vector<uint8_t>& base, const NativePattern& copied)
{
    return target.applyRytmCopy(cue, base, copied);
}

void LanePatterns::applyLiveClip(int slot, const NativePattern& clip)
{
    target.applyLiveClip(slot, clip);
}

// An empty result is not a cycle of 0.0 quarter notes: test it before using the value.
std::optional<double> LanePatterns::patternCycle(int slot)
{
    return target.patternCycle(slot);
}

BspLaneData::DraftVersion LaneBspDraft::bspDraftVersion() const
{
    return target.bspDraftVersion();
}

juce::var LaneBspDraft::bspMidiMap() const
{
    return target.bspMidiMap();
}

// Read through the lane's bspLane(), where the neighbouring functions call the lane directly.
int LaneBspDraft::velocityHeight() const
{
    return target.bspLane().velocityHeight();
}

bool LaneBspDraft::editBspDraft(const juce::String& key, int value)
{
    return target.editBspDraft(key, value);
}

// The pairs travel in one call, not as repeated single edits, so the lane receives the whole
// change at once.
bool LaneBspDraft::editBspDraftValues(const std::vector<std::pair<juce::String, int>>& values)
{
    return target.editBspDraftValues(values);
}

bool LaneBspDraft::undoBspDraftEdit()
{
    return target.undoBspDraftEdit();
}

void LaneBspDraft::importBspDraft(const juce::String& text, const juce::String& name, int pattern, bool copy, int part)
{
    target.importBspDraft(text, name, pattern, copy, part);
}

void LaneBspDraft::importBspProject(const juce::String& text, const juce::String& name)
{
    target.importBspProject(text, name);
}

// The callback is taken by value and moved on, so the lane's operation receives it without another
// copy. The returned bool is a separate answer from whatever the callback later reports.
bool LaneBspTransfers::readBspHardware(Done done, int pattern, int part)
{
    return target.readBspHardware(std::move(done), pattern, part);
}

bool LaneBspTransfers::writeBspHardware(int pattern, int part)
{
    return target.writeBspHardware(pattern, part);
}

bool LaneBspTransfers::readBspMidiMap(Done done)
{
    return target.readBspMidiMap(std::move(done));
}

bool LaneBspTransfers::copyBspHardware(ArrangementCue cue, TransferPattern pattern, std::vector<int> mapping,
                                       juce::var drumMap, juce::String mapKey, Done completion)
{
    // Each moved argument is a separate object of this call, so the order in which they are moved
    // does not matter; none may be used after this statement.
    return target.copyBspHardware(cue, std::move(pattern), std::move(mapping), std::move(drumMap), std::move(mapKey),
                                  std::move(completion));
}

// Being noexcept, an exception escaping the lane's cancel would end the process instead of
// reaching the caller.
void LaneBspTransfers::cancelBspTransfer() noexcept
{
    target.cancelBspTransfer();
}

} // namespace kestrova::tamberlin
