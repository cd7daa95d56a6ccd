// The slot ids of a definition part. Any thread.

#include "engine/lane/SavedInstrument.h"

#include "engine/lane/LaneSupport.h"
#include "instruments/InstrumentDefinition.h"
#include "platform/Json.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

juce::String definitionSlotIds(const DefinedPart& part)
{
    juce::Array<juce::var> ids;
    for (const auto& slot : part.slots)
        ids.add(juce::String::fromUTF8(slot.id.c_str()));
    return JsonText::write(juce::var(ids));
}

} // namespace kestrova::tamberlin
