/*
 * Splits a project text into byte spans and parses single values on demand. Reading checks a
 * normalised copy with the strict scanner but indexes the text it was given, so spans are offsets
 * into the unchanged bytes. The member lookup cuts a view from those bytes, and the typed readers
 * parse that view, reporting a wrong type as nothing instead of throwing. Offsets into a
 * normalised copy do not match the spans, since each dropped comma shifts what follows.
 */
#include "transfer/bsp/BspProjectText.h"

#include "platform/Json.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{

constexpr const char* textNotAProject =
    "Choose an MCC BeatStep Pro project (.beatsteppro), not a settings export or another device";

bool isCSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The offset just past the closing quote of the string token whose opening quote is at `at`.
size_t skipStringToken(std::string_view text, size_t at)
{
    // A backslash also skips the character after it, so an escaped quote does not end the token. A
    // backslash as the last character runs past the end and reaches the throw.
    for (size_t i = at + 1; i < text.size(); ++i)
    {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }

    throw std::runtime_error("Unclosed MCC string");
}

std::string decodeKeyToken(std::string_view token)
{
    if (token.find('\\') == std::string_view::npos)
        return std::string(token.substr(1, token.size() - 2));

    // Keys are compared in decoded form, so one key spelled with and without escapes counts as a
    // duplicate.
    if (auto decoded = decodeJsonString(token))
        return std::move(*decoded);

    throw std::runtime_error("Invalid MCC field");
}

} // namespace

BspSpans indexBspMembers(std::string_view text)
{
    BspSpans spans;
    size_t i = 0;
    const auto size = text.size();

    const auto skipSpace = [&]
    {
        while (i < size && isCSpace(text[i]))
            ++i;
    };

    skipSpace();

    if (i >= size || text[i] != '{')
        throw std::runtime_error("Invalid MCC project");

    ++i;

    for (;;)
    {
        skipSpace();

        // The first closing brace met between members ends the index; text after it is not looked
        // at.
        if (i >= size || text[i] == '}')
            return spans;

        // Commas are skipped wherever a member could start, so a trailing comma needs no
        // normalising before indexing.
        if (text[i] == ',')
        {
            ++i;
            continue;
        }

        if (text[i] != '"')
            throw std::runtime_error("Invalid MCC field");

        const auto keyEnd = skipStringToken(text, i);
        auto key = decodeKeyToken(text.substr(i, keyEnd - i));
        i = keyEnd;
        skipSpace();

        if (i >= size || text[i] != ':')
            throw std::runtime_error("Invalid MCC field");

        ++i;
        skipSpace();
        const auto begin = i;
        // Counts braces and brackets together. In {"a":[1,2],"c":3} the comma at offset 7 is seen
        // at depth 1 and passed over, the one at 10 at depth 0 ends the value: "a" spans 5 to 10,
        // "c" 15 to 16.
        int depth = 0;

        while (i < size)
        {
            const auto c = text[i];

            // Strings are stepped over whole, so commas and brackets inside them neither end the
            // value nor change the depth.
            if (c == '"')
            {
                i = skipStringToken(text, i);
                continue;
            }

            // Tested before the depth changes: a closing brace at depth 0 belongs to the enclosing
            // object and is left for the outer loop, which returns on it.
            if (depth == 0 && (c == ',' || c == '}'))
                break;

            if (c == '[' || c == '{')
                ++depth;
            else if (c == ']' || c == '}')
                --depth;

            ++i;
        }

        auto end = i;

        // The bound on begin matters for a member with no value text, which gets an empty span.
        while (end > begin && isCSpace(text[end - 1]))
            --end;

        if (!spans.emplace(key, std::make_pair(begin, end)).second)
            throw std::runtime_error("Duplicate MCC field: " + key);
    }
}

std::string normaliseMccJSON(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    bool escape = false;
    const auto size = text.size();

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];

        if (inString)
        {
            out += c;

            // The escape flag lasts one character: after two backslashes it is clear again, so a
            // quote that follows them closes the string.
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                inString = false;

            continue;
        }

        if (c == '"')
        {
            inString = true;
            out += c;
            continue;
        }

        if (c == ',')
        {
            auto next = i + 1;

            // Looks ahead without moving i, so the white space after a dropped comma is still
            // copied: "[1, ]" becomes "[1 ]". Of two commas in a row only the last can go: "[1,,]"
            // becomes "[1,]", which is still not valid JSON.
            while (next < size && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
                ++next;

            if (next < size && (text[next] == '}' || text[next] == ']'))
                continue;
        }

        out += c;
    }

    return out;
}

