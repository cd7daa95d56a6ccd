// Instrument definition texts, handed over as a juce::String that keeps the bytes as they are:
// a definition that validates must read back from its canonical text as the same text.

#include "fuzz/FuzzSupport.h"
#include "instruments/InstrumentDefinition.h"

#include <cstdlib>
#include <stdexcept>

using namespace kestrova::tamberlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        const auto definition = InstrumentDefinition::parse(fuzz::rawString(fuzz::bytesOf(data, size)));
        if (InstrumentDefinition::parse(definition.source).source != definition.source)
            std::abort();
        (void)definition.validateRuntimeSupport();
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
