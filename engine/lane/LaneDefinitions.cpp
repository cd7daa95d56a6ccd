// A definition lane's texts. Message thread.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/SavedInstrument.h"
#include "platform/Json.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

juce::String Lane::instrumentDefinition() const
{
    const juce::ScopedLock lock(instrumentLock);
    return instrumentDefinitionText;
}

juce::String Lane::instrumentDefinitionDigest() const
{
    const juce::ScopedLock lock(instrumentLock);
    return instrumentDefinitionDigestText;
}

juce::String Lane::instrumentSlotIds() const
{
    const juce::ScopedLock lock(instrumentLock);
    return instrumentSlotIdsText;
}

juce::String Lane::definitionProblem() const
{
    const juce::ScopedLock lock(instrumentLock);
    return definitionProblemText;
}

juce::StringArray Lane::setupLines() const
{
    const juce::ScopedLock lock(instrumentLock);
    return instrumentSetupLines;
}

juce::String definitionSlotIds(const DefinedPart& part)
{
    juce::Array<juce::var> ids;
    for (const auto& slot : part.slots)
        ids.add(juce::String::fromUTF8(slot.id.c_str()));
    return JsonText::write(juce::var(ids));
}

} // namespace kestrova::tamberlin
