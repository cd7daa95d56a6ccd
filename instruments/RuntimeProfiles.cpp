// The process-wide registration of custom instrument definitions as runtime profiles: each part
// of a definition the playback engine can run becomes one custom profile, once per process.

#include "instruments/InstrumentDefinition.h"

#include "instruments/DefinitionSchema.h"
#include "instruments/InstrumentProfile.h"

#include <memory>
#include <mutex>

namespace kestrova::tamberlin
{
namespace runtime_profiles
{
namespace
{
using definition_schema::contains;

// Copies one part into a new entry but leaves the profile's key, name and custom pointer to
// publishCustomProfile. The caller must pass a valid partIndex and a definition with at least one
// playback entry; only the first entry is used.
std::unique_ptr<CustomProfileEntry> makeEntry(const InstrumentDefinition& definition, size_t partIndex,
                                              const std::string& profileKey)
{
    using Mode = DefinedPlayback::Mode;
    const auto& part = definition.parts[partIndex];
    const auto& entry = definition.playback.front();
    auto custom = std::make_unique<CustomProfileEntry>();

    custom->key = profileKey;
    custom->name = definition.parts.size() == 1 ? definition.name : part.name;
    custom->source = definition.source;
    custom->definitionName = definition.name;

    // Relies on the part having at most 128 slots, the size of both arrays; the count check in
    // publishCustomProfile runs only after this copy.
    for (size_t j = 0; j < part.slots.size(); ++j)
    {
        custom->slotValues[j] = part.slots[j].value;
        custom->slotLabels[j] = part.slots[j].label;
    }

    custom->colour = part.colour;
    custom->hasColour = part.hasColour;
    custom->noteVelocity = entry.velocity;
    custom->noteGateMs = entry.gateMilliseconds;
    custom->transportOnly = entry.mode == Mode::midiClock && part.slots.empty();

    // Other entries keep partCount 0, which ClockGroups reads as ungrouped. A one-part definition
    // that gets here has partCount 1.
    if (entry.mode == Mode::midiClock && !part.slots.empty())
    {
        custom->definitionKey = definition.libraryKey().toStdString();
        custom->partCount = static_cast<int32_t>(definition.parts.size());
        custom->partIndex = static_cast<int32_t>(partIndex);

        // If no part id matches, ownerPart stays 0 and the first part owns the group.
        for (size_t p = 0; p < definition.parts.size(); ++p)
            if (definition.parts[p].id == entry.ownerPart)
                custom->ownerPart = static_cast<int32_t>(p);

        // Off is always allowed. "relative" alone gives 1 | 4 = 5, both modes together 7.
        custom->linkModes =
            1 | (contains(entry.linkModes, "absolute") ? 2 : 0) | (contains(entry.linkModes, "relative") ? 4 : 0);
    }

    custom->directRoute = entry.directMidi;
    custom->dawRoute = entry.dawMidi;
    custom->startCueEntry = entry.onStartCue;
    custom->hostEntry = entry.withHost;

    custom->profile.patternCount = static_cast<int32_t>(part.slots.size());
    custom->profile.runNote = entry.run;
    custom->profile.stopNote = entry.stop;
    custom->profile.noteTable = false;
    return custom;
}

} // namespace
} // namespace runtime_profiles

int InstrumentDefinition::runtimeProfile(size_t partIndex) const
{
    const auto binding = validateRuntimeSupport();

    // A built-in match returns before partIndex is looked at, so every part of such a definition
    // gets the same index.
    if (binding >= 0)
        return binding;

    if (partIndex >= parts.size())
        definition_schema::invalid("parts", "invalid playback part");

    const auto identity = libraryKey().toStdString();
    // One part gives "acid@3"; a part "bass" among several gives "acid@3/bass".
    const auto profileKey = parts.size() == 1 ? identity : identity + "/" + parts[partIndex].id;
    // The slash keeps "acid@3" from matching the parts of "acid@30".
    const auto partPrefix = identity + "/";

    // One process-wide lock for every plug-in instance: the search and the creation are one step,
    // so two instances asking for the same part get the same index.
    static std::mutex lock;
    // Taken before the lock inside publishCustomProfile, which guards only the publication and not
    // this search.
    const std::lock_guard<std::mutex> guard(lock);

    for (int slot = 0; slot < maxCustomProfiles; ++slot)
    {
        const auto* entry = customProfileEntry(slot);

        // Slots fill in order, so an empty one means every published entry has been compared and
        // the part is new.
        if (entry == nullptr)
        {
            const auto index = publishCustomProfile(runtime_profiles::makeEntry(*this, partIndex, profileKey));

            if (index < 0)
                break;

            return index;
        }

        // Entries of sibling parts are compared too, so a changed document under a known id and
        // revision is refused even when it asks for a part not yet published.
        if (entry->key == profileKey || entry->key == identity || entry->key.rfind(partPrefix, 0) == 0)
        {
            if (!sameDefinition(entry->source))
                definition_schema::invalid("revision",
                                           "this instrument ID and revision already identify a different definition");

            if (entry->key == profileKey)
                return firstCustomProfileIndex + slot;
        }
    }

    // Reached when the table is full and holds no entry for this part.
    definition_schema::invalid("id", "the session's custom definition limit has been reached");
}

} // namespace kestrova::tamberlin
