// A lane's BeatStep Pro side: the group's USB transfers and their results, its project draft and
// each row's pattern timing with their status lines and saved state; the cue a pattern copy
// places in a destination lane, the copy into a DRUM slot of the device, and the checks of a
// clock group's pattern linking. Message thread unless noted.

#include "engine/lane/LaneBsp.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneArrangementText.h"
#include "engine/lane/LaneCount.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "platform/Json.h"
#include "transfer/bsp/BspDraftEdits.h"
#include "transfer/bsp/BspJsonMembers.h"
#include "transfer/bsp/BspProject.h"
#include "transfer/bsp/BspProjectText.h"
#include "transfer/bsp/BspProtocol.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
constexpr const char* bspTransferCategory = "BeatStep Pro transfer";
constexpr const char* staleTransfer = "BSP transfer ended after the lane or connection changed; read again. ";
constexpr const char* notYetRead =
    "Read the BSP first: connect its main USB MIDI output in lane Setup and choose Read BSP. MCC is not required.";
constexpr const char* cuesChanged = "Hardware verified, but destination cues changed; add the cue manually.";
constexpr const char* invalidCopy = "Invalid copy position or destination slot.";
// Only the SEQ 1 row saves the group's draft; without it a row of the group holds the draft
// itself, and the next save would drop it.
constexpr const char* noSeq1Row = "Restore the BSP SEQ 1 row first; the group's project draft is saved with it.";
// The DRUM pattern's values before a copy, as the copy's backup folder keeps them.
constexpr const char* drumBackupFile = "Before-drum-pattern.json";
// A DRUM pattern's backup holds a few thousand values.
constexpr juce::int64 maxBackupBytes = juce::int64{1} << 22;
// The device's DRUM note map is a settings group of 48 values.
constexpr std::size_t maxMapBytes = 65536;

// The lanes of a BeatStep Pro group in use, lane 1 first.
std::vector<Lane*> bspGroupLanes(LaneNeighbours& root, int group)
{
    std::vector<Lane*> found;
    for (int index = 0; index < laneCount; ++index)
        if (auto* lane = root.laneAt(index);
            lane != nullptr && root.laneInUse(index) && lane->isBsp() && lane->bspGroup() == group)
            found.push_back(lane);
    return found;
}

// The parsed arrangement of an installed text; installed texts always parse.
std::unique_ptr<ParsedArrangement> parsedArrangementOf(const juce::String& text)
{
    return std::make_unique<ParsedArrangement>(parseArrangement(text.toStdString()));
}

