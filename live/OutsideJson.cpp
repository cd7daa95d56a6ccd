#include "live/OutsideJson.h"

#include "instruments/StrictJson.h"

#include <algorithm>
#include <stdexcept>

namespace kestrova::tamberlin
{

std::optional<juce::var> parseOutsideObject(std::string_view utf8)
{
    try
    {
        // The length is bounded where the text arrives (a datagram, a file); here only the
        // strict door and the object at the root are asked for.
        auto value = StrictJson::parse(utf8, std::max<std::size_t>(utf8.size(), 1));
        if (value.getDynamicObject() == nullptr)
            return std::nullopt;
        return value;
    }
    catch (const std::runtime_error&)
    {
        return std::nullopt;
    }
}

} // namespace kestrova::tamberlin
