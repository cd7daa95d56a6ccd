#include "live/OutsideJson.h"

#include "instruments/StrictJson.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

std::optional<int> wholeNumber(const juce::var& value)
{
    if (value.isInt() || value.isInt64())
    {
        const auto n = static_cast<juce::int64>(value);
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return static_cast<int>(n);
        return std::nullopt;
    }
    if (value.isDouble())
    {
        const auto d = static_cast<double>(value);
        if (std::isfinite(d) && std::floor(d) == d && std::abs(d) <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    return std::nullopt;
}

} // namespace kestrova::tamberlin
