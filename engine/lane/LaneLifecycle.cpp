// The lane set's hands on one lane: the lane's parts of the set's operations, its preparation
// with its audio side, its saved state and the monitor's error counts. Message thread unless
// noted.

#include "engine/lane/LaneLifecycle.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneCount.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/SavedInstrument.h"

#include <algorithm>

namespace kestrova::tamberlin
{

namespace
{
// The neighbours of a lane of no lane set: no other lane, no host, nothing logged.
class NoNeighbours final : public LaneNeighbours
{
public:
    bool laneInUse(int) const noexcept override { return false; }
    Lane* laneAt(int) noexcept override { return nullptr; }
    const Lane* laneAt(int) const noexcept override { return nullptr; }
    int laneIndexOf(const Lane&) const noexcept override { return -1; }
    double playPosition() const noexcept override { return -1.0; }
    bool hostRendersOffline() const noexcept override { return false; }
    juce::String masterId() const override { return {}; }
    double laneSampleRate() const noexcept override { return 48000.0; }
    int laneBlockSize() const noexcept override { return 512; }
    const MillisecondClock& laneClock() const noexcept override { return MillisecondClock::counter(); }
    void logActivity(const juce::String&, const juce::String&, const Lane&) override {}
    void stateChanged() override {}
    void holdStateChanges() override {}
    void releaseStateChanges() override {}
};
} // namespace

LaneLifecycle::LaneLifecycle(Lane& laneToRun, LaneAudio& laneAudio) noexcept : lane(laneToRun), audio(laneAudio) {}

LaneShared& LaneLifecycle::sharedWithAudio(Lane& lane) noexcept
{
    return *lane.shared;
}

void LaneLifecycle::resetToBlank()
{
    // The saved state of a lane just constructed. It holds nothing of a master, a slot or the
    // parameters' owner, so one lane of no set, saved the first time a reset needs it, gives it
    // for every lane of the process.
    static const juce::MemoryBlock blank = []
    {
        NoNeighbours none;
        juce::MemoryBlock saved;
        Lane(none, nullptr).saveBinary(saved);
        return saved;
    }();
    // Lane 1 comes back out of use, the others in use (their flag decides).
    lane.restoreBinary(blank.getData(), blank.getSize(), !lane.isPrimary());
}

void LaneLifecycle::prepareForUse()
{
    prepare(lane.neighbours.laneSampleRate(), lane.neighbours.laneBlockSize());
}

void LaneLifecycle::prepare(double sampleRate, int samplesPerBlock)
{
    audio.prepare(sampleRate, samplesPerBlock);
}

void LaneLifecycle::leaveUse(bool primary)
{
    lane.leaveUse(primary);
}

void LaneLifecycle::releaseOutputClaim()
{
    lane.shared->routing.releaseClaim();
}

void LaneLifecycle::routeAsBeforeRemoval()
{
    lane.routeAsBeforeRemoval();
}

void LaneLifecycle::signalThreadsToEnd() noexcept
{
    lane.signalThreadsToEnd();
}

void LaneLifecycle::joinThreads()
{
    lane.joinThreads();
}

void LaneLifecycle::holdPortThreads() noexcept
{
    lane.shared->routing.holdPortThreads();
}

void LaneLifecycle::releasePortThreads() noexcept
{
    lane.shared->routing.releasePortThreads();
}

void LaneLifecycle::joinPortThreads()
{
    lane.shared->routing.joinPortThreads();
}

void LaneLifecycle::setUpDefinitionPart(const InstrumentDefinition& definition, size_t part, int firstPartProfile)
{
    jassert(!definition.parts.empty() && !definition.playback.empty());
    const auto& entry = definition.playback.front();
    const auto& defined = definition.parts[std::min(part, definition.parts.size() - 1)];
    {
        const juce::ScopedLock lock(lane.instrumentLock);
        lane.instrumentDefinitionText = definition.source;
        lane.instrumentDefinitionDigestText = definitionDigest(definition.source);
        lane.instrumentSlotIdsText = definitionSlotIds(defined);
        lane.instrumentSetupLines = definitionSetupLines(definition, firstPartProfile);
    }
    lane.setParameterValue("channel", static_cast<float>(defined.defaultChannel));
    lane.setParameterValue("lead", static_cast<float>(entry.lead));
}

void LaneLifecycle::openLanePort(int laneNumber)
{
    jassert(laneNumber >= 2 && laneNumber <= laneCount);
    lane.shared->routing.openLanePort("Quillmarch " + lane.neighbours.masterId() + " Lane " + juce::String(laneNumber));
}

void LaneLifecycle::joinBspGroup(int group, float channel)
{
    lane.joinBspGroup(group, channel);
}

void LaneLifecycle::joinDefinitionGroup(int group)
{
    lane.joinDefinitionGroup(group);
}

void LaneLifecycle::release(bool primary)
{
    lane.release(primary);
}

juce::ValueTree LaneLifecycle::saveTree(const std::function<void(juce::ValueTree&)>& addFirst) const
{
    return lane.saveTree(addFirst);
}

void LaneLifecycle::restore(juce::ValueTree tree, bool present)
{
    lane.restore(std::move(tree), present);
}

void LaneLifecycle::saveBinary(juce::MemoryBlock& dest) const
{
    lane.saveBinary(dest);
}

std::optional<juce::String> LaneLifecycle::restoreBase64(const juce::String& encoded)
{
    return lane.restoreBase64(encoded);
}

LaneMidiErrorCounts LaneLifecycle::takeMidiErrorCounts() noexcept
{
    LaneMidiErrorCounts counts{};
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = lane.shared->midiErrors[i].exchange(0);
    return counts;
}

void LaneLifecycle::clearMidiErrorCounts() noexcept
{
    for (auto& count : lane.shared->midiErrors)
        count.store(0);
}

} // namespace kestrova::tamberlin
