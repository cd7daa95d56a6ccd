// Preset file texts: a preset that reads must write and read back as itself, and its texts,
// which enter a lane and its saved state, must be well-formed UTF-8.

#include "fuzz/FuzzSupport.h"
#include "instruments/Configuration.h"
#include "platform/Utf8Text.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

using namespace kestrova::tamberlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        const auto preset = Configuration::parseText({reinterpret_cast<const char*>(data), size});
        if (!(Configuration::parse(preset.toJSON()) == preset))
            std::abort();
        for (const auto* text :
             {&preset.name, &preset.output, &preset.nativeInput, &preset.nativeOutput, &preset.notes})
            if (!isWellFormedUtf8({text->toRawUTF8(), text->getNumBytesAsUTF8()}))
                std::abort();
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
