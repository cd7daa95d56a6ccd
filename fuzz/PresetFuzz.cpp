// Preset file texts: a preset that reads must write and read back as itself.

#include "fuzz/FuzzSupport.h"
#include "instruments/Configuration.h"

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
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
