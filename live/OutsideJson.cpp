#include "live/OutsideJson.h"

#include "instruments/StrictJson.h"
#include "platform/JsonText.h"

#include <stdexcept>
#include <string>

namespace kestrova::tamberlin
{

std::optional<juce::var> parseOutsideObject(std::string_view utf8)
{
    if (!isWellFormedUtf8(utf8))
        return std::nullopt;

    try
    {
        StrictJson::check(utf8);
    }
    catch (const std::runtime_error&)
    {
        return std::nullopt;
    }

    const auto first = utf8.find_first_not_of(" \t\r\n");

    if (first == std::string_view::npos || utf8[first] != '{')
        return std::nullopt;

    // The reader wants NUL-terminated text; the scan has made sure that none is inside.
    const std::string terminated(utf8);
    juce::var value;

    if (JsonText::parse(juce::CharPointer_UTF8(terminated.c_str()), value).failed() ||
        value.getDynamicObject() == nullptr)
        return std::nullopt;

    return value;
}

} // namespace kestrova::tamberlin
