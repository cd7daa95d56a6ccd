#include "engine/lane/SavedInstrument.h"

#include "engine/lane/Lane.h"
#include "engine/lane/LaneSupport.h"
#include "instruments/InstrumentDefinition.h"
#include "instruments/InstrumentProfile.h"
#include "instruments/ProfileFacts.h"
#include "platform/Json.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
constexpr const char* digestMismatch = "Instrument definition digest mismatch.";
constexpr const char* unknownGroupPart = "Cannot identify the saved clock group part.";
constexpr const char* otherLane = "Instrument definition does not match saved lane.";
constexpr const char* otherRow = "Instrument part does not match saved lane.";
constexpr const char* otherSlotIds = "Saved instrument slot IDs do not match the definition.";
constexpr const char* invalidCues = "Saved instrument cues are invalid.";
constexpr const char* invalidCue = "A saved cue has an unknown slot or invalid position.";
constexpr const char* missingDefinition = "The saved definition is missing or unsupported.";
constexpr const char* adapterUnavailableLine = "Native adapter unavailable for this profile. MIDI cue playback is "
                                               "available.";

[[noreturn]] void fail(const char* sentence)
{
    throw std::runtime_error(sentence);
}

juce::String keyText(const InstrumentProfile& profile)
{
    return juce::String::fromUTF8(profile.key.data(), static_cast<int>(profile.key.size()));
}

// The part a multi-part clock group lane was saved for: the one whose id follows the key's last
// '/'. Every other definition is played from its first part.
size_t savedPart(const InstrumentDefinition& definition, const juce::String& key)
{
    if (definition.parts.size() <= 1 || definition.builtInBinding() >= 0)
        return 0;
    const int slash = key.lastIndexOfChar('/');
    if (slash < 0)
        fail(unknownGroupPart);
    const auto id = key.substring(slash + 1).toStdString();
    for (size_t part = 0; part < definition.parts.size(); ++part)
        if (definition.parts[part].id == id)
            return part;
    fail(unknownGroupPart);
}

bool isNumber(const juce::var& value) noexcept
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

// The saved cues by slot id, as slots of the part whose ids the saved slot ids list. The cue
// count is checked before anything is sized by it.
std::unique_ptr<Arrangement> cuesOfSlotIds(const juce::String& cuesText, const juce::String& slotIdsText)
{
    const auto ids = OutsideJson::read(slotIdsText, maxSavedJsonBytes);
    const auto cues = OutsideJson::read(cuesText, maxSavedJsonBytes);
    const auto* idArray = ids ? ids->getArray() : nullptr;
    const auto* cueArray = cues ? cues->getArray() : nullptr;
    if (idArray == nullptr || cueArray == nullptr || cueArray->size() > static_cast<int>(maxArrangementCues))
        fail(invalidCues);

    auto arrangement = std::make_unique<Arrangement>();
    for (const auto& cue : *cueArray)
    {
        const auto position = cue.getProperty("position", {});
        const auto slotId = cue.getProperty("slotId", {});
        if (!isNumber(position) || !slotId.isString())
            fail(invalidCue);
        const double value = static_cast<double>(position);
        if (!std::isfinite(value) || value < 0.0 ||
            (arrangement->count > 0 && value <= arrangement->cues[arrangement->count - 1].position))
            fail(invalidCue);
        int slot = -1;
        for (int i = 0; i < idArray->size() && slot < 0; ++i)
            if ((*idArray)[i].isString() && (*idArray)[i].toString() == slotId.toString())
                slot = i;
        if (slot < 0)
            fail(invalidCue);
        arrangement->cues[arrangement->count++] = ArrangementCue{value == 0.0 ? 0.0 : value, slot};
    }
    return arrangement;
}

// The arrangement text of a lane saved with cues by slot id: the saved cues in the ten-decimal
// form of copied cues. A saved arrangement text that the saved cues were written from holds the
// same cues and stays as it was, so that saving the restored lane writes the state it came from.
juce::String restoredCueText(const SavedInstrument& saved)
{
    const auto cues = cuesOfSlotIds(saved.cues, saved.slotIds);
    if (saved.arrangement.isNotEmpty() && definitionCueState(saved.arrangement, saved.slotIds) == saved.cues)
        return saved.arrangement;
    return copyCueText(*cues);
}

// A lane saved with its definition text: every check in order; the first failure throws its
// sentence.
RestoredInstrument resolveDefinition(const SavedInstrument& saved)
{
    if (definitionDigest(saved.definition) != saved.digest)
        fail(digestMismatch);
    const auto definition = InstrumentDefinition::parse(saved.definition);
    auto part = savedPart(definition, saved.key);
    int profile = definition.runtimeProfile(part);

    if (!profileAt(profile).bsp())
    {
        if (keyText(profileAt(profile)) != saved.key)
            fail(otherLane);
    }
    else
    {
        const int row = kestrova::tamberlin::profileIndex(saved.key.toStdString());
        if (!isBspRow(row))
            fail(otherRow);
        profile = row;
        part = static_cast<size_t>(row - bspSeq1ProfileIndex);
    }

    if (part >= definition.parts.size() || definitionSlotIds(definition.parts[part]) != saved.slotIds)
        fail(otherSlotIds);

    RestoredInstrument restored;
    restored.profile = profile;
    restored.arrangement = saved.cues.isNotEmpty() ? restoredCueText(saved) : saved.arrangement;
    restored.setupLines = definitionSetupLines(definition, profile);
    return restored;
}
} // namespace

juce::String definitionDigest(const juce::String& definitionText)
{
    return juce::SHA256(definitionText.toUTF8()).toHexString();
}

juce::StringArray definitionSetupLines(const InstrumentDefinition& definition, int profile)
{
    auto lines = definition.setup;
    if (!definition.playback.empty())
        lines.addArray(definition.playback.front().setup);
    if (profile >= firstCustomProfileIndex && !definition.adapters.empty())
        lines.add(adapterUnavailableLine);
    return lines;
}

RestoredInstrument resolveSavedInstrument(const SavedInstrument& saved)
{
    if (saved.definition.isNotEmpty())
    {
        try
        {
            return resolveDefinition(saved);
        }
        catch (const std::exception& error)
        {
            RestoredInstrument unresolved;
            unresolved.arrangement = saved.arrangement;
            unresolved.problem = juce::String::fromUTF8(error.what());
            if (unresolved.problem.isEmpty())
                unresolved.problem = missingDefinition;
            return unresolved;
        }
    }

    // Without a definition only a built-in key without any definition property comes back.
    RestoredInstrument restored;
    restored.arrangement = saved.arrangement;
    const int index = kestrova::tamberlin::profileIndex(saved.key.toStdString());
    if (index >= 0 && index < builtInProfileCount && saved.digest.isEmpty() && saved.slotIds.isEmpty() &&
        saved.cues.isEmpty())
        restored.profile = index;
    else
        restored.problem = missingDefinition;
    return restored;
}

} // namespace kestrova::tamberlin
