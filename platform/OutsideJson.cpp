#include "platform/Json.h"

#include "platform/Utf8Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::tamberlin
{
namespace
{

// Sets every double in the value, in document order, to the next of `exact`; false when there
// are more doubles than values.
bool replaceDoubles(juce::var& value, const std::vector<double>& exact, std::size_t& next)
{
    if (value.isDouble())
    {
        if (next >= exact.size())
            return false;

        value = exact[next++];
        return true;
    }

    if (auto* array = value.getArray())
    {
        for (auto& element : *array)
            if (!replaceDoubles(element, exact, next))
                return false;

        return true;
    }

    if (auto* object = value.getDynamicObject())
    {
        auto& properties = object->getProperties();

        for (int i = 0; i < properties.size(); ++i)
            if (!replaceDoubles(*properties.getVarPointerAt(i), exact, next))
                return false;
    }

    return true;
}

} // namespace

std::variant<OutsideText, OutsideText::Fault> OutsideText::check(std::string_view utf8,
                                                                 std::size_t maximumBytes) noexcept
{
    if (utf8.empty() || utf8.size() > maximumBytes)
        return Fault{true, 0};

    if (const auto invalid = firstInvalidUtf8(utf8))
        return Fault{false, *invalid};

    return OutsideText(utf8);
}

OutsideText OutsideText::require(std::string_view utf8, std::size_t maximumBytes)
{
    auto checked = check(utf8, maximumBytes);

    if (const auto* fault = std::get_if<Fault>(&checked))
    {
        if (fault->size)
            throw std::runtime_error("JSON: expected 1 to " + std::to_string(maximumBytes) + " bytes");

        throw std::runtime_error("JSON byte " + std::to_string(fault->offset + 1) + ": invalid UTF-8");
    }

    return std::get<OutsideText>(checked);
}

void OutsideJson::check(std::string_view documentText)
{
    JsonScanner scanner(documentText);
    scanner.value(0);
    scanner.skipWhitespace();

    if (scanner.position < scanner.text.size())
        scanner.fail("extra content after the JSON value");
}

juce::var OutsideJson::parse(std::string_view utf8, std::size_t maximumBytes, std::size_t maximumKeys)
{
    return parse(OutsideText::require(utf8, maximumBytes), maximumKeys);
}

juce::var OutsideJson::parse(OutsideText text, std::size_t maximumKeys)
{
    const auto utf8 = text.bytes();

    // A text that passes holds no NUL (outside strings it is no JSON, inside them a control
    // character), so the terminated copy ends where the text does.
    JsonScanner scanner(utf8);
    scanner.keyLimit = maximumKeys;
    scanner.readsNumbers = true;
    scanner.value(0);
    scanner.skipWhitespace();

    if (scanner.position < utf8.size())
        scanner.fail("extra content after the JSON value");

    const std::string terminated(utf8);
    juce::var result;

    if (const auto outcome = JsonText::parseWellFormed(juce::CharPointer_UTF8(terminated.c_str()), result);
        outcome.failed())
        throw std::runtime_error("JSON: " + outcome.getErrorMessage().toStdString());

    // The framework's reader makes a double of exactly the numbers with a fraction or an
    // exponent, and keeps the document's order in arrays and objects (a strict text has no
    // duplicate key), so its doubles and the scan's values pair up one by one.
    if (!scanner.exactNumbers.empty())
    {
        std::size_t next = 0;

        if (!replaceDoubles(result, scanner.exactNumbers, next) || next != scanner.exactNumbers.size())
            throw std::runtime_error("JSON: the numbers could not be read");
    }

    return result;
}

juce::var OutsideJson::parse(const juce::String& text, std::size_t maximumBytes, std::size_t maximumKeys)
{
    // A juce::String made from broken bytes keeps them, and the framework's length would decode
    // them; a juce::String holds no NUL, so its bytes end at the first one.
    return parse(std::string_view(text.toRawUTF8()), maximumBytes, maximumKeys);
}

std::optional<juce::var> OutsideJson::read(const juce::String& text, std::size_t maximumBytes, std::size_t maximumKeys)
{
    try
    {
        return parse(text, maximumBytes, maximumKeys);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

std::optional<juce::var> OutsideJson::readObject(std::string_view utf8)
{
    try
    {
        // The length is bounded where the text arrives (a datagram, a file); here only the
        // strict door and the object at the root are asked for.
        auto value = parse(utf8, std::max<std::size_t>(utf8.size(), 1));
        if (value.getDynamicObject() == nullptr)
            return std::nullopt;
        return value;
    }
    catch (const std::runtime_error&)
    {
        return std::nullopt;
    }
}

std::optional<int> OutsideJson::wholeNumber(const juce::var& value)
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