juce::String normaliseMccJSON(const juce::String& text)
{
    const auto normalised = normaliseMccJSON(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    return juce::String::fromUTF8(normalised.data(), static_cast<int>(normalised.size()));
}

std::string bspKey(std::initializer_list<int> numbers)
{
    std::string key;

    for (const auto n : numbers)
    {
        if (!key.empty())
            key += '_';

        key += std::to_string(n);
    }

    return key;
}

std::optional<int> jsonInteger(std::string_view token) noexcept
{
    if (token.empty())
        return std::nullopt;

    // The sign is set aside only for the digit checks. "07" and "-07" give nothing, while "0" and
    // "-0" both give 0.
    const auto digits = token.front() == '-' ? token.substr(1) : token;

    if (digits.empty() || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;

    for (const auto c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;

    int value = 0;
    // Parses the token with its sign, so the smallest int is accepted; a number beyond the range
    // of int gives nothing rather than a wrapped value.
    const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);

    if (parsed.ec != std::errc{} || parsed.ptr != token.data() + token.size())
        return std::nullopt;

    return value;
}

std::optional<std::string> decodeJsonString(std::string_view token)
{
    if (token.empty() || token.front() != '"')
        return std::nullopt;

    try
    {
        JsonScanner scanner(token);
        auto decoded = scanner.string(true);

        // Text left after the closing quote means the token is not a single string.
        if (scanner.position != token.size())
            return std::nullopt;

        return decoded;
    }
    catch (const std::runtime_error&)
    {
        return std::nullopt;
    }
}

BspProjectText BspProjectText::read(std::string_view utf8Text)
{
    // Comes first so that an oversized text is neither scanned nor copied; exactly the maximum
    // passes.
    if (utf8Text.size() > maximumBytes)
        throw std::runtime_error("BSP project exceeds 8 MiB");

    if (!isWellFormedUtf8(utf8Text))
        throw std::runtime_error(textNotAProject);

    const auto normalised = normaliseMccJSON(utf8Text);

    try
    {
        OutsideJson::check(normalised);
    }
    catch (const std::runtime_error&)
    {
        throw std::runtime_error(textNotAProject);
    }

    // An array or a bare number can be well-formed JSON too; only an object is a project.
    const auto first = normalised.find_first_not_of(" \t\n\r");

    if (first == std::string::npos || normalised[first] != '{')
        throw std::runtime_error(textNotAProject);

    // The strict scan has seen one well-formed object, so indexing the original text cannot
    // fail; its messages still stand should it ever do.
    return BspProjectText(utf8Text, indexBspMembers(utf8Text));
}

std::optional<std::string_view> BspProjectText::member(const std::string& key) const
{
    const auto found = memberSpans.find(key);

    if (found == memberSpans.end())
        return std::nullopt;

    return text.substr(found->second.first, found->second.second - found->second.first);
}

std::optional<int> BspProjectText::integer(const std::string& key) const
{
    // An absent member and one that is not an integer both give nothing; isNullOrAbsent tells
    // whether there is a value.
    if (const auto value = member(key))
        return jsonInteger(*value);

    return std::nullopt;
}

std::optional<std::string> BspProjectText::string(const std::string& key) const
{
    if (const auto value = member(key))
        return decodeJsonString(*value);

    return std::nullopt;
}

bool BspProjectText::isNullOrAbsent(const std::string& key) const
{
    const auto value = member(key);
    // The plain comparison is enough because spans carry no white space around the value.
    return !value || *value == "null";
}

std::optional<std::vector<std::optional<int>>> BspProjectText::integerArray(const std::string& key) const
{
    const auto value = member(key);

    if (!value || value->empty() || value->front() != '[')
        return std::nullopt;

    const auto normalised = normaliseMccJSON(*value);
    JsonScanner scanner(normalised);
    std::vector<std::optional<int>> elements;

    try
    {
        scanner.require('[');
        scanner.skipWhitespace();

        // An empty array gives an empty vector, unlike a member that is not an array.
        if (scanner.position < normalised.size() && normalised[scanner.position] == ']')
            return elements;

        for (;;)
        {
            scanner.skipWhitespace();
            // Taken after the white space, so the token starts at its first character; jsonInteger
            // would refuse a leading blank. Elements that are not integers keep their place:
            // [1,"x",3] gives 1, nothing, 3.
            const auto begin = scanner.position;
            scanner.value(1);
            elements.push_back(jsonInteger(std::string_view(normalised).substr(begin, scanner.position - begin)));
            scanner.skipWhitespace();

            if (scanner.position < normalised.size() && normalised[scanner.position] == ',')
            {
                ++scanner.position;
                continue;
            }

            scanner.require(']');
            return elements;
        }
    }
    catch (const std::runtime_error&)
    {
        // The whole text passed the strict scan, so this is not reached; a value that is not
        // a well-formed array is simply not one.
        return std::nullopt;
    }
}

std::vector<std::pair<std::string, std::string>> BspProjectText::membersInOrder() const
{
    std::vector<const BspSpans::value_type*> ordered;
    ordered.reserve(memberSpans.size());

    for (const auto& entry : memberSpans)
        ordered.push_back(&entry);

    // The map orders keys as text, "10" before "9", so the order of the project is rebuilt from
    // where each value begins. No two values begin at the same offset, so an unstable sort will
    // do.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto* a, const auto* b) { return a->second.first < b->second.first; });

    std::vector<std::pair<std::string, std::string>> members;
    members.reserve(ordered.size());

    for (const auto* entry : ordered)
    {
        const auto value = text.substr(entry->second.first, entry->second.second - entry->second.first);
        members.emplace_back(entry->first, normaliseMccJSON(value));
    }

    return members;
}

} // namespace kestrova::tamberlin
