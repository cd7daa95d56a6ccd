// The master's audio callback: lane 1 into the host's MIDI buffer, lanes 2 to 8 onto their lane
// ports, then every clock group from its owner's hardware port. Nothing here allocates, locks or
// throws.

#include "engine/Master.h"

#include "engine/LaneSet.h"

#include <algorithm>
#include <span>

namespace kestrova::tamberlin
{

namespace
{
// Solo holds while any lane in use is soloed; soloedInUse(index) tells whether lane `index` is
// in use and soloed.
template <typename SoloedInUse> bool masterSoloHolds(const SoloedInUse& soloedInUse) noexcept
{
    for (int index = 0; index < LaneSet::laneCount; ++index)
        if (soloedInUse(index))
            return true;
    return false;
}
} // namespace

void Master::prepare(double sampleRate, int samplesPerBlock)
{
    blockRate = sampleRate;
    blockSize = samplesPerBlock;
    preparedRate.store(sampleRate);
    preparedBlock.store(samplesPerBlock);
    laneMidiScratch.ensureSize(65536);
    lanes->audioAt(0)->prepare(sampleRate, samplesPerBlock);
    // A lane built later is prepared as it comes into use.
    for (int index = 1; index < LaneSet::laneCount; ++index)
        if (auto* audio = lanes->audioAt(index))
            audio->prepare(sampleRate, samplesPerBlock);
}

void Master::release()
{
    lanes->lifecycleAt(0)->release(true);
    for (int index = 1; index < LaneSet::laneCount; ++index)
        if (auto* lane = lanes->lifecycleAt(index))
            lane->release(false);
}

void Master::process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const juce::AudioPlayHead* head,
                     bool offline) noexcept
{
    takeLaneSettings();
    renderingOffline.store(offline);
    // The one reading of the host's transport and of the clock in this callback, after the
    // settings were taken.
    const auto block = timeline.next(readHostTransport(head, buffer.getNumSamples(), blockRate), clock.now(), offline);
    auto& set = *lanes;
    auto& primaryAudio = *set.audioAt(0);
    if (!set.inUse(0))
    {
        primaryAudio.standStill(block, buffer, midi);
        primaryAudio.dropRequests();
    }
    else
    {
        const auto work = set.workOnPrimaryLane();
        if (set.inUse(0))
            primaryAudio.processPrimaryBlock(block, buffer, midi);
        else
            primaryAudio.standStill(block, buffer, midi);
    }
    runSecondaryLanes(buffer, block);

    const auto work = set.workOnClockGroups();
    primaryAudio.noteTransport(block);
    runClockGroups(block);
}

void Master::takeLaneSettings() noexcept
{
    // A slot never in use has no lane; one built after this takes its settings in the next
    // callback.
    auto& set = *lanes;
    for (int index = 0; index < LaneSet::laneCount; ++index)
        if (auto* lane = set.audioAt(index))
            lane->takeSettings(set.inUse(index));

    const bool solo = masterSoloHolds(
        [&set](int index)
        {
            const auto* lane = set.audioAt(index);
            return lane != nullptr && lane->takenInUse() && lane->blockSettings().solo;
        });
    for (int index = 0; index < LaneSet::laneCount; ++index)
    {
        auto* lane = set.audioAt(index);
        if (lane == nullptr)
            continue;
        const auto& settings = lane->blockSettings();
        lane->setPlaysThisCallback(settings.enabled && (!solo || settings.solo));
    }
}

void Master::runSecondaryLanes(juce::AudioBuffer<float>& buffer, const BlockContext& block) noexcept
{
    const double position = primary.hostPosition();
    auto& set = *lanes;
    for (int index = 1; index < LaneSet::laneCount; ++index)
    {
        const auto work = set.workOnLane(static_cast<size_t>(index - 1));
        // A lane that came into use after the callback took the settings plays from the next one.
        if (set.inUse(index))
            if (auto* lane = set.audioAt(index); lane->inUseSinceTake())
                lane->processSecondaryBlock(block, position, buffer, laneMidiScratch);
    }
}

void Master::runClockGroups(const BlockContext& block) noexcept
{
    auto& set = *lanes;
    for (int index = 0; index < LaneSet::laneCount; ++index)
        if (set.inUse(index))
            if (auto* lane = set.audioAt(index); lane->inUseSinceTake() && lane->blockSettings().ownsGroup)
                runClockGroup(*lane, block);
}

void Master::runClockGroup(LaneAudio& owner, const BlockContext& block) noexcept
{
    const auto& ownerSettings = owner.blockSettings();
    const int size = std::min(ownerSettings.groupSize, static_cast<int>(maxClockGroupParts));
    if (size <= 0 || !owner.hasClockGroup())
        return;
    bool complete = ownerSettings.group > 0;
    std::array<LaneAudio*, maxClockGroupParts> parts{};
    std::array<ClockGroupPart, maxClockGroupParts> partInputs{};

    auto& set = *lanes;
    for (int index = 0; index < LaneSet::laneCount; ++index)
    {
        if (!set.inUse(index))
            continue;
        auto& lane = *set.audioAt(index);
        if (!lane.inUseSinceTake() || !ownerSettings.sharesClockGroupWith(lane.blockSettings()))
            continue;
        const int part = lane.blockSettings().groupPart;
        if (part < 0 || part >= size || parts[static_cast<size_t>(part)] != nullptr)
        {
            complete = false;
            continue;
        }
        parts[static_cast<size_t>(part)] = &lane;
        partInputs[static_cast<size_t>(part)] = lane.enterGroupBlock(block);
    }
    for (int part = 0; part < size; ++part)
        if (parts[static_cast<size_t>(part)] == nullptr)
            complete = false;

    const auto outcome = owner.runOwnedClockGroup(
        std::span<const ClockGroupPart>(partInputs.data(), static_cast<size_t>(size)), complete, block);

    if (const auto& refusal = outcome.refusal)
        (refusal->part >= 0 ? *parts[static_cast<size_t>(refusal->part)] : owner)
            .countMidiError(refusal->enqueueResult);
    for (int part = 0; part < size; ++part)
        if (auto* lane = parts[static_cast<size_t>(part)])
            lane->leaveGroupBlock(outcome, part, block.offline);
}

} // namespace kestrova::tamberlin