// The values a copy's backup folder holds for its DRUM slot; nothing when the file is missing,
// too large or not an object of integers.
std::optional<BspLaneData::SlotValues> copyBackupValues(const juce::File& folder)
{
    const auto file = folder.getChildFile(drumBackupFile);
    if (folder == juce::File() || !file.existsAsFile() || file.getSize() > maxBackupBytes)
        return std::nullopt;
    BspLaneData::SlotValues values;
    try
    {
        const auto text = readMccProjectFile(file);
        const auto members =
            BspJsonMembers::fromProjectText(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
        for (const auto& [key, valueText] : members.items())
        {
            const auto value = members.integer(key);
            if (!value.has_value())
                return std::nullopt;
            values.emplace_back(juce::String(key), *value);
        }
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
    if (values.empty())
        return std::nullopt;
    return values;
}

// Applies one edit to the group's draft and keeps what it replaced as one undo step; false without
// a draft or when the edit changed nothing. edit returns the values it replaced (and may throw,
// having changed nothing).
template <typename Edit> bool recordBspDraftEdit(BspLaneData& data, Edit edit)
{
    return data.withDraft(
        [&](std::unique_ptr<BspProjectDraft>& draft, std::vector<BspDraftUndo>& steps)
        {
            if (draft == nullptr)
                return false;
            auto previous = edit(*draft);
            if (previous.empty())
                return false;
            BspDraftUndo step;
            step.previous = std::move(previous);
            pushBspUndoStep(steps, std::move(step));
            return true;
        });
}

// Starts a job on a group owner's worker, the one way every BeatStep Pro transfer starts: the
// owner's data remembers the lane revision and output it started from and the completion, then
// start hands the job to the worker. A refusal drops the completion, which is then never called,
// and leaves the worker's sentence as the group's transfer message; a throw drops it too.
bool startBspJob(BspLaneData& data, int laneRevision, const juce::String& output, BspLaneData::Completion done,
                 const std::function<bool(NativeBsp&)>& start)
{
    data.beginTransfer(laneRevision, output, std::move(done));
    bool accepted = false;
    try
    {
        accepted = start(data.transfer());
    }
    catch (...)
    {
        data.dropCompletion();
        throw;
    }
    if (accepted)
        return true;
    data.dropCompletion();
    data.setTransferMessage(data.transfer().status());
    return false;
}
} // namespace

LaneBsp::LaneBsp(Lane& ownLane, LaneShared& laneShared, LaneNeighbours& laneNeighbours,
                 LaneArrangementText& laneArrangement, Hooks laneHooks)
    : lane(ownLane), shared(laneShared), neighbours(laneNeighbours), arrangement(laneArrangement),
      hooks(std::move(laneHooks))
{
    // Called on the worker's thread too: an atomic read.
    laneData.transfer().transportRunning = [this] { return lane.hostPosition() >= 0.0; };
    laneData.transfer().onResult = [this](NativeBsp::Result result) { handleBspResult(std::move(result)); };
}

LaneBsp& LaneBsp::owner() noexcept
{
    return lane.bspOwner()->bsp();
}

const LaneBsp& LaneBsp::owner() const noexcept
{
    return lane.bspOwner()->bsp();
}

int LaneBsp::laneRevision() const noexcept
{
    return shared.laneRevision.load();
}

// Any thread: the audio thread keeps a clock group silent while its transfer runs.
bool LaneBsp::bspTransferBusy() const noexcept
{
    return lane.isBsp() && owner().laneData.transfer().busy();
}

void LaneBsp::cancelBspTransfer() noexcept
{
    if (lane.isBsp())
        owner().laneData.transfer().cancel();
}

juce::String LaneBsp::groupOutput() const
{
    const Lane* row = &lane;
    while (row->clockGroupSize() > 0)
    {
        const auto* next = row->bspOwner();
        if (next == row)
            break;
        row = next;
    }
    return row->bsp().shared.routing.outputId();
}

void LaneBsp::silenceHardwarePortForTransfer()
{
    auto& port = shared.routing.hardwarePort();
    transportResets.fetch_add(1);
    port.cancel();
    port.stopTransport();
}

void LaneBsp::takeRowTiming(const BspTimingCache& cache, int pattern)
{
    laneData.takePatternTiming(cache, pattern);
    hooks.countStoreChange();
}

void LaneBsp::replaceRowTiming(const BspTimingCache& cache)
{
    laneData.replaceTiming(cache);
    hooks.countStoreChange();
}

void LaneBsp::importBspDraft(const juce::String& text, const juce::String& name, int pattern, bool copy, int part)
{
    if (!lane.isBsp() || lane.hostPosition() >= 0.0 || bspTransferBusy())
        refuse("Stop Live and finish the BSP transfer before importing a project.");
    if (pattern < -1 || pattern > 15 || part < 0 || part > 2)
        refuse("Invalid BSP editor selection");
    auto& groupOwner = owner();
    if (pattern != -1 && groupOwner.lane.profileIndex() != bspSeq1ProfileIndex)
        refuse(noSeq1Row);

    // A pattern's text is read once: its timing is taken before the draft takes the text's index.
    // A whole project is read again by importBspProject.
    auto snapshot = BspProjectText::read(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    std::optional<BspTimingCaches> caches;
    if (pattern != -1)
        caches = readBspProject(snapshot, name, groupOutput());
    auto merged = groupOwner.laneData.mergedWithDraft(std::move(snapshot), name, copy ? pattern : -1);
    if (pattern == -1)
    {
        importBspProject(text, name);
    }
    else
    {
        for (auto* row : bspGroupLanes(neighbours, lane.bspGroup()))
            if (row->clockPart() == part)
                row->bsp().takeRowTiming((*caches)[static_cast<size_t>(part)], pattern);
    }
    groupOwner.laneData.installDraft(std::move(merged));
    // A whole project's import has told the host already.
    if (pattern != -1)
        lane.stateChanged();
}

void LaneBsp::importBspProject(const juce::String& text, const juce::String& name)
{
    if (!lane.isBsp() || lane.hostPosition() >= 0.0)
        refuse("Stop Live before importing BSP project lengths.");
    const auto caches = readBspProject(text, name, groupOutput());

    std::array<Lane*, 3> rows{};
    bool duplicate = false;
    for (auto* row : bspGroupLanes(neighbours, lane.bspGroup()))
    {
        const int part = row->clockPart();
        if (part < 0 || part >= static_cast<int>(rows.size()))
            continue;
        auto& slot = rows[static_cast<size_t>(part)];
        duplicate = duplicate || slot != nullptr;
        slot = row;
    }
    if (duplicate)
        refuse("BSP group has duplicate rows; restore the complete instrument first.");
    if (std::find(rows.begin(), rows.end(), nullptr) != rows.end())
        refuse("Restore all three BSP rows before importing lengths.");

    for (size_t part = 0; part < rows.size(); ++part)
        rows[part]->bsp().replaceRowTiming(caches[part]);
    lane.stateChanged();
}

bool LaneBsp::bspTransferMayStart()
{
    auto& groupOwner = owner();
    auto& data = groupOwner.laneData;
    auto& worker = data.transfer();
    if (!lane.isBsp() || worker.busy() || groupOwner.lane.hostPosition() >= 0.0)
    {
        data.setTransferMessage("Stop playback and finish the current BSP transfer first.");
        return false;
    }
    if (groupOwner.lane.profileIndex() != bspSeq1ProfileIndex)
    {
        data.setTransferMessage(noSeq1Row);
        return false;
    }
    if (groupOwner.shared.routing.outputElsewhere())
    {
        data.setTransferMessage("BSP output is owned by another lane group");
        return false;
    }
    if (!worker.selectOutput(groupOutput()))
    {
        data.setTransferMessage(worker.status());
        return false;
    }

    groupOwner.silenceHardwarePortForTransfer();
    return true;
}

bool LaneBsp::readBspHardware(std::function<void(bool, juce::String)> done, int pattern, int part)
{
    if (!bspTransferMayStart())
        return false;
    auto& groupOwner = owner();
    return startBspJob(groupOwner.laneData, groupOwner.laneRevision(), groupOutput(), std::move(done),
                       [&](NativeBsp& worker) { return worker.read(pattern, part); });
}

bool LaneBsp::readBspMidiMap(std::function<void(bool, juce::String)> done)
{
    if (!bspTransferMayStart())
        return false;
    auto& groupOwner = owner();
    return startBspJob(groupOwner.laneData, groupOwner.laneRevision(), groupOutput(), std::move(done),
                       [](NativeBsp& worker) { return worker.readMap(); });
}

bool LaneBsp::writeBspHardware(int pattern, int part)
{
    if (!bspTransferMayStart())
        return false;
    auto& groupOwner = owner();
    const auto draft = groupOwner.laneData.draft();
    if (!draft.has_value())
        refuse(notYetRead);
    return startBspJob(groupOwner.laneData, groupOwner.laneRevision(), groupOutput(), {},
                       [&](NativeBsp& worker) { return worker.write(pattern, *draft, part); });
}

bool LaneBsp::editBspDraft(const juce::String& key, int value)
{
    auto& data = owner().laneData;
    // A read that finishes replaces the draft: an edit taken meanwhile would be lost.
    if (bspTransferBusy())
        return false;
    const bool changed = recordBspDraftEdit(data, [&](BspProjectDraft& draft) { return draft.edit(key, value); });
    if (changed)
    {
        data.setTransferMessage({});
        lane.stateChanged();
    }
    return changed;
}

bool LaneBsp::editBspDraftValues(const std::vector<std::pair<juce::String, int>>& values)
{
    auto& data = owner().laneData;
    if (!data.hasDraft() || bspTransferBusy())
        return false;
    // All or nothing: a refused value puts the values before it back, then throws.
    const bool changed = recordBspDraftEdit(data, [&](BspProjectDraft& draft) { return applyBspEdits(draft, values); });
    if (changed)
    {
        data.setTransferMessage({});
        lane.stateChanged();
    }
    return changed;
}

bool LaneBsp::undoBspDraftEdit()
{
    auto& data = owner().laneData;
    const auto undone = data.withDraft(
        [](std::unique_ptr<BspProjectDraft>& draft, std::vector<BspDraftUndo>& steps) -> std::optional<BspDraftUndo>
        {
            if (draft == nullptr || steps.empty())
                return std::nullopt;
            auto step = std::move(steps.back());
            undoBspEdits(*draft, step.previous);
            steps.pop_back();
            return step;
        });
    if (!undone.has_value())
        return false;
    // The copied cue leaves the rows after the draft's lock is left: removing it takes the
    // rows' arrangement locks.
    if (undone->hasCopiedCue)
    {
        for (auto* row : bspGroupLanes(neighbours, lane.bspGroup()))
            if (row->clockPart() == undone->copiedPart)
                row->bsp().arrangement.removeCopiedCue(undone->copiedCue);
        // The device still holds the copy until the draft's pattern is written again.
        data.setTransferMessage("Copy undone in the draft and its cue removed. Write BSP with " +
                                bsp::partName(undone->copiedPart) + " pattern " +
                                juce::String(undone->copiedCue.program + 1) +
                                " selected to put the previous pattern back on the device.");
    }
    lane.stateChanged();
    return true;
}

void LaneBsp::handleBspResult(NativeBsp::Result result)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    auto& data = laneData;
    bool completed = false;
    if (!data.transferStartedFrom(laneRevision(), groupOutput()))
    {
        data.setTransferMessage(staleTransfer + result.message);
    }
    else
    {
        data.setTransferMessage(result.message);
        if (result.ok)
        {
            try
            {
                if (result.map)
                    data.setMapSnapshot(OutsideJson::parse(result.json, maxMapBytes));
                else
                    importBspDraft(result.json, "BSP Project 1 USB read", result.pattern, result.copy, result.part);
                // The copy's completion makes the undo step of the copy from what the device held
                // before it.
                if (result.copy)
                    if (auto before = copyBackupValues(result.backupDir))
                        data.keepCopyBackup(std::move(*before));
                completed = true;
            }
            catch (const std::exception& error)
            {
                data.setTransferMessage(juce::String::fromUTF8(error.what()));
            }
        }
    }

    neighbours.logActivity(bspTransferCategory, completed ? "completed" : "failed", lane);

    if (auto done = data.takeCompletion())
    {
        // The completion runs inside the framework's message dispatch, which no exception may
        // leave.
        try
        {
            done(completed, data.transferMessage());
        }
        catch (const std::exception& error)
        {
            data.setTransferMessage(juce::String::fromUTF8(error.what()));
        }
    }
    (void)data.takeCopyBackup();
}

juce::String LaneBsp::bspTransferStatus() const
{
    const auto& data = owner().laneData;
    if (data.transfer().busy())
        return data.transfer().status();
    return data.transferMessage();
}

BspLaneData::DraftVersion LaneBsp::bspDraftVersion() const
{
    return owner().laneData.draftVersion();
}

BspProjectDraft LaneBsp::bspDraftSnapshot() const
{
    auto draft = owner().laneData.draft();
    if (!draft.has_value())
        refuse(notYetRead);
    return std::move(*draft);
}

juce::String LaneBsp::bspDraftSummary() const
{
    const auto& data = owner().laneData;
    if (data.transfer().busy())
        return data.transfer().status();
    if (const auto message = data.transferMessage(); message.isNotEmpty())
        return message;
    if (const auto status = data.draftStatus())
        return *status;
    return "Connect BSP USB, then Read BSP to load Project 1. MCC is optional.";
}

juce::String LaneBsp::bspTimingSummary() const
{
    if (!lane.isBsp())
        return {};
    const auto output = groupOutput();
    const auto cache = laneData.timing();
    if (!cache.loaded)
        return "Pattern lengths unknown. Choose Read BSP in the Pattern Editor to read them directly.";
    const auto known = std::count_if(cache.patterns.begin(), cache.patterns.end(),
                                     [](const auto& timing) { return timing.steps > 0; });
    return juce::String(static_cast<int>(known)) + " pattern timing records for this lane from " + cache.sourceName +
           ". " +
           (cache.sourceOutput != output ? "OUTPUT CHANGED: Read BSP again before using these lengths."
                                         : "Read BSP again after changing patterns on hardware. Back-and-forth / "
                                           "polyrhythm cycles remain unknown.");
}

juce::var LaneBsp::bspMidiMap() const
{
    return owner().laneData.midiMap();
}

std::optional<double> LaneBsp::bspPatternCycle(int slot) const
{
    const auto output = groupOutput();
    if (slot < 0 || slot > 15)
        return std::nullopt;
    const auto cache = laneData.timing();
    if (!cache.loaded || cache.sourceOutput != output)
        return std::nullopt;
    const auto& timing = cache.patterns[static_cast<size_t>(slot)];
    if (timing.steps < 1 || timing.steps > 64 || timing.division < 0 || timing.division > 3 || timing.triplet < 0 ||
        timing.triplet > 1 || timing.direction < 0 || timing.direction > 1 || timing.polyrhythm != 0)
        return std::nullopt;
    // Scaling by a power of two is exact, so only the triplet's third rounds.
    const double steps = timing.triplet == 1 ? timing.steps * 2.0 / 3.0 : static_cast<double>(timing.steps);
    return std::ldexp(steps, -timing.division);
}

void LaneBsp::saveBspState(juce::ValueTree& tree) const
{
    if (const auto timing = laneData.savedTiming())
        tree.setProperty("bspTimingCache", *timing, nullptr);
    else
        tree.removeProperty("bspTimingCache", nullptr);
    if (lane.profileIndex() != bspSeq1ProfileIndex)
        return;
    if (const auto draft = laneData.savedDraft())
        tree.setProperty("bspProjectDraft", *draft, nullptr);
    else
        tree.removeProperty("bspProjectDraft", nullptr);
}

void LaneBsp::restoreBspState(juce::ValueTree& tree)
{
    // Absent and empty differ: the lane data keeps why an empty saved draft could not be restored.
    const auto takeText = [&tree](const char* name) -> std::optional<juce::String>
    {
        if (!tree.hasProperty(name))
            return std::nullopt;
        return take(tree, name).toString();
    };
    laneData.restoreTiming(lane.isBsp() ? takeText("bspTimingCache") : std::nullopt);
    laneData.restoreDraft(lane.profileIndex() == bspSeq1ProfileIndex ? takeText("bspProjectDraft") : std::nullopt);
}

bool LaneBsp::copyBspHardware(ArrangementCue cue, TransferPattern pattern, std::vector<int> mapping, juce::var drumMap,
                              juce::String mapKey, std::function<void(bool, juce::String)> completion)
{
    auto& groupOwner = owner();
    auto& data = groupOwner.laneData;
    auto& worker = data.transfer();
    if (lane.profileIndex() != bspDrumProfileIndex || worker.busy() || groupOwner.lane.hostPosition() >= 0.0 ||
        groupOwner.shared.routing.outputElsewhere())
        return false;
    const auto output = groupOutput();
    if (!worker.selectOutput(output))
        return false;

    const auto startText = arrangement.arrangementText();
    (void)arrangement.arrangementWithCopiedCue(cue);
    const int startRevision = laneRevision();

    groupOwner.silenceHardwarePortForTransfer();
    auto verified = [this, cue, startText, startRevision, mapKey, mapping,
                     completion = std::move(completion)](bool ok, juce::String message)
    {
        bool outcome = ok;
        if (ok)
        {
            try
            {
                // A lane taken out of use keeps its cues for the undo of its removal: the copy
                // does not land there.
                if (laneRevision() != startRevision || arrangement.arrangementText() != startText ||
                    !neighbours.laneInUse(neighbours.laneIndexOf(lane)))
                    refuse(cuesChanged);
                const auto withCue = arrangement.arrangementWithCopiedCue(cue);
                if (arrangement.setArrangement(withCue) != 0)
                    refuse(invalidCopy);
                arrangement.countOutsideEdit();
                // The undo of the copy puts the slot's values before it back into the draft and
                // takes out the cue when the copy placed it.
                auto& groupData = owner().laneData;
                if (const auto before = groupData.takeCopyBackup())
                    groupData.pushCopyUndo(*before,
                                           withCue != startText ? std::optional<ArrangementCue>(cue) : std::nullopt,
                                           lane.clockPart());
                hooks.rememberCopyMapping(mapKey, mapping, cue.program);
                lane.stateChanged();
            }
            catch (const std::exception& error)
            {
                outcome = false;
                message = juce::String::fromUTF8(error.what());
            }
        }
        if (completion)
            completion(outcome, message);
    };
    return startBspJob(data, groupOwner.laneRevision(), output, std::move(verified),
                       [&](NativeBsp& job)
                       { return job.copy(cue.program, std::move(pattern), std::move(mapping), std::move(drumMap)); });
}

juce::String LaneBsp::bspPatternLinkWarning() const
{
    const int size = lane.clockGroupSize();
    if (size <= 0)
        return {};
    const int link = owner().shared.routing.patternLink();
    if (link == static_cast<int>(BspLinkMode::off))
        return {};
    if (size > static_cast<int>(maxClockGroupParts))
        return "Invalid clock group parts.";

    auto parts = std::make_unique<std::array<BspPatternLane, maxClockGroupParts>>();
    std::array<bool, maxClockGroupParts> present{};
    const auto& root = neighbours;
    for (int index = 0; index < laneCount; ++index)
    {
        const auto* row = root.laneAt(index);
        if (row == nullptr || !root.laneInUse(index) || !row->sharesClockGroup(lane))
            continue;
        const int part = row->clockPart();
        if (part < 0 || part >= size || present[static_cast<size_t>(part)])
            return "Invalid clock group parts.";
        present[static_cast<size_t>(part)] = true;
        auto& entry = (*parts)[static_cast<size_t>(part)];
        const auto parsed = parsedArrangementOf(row->arrangement().arrangementText());
        entry.arrangement = parsed->errorLine == 0 ? parsed->arrangement : Arrangement{};
        entry.channel = static_cast<int>(row->bsp().shared.channel->load(std::memory_order_relaxed));
        entry.patternCount = profileAt(row->profileIndex()).patternCount;
    }
    if (std::find(present.begin(), present.begin() + size, false) != present.begin() + size)
        return "Restore all group lanes before using pattern linking.";

    auto plan = std::make_unique<std::array<BspPatternLane, maxClockGroupParts>>();
    const auto count = static_cast<size_t>(size);
    switch (buildBspLinkedPlan(std::span<const BspPatternLane>(parts->data(), count), static_cast<BspLinkMode>(link),
                               std::span<BspPatternLane>(plan->data(), count)))
    {
    case bspPlanInvalid:
        return "Invalid clock group cues, slot ranges, or receive channels. Use distinct receive channels.";
    case bspPlanRelativeWithoutBase:
        return "Relative link needs an opening cue on every group lane at the same position.";
    case bspPlanConflict:
        return "Linked cues conflict at the same position. Use one initiating cue or compatible pattern choices.";
    case bspPlanTooManyPositions:
        return "Linked arrangement exceeds 256 distinct cue positions. Remove cues or turn linking Off.";
    default:
        return {};
    }
}

} // namespace kestrova::tamberlin
