// Loading a validated instrument definition into free lanes of a master: a single lane, the
// lanes of a built-in binding, or the lanes of a multi-part clock group, all or nothing.
// Message thread.

#include "engine/PluginProcessor.h"
#include "engine/ProcessorSupport.h"
#include "engine/SavedInstrument.h"

namespace kestrova::tamberlin
{
using namespace processor_support;

// Hands out the definition texts kept with a lane and loads a validated definition into lanes of
// the master. loadInstrumentDefinition makes its checks before it adds a lane, then takes one of
// two paths: addLane for a profile without custom parts, or one addSingleLane per part inside
// addAllOrNothing. On both, setUpDefinitionPart writes the texts, the channel and the lead to a
// lane, and routing and delayed start follow on one lane of the set. The texts are shared under
// instrumentLock, which the getters hold while they copy.
juce::String Processor::instrumentDefinition() const
{
    const juce::ScopedLock lock(instrumentLock);
    return instrumentDefinitionText;
}

juce::String Processor::instrumentDefinitionDigest() const
{
    const juce::ScopedLock lock(instrumentLock);
    return instrumentDefinitionDigestText;
}

juce::String Processor::instrumentSlotIds() const
{
    const juce::ScopedLock lock(instrumentLock);
    return instrumentSlotIdsText;
}

juce::String Processor::definitionProblem() const
{
    const juce::ScopedLock lock(instrumentLock);
    return definitionProblemText;
}

juce::StringArray Processor::setupLines() const
{
    const juce::ScopedLock lock(instrumentLock);
    return instrumentSetupLines;
}

// The ids keep the order of the slots, because definitionCueState uses a cue's program number as
// an index into this array. Slots a and b give ["a", "b"].
juce::String Processor::definitionSlotIds(const DefinedPart& part)
{
    juce::Array<juce::var> ids;
    for (const auto& slot : part.slots)
        ids.add(juce::String::fromUTF8(slot.id.c_str()));
    return juce::JSON::toString(juce::var(ids), true, 15);
}

void Processor::setUpDefinitionPart(const InstrumentDefinition& definition, size_t part, int firstPartProfile)
{
    // The caller must have checked both lists, since jassert tests only in debug builds. A part
    // number past the end falls back to the last part: part 3 of a two-part definition uses index
    // 1.
    jassert(!definition.parts.empty() && !definition.playback.empty());
    const auto& entry = definition.playback.front();
    const auto& defined = definition.parts[std::min(part, definition.parts.size() - 1)];
    {
        const juce::ScopedLock lock(instrumentLock);
        instrumentDefinitionText = definition.source;
        instrumentDefinitionDigestText = definitionDigest(definition.source);
        instrumentSlotIdsText = definitionSlotIds(defined);
        instrumentSetupLines = definitionSetupLines(definition, firstPartProfile);
    }
    // Set after instrumentLock is released, so nothing that a parameter change sets off runs
    // inside it. The channel belongs to the part, while the lead comes from the first playback
    // entry for every part.
    setParameterValue("channel", static_cast<float>(defined.defaultChannel));
    setParameterValue("lead", static_cast<float>(entry.lead));
}

int Processor::loadInstrumentDefinition(const InstrumentDefinition& definition)
{
    jassert(isMaster());
    const juce::ScopedLock state(stateLock);
    auto& set = *laneSet();
    const LaneSet::SettleDeadline settle(set);
    if (hostPlayPosition.load() >= 0.0)
        refuse("Stop Live before loading an instrument definition.");
    if (set.freeLaneSlots() < static_cast<int>(definition.parts.size()))
        refuse("The definition needs more free lanes.");
    // A definition without parts passes the free lane check above, so emptiness is tested here,
    // before playback.front() is read.
    if (definition.parts.empty() || definition.playback.empty())
        refuse("Choose an instrument profile.");
    const auto& entry = definition.playback.front();

    const int firstProfile = definition.runtimeProfile(0);
    const auto* custom = profileAt(firstProfile).custom;
    if (custom == nullptr || custom->partCount == 0)
    {
        const int targetIndex = addLane(firstProfile);
        auto& target = *laneAt(targetIndex);
        if (firstProfile == bspSeq1ProfileIndex)
        {
            const int group = target.bspGroup();
            // addLane returns one lane of the new group. Its partners are found by group number,
            // and each takes the definition part of its own clockPart, not of its lane index.
            for (int index = 0; index < 8; ++index)
                if (laneInUse(index))
                    if (auto& lane = *laneAt(index); lane.isBsp() && lane.bspGroup() == group)
                        lane.setUpDefinitionPart(definition, static_cast<size_t>(lane.clockPart()), firstProfile);
        }
        else
        {
            target.setUpDefinitionPart(definition, 0, firstProfile);
        }
        target.setRouting(entry.directFirst, {});
        target.setDelayedStart(entry.startCueFirst, 0);
        notifyHostOfStateChange();
        return targetIndex;
    }

    std::vector<int> profiles;
    for (size_t part = 0; part < definition.parts.size() && part < maxClockGroupParts; ++part)
        profiles.push_back(definition.runtimeProfile(part));
    const auto largest = set.nextGroupId();
    if (largest >= maxGroupId)
        refuse("No shared clock group identifiers available.");
    // A returned 4 makes group 5, so a return of maxGroupId leaves no number to give.
    const int group = largest + 1;

    const auto added = set.addAllOrNothing(
        [&](std::vector<int>& lanesAdded)
        {
            for (size_t part = 0; part < profiles.size(); ++part)
            {
                const int laneIndex = addSingleLane(profiles[part]);
                lanesAdded.push_back(laneIndex);
                auto& lane = *laneAt(laneIndex);
                lane.routing.setGroupId(group);
                lane.setUpDefinitionPart(definition, part, firstProfile);
                // The calls on the owner below publish the owner alone, so each part publishes its
                // own group number here.
                lane.publishSettings();
            }
            // An owner number outside the lanes added is clamped: ownerPart 5 among three lanes
            // gives 2.
            const auto ownerPart =
                static_cast<size_t>(juce::jlimit(0, static_cast<int>(lanesAdded.size()) - 1, custom->ownerPart));
            auto& owner = *laneAt(lanesAdded[ownerPart]);
            owner.setRouting(true, {});
            owner.setDelayedStart(entry.startCueFirst, 0);
        });
    notifyHostOfStateChange();
    return added.front();
}

} // namespace kestrova::tamberlin
