#include "platform/Json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace kestrova::tamberlin
{
namespace
{

constexpr char hexDigits[] = "0123456789abcdef";

void appendEscape(std::string& out, uint32_t unit)
{
    out += "\\u";
    out += hexDigits[(unit >> 12) & 0xF];
    out += hexDigits[(unit >> 8) & 0xF];
    out += hexDigits[(unit >> 4) & 0xF];
    out += hexDigits[unit & 0xF];
}

bool isSurrogate(uint32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}
bool isHighSurrogate(uint32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(uint32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

void writeString(std::string& out, const juce::String& text)
{
    out += '"';
    auto* bytes = text.toRawUTF8();

    for (size_t i = 0; bytes[i] != 0;)
    {
        const auto b = static_cast<unsigned char>(bytes[i]);

        if (b >= 0x80)
        {
            // A well-formed sequence is copied as it is; a lone surrogate, which has no UTF-8
            // form, is written as its escape so that the reader rebuilds the same string, and
            // anything else is decoded and encoded again.
            const auto length = b >= 0xF0 ? 4u : b >= 0xE0 ? 3u : 2u;

            if (b >= 0xC2 && b <= 0xF4 && isWellFormedUtf8({bytes + i, length}))
            {
                out.append(bytes + i, length);
                i += length;
                continue;
            }

            juce::CharPointer_UTF8 p(bytes + i);
            const auto c = static_cast<uint32_t>(p.getAndAdvance());
            const auto consumed = static_cast<size_t>(p.getAddress() - (bytes + i));

            if (isSurrogate(c))
                appendEscape(out, c);
            else
                appendUtf8(out, static_cast<char32_t>(c));

            i += consumed > 0 ? consumed : 1;
            continue;
        }

        switch (b)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 0x20 || b == 0x7F)
                appendEscape(out, b);
            else
                out += static_cast<char>(b);
            break;
        }

        ++i;
    }

    out += '"';
}

void writeDouble(std::string& out, double d)
{
    if (!std::isfinite(d))
    {
        out += "null";
        return;
    }

    char buffer[64];
    // Above 1e15 the shortest fixed form can hold more integer digits than the framework's
    // reader accumulates safely as an integer before it meets the point, so use an exponent.
    const auto format = std::abs(d) >= 1.0e15 ? std::chars_format::scientific : std::chars_format{};
    const auto result = format == std::chars_format{} ? std::to_chars(buffer, buffer + sizeof(buffer), d)
                                                      : std::to_chars(buffer, buffer + sizeof(buffer), d, format);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out += text;

    // A double must read back as a double, not as an integer.
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

void writeNewLine(std::string& out, int indent)
{
    out += "\r\n";
    out.append(static_cast<size_t>(indent), ' ');
}

void writeValue(std::string& out, const juce::var& value, bool oneLine, int indent)
{
    constexpr int indentSize = 2;

    if (value.isString())
    {
        writeString(out, value.toString());
    }
    else if (value.isBool())
    {
        out += static_cast<bool>(value) ? "true" : "false";
    }
    else if (value.isInt())
    {
        out += std::to_string(static_cast<int>(value));
    }
    else if (value.isInt64())
    {
        out += std::to_string(static_cast<juce::int64>(value));
    }
    else if (value.isDouble())
    {
        writeDouble(out, static_cast<double>(value));
    }
    else if (auto* array = value.getArray())
    {
        out += '[';

        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out += oneLine ? ", " : ",";

            if (!oneLine)
                writeNewLine(out, indent + indentSize);

            writeValue(out, array->getReference(i), oneLine, indent + indentSize);
        }

        if (!oneLine && !array->isEmpty())
            writeNewLine(out, indent);

        out += ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        out += '{';
        const auto& properties = object->getProperties();

        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                out += oneLine ? ", " : ",";

            if (!oneLine)
                writeNewLine(out, indent + indentSize);

            writeString(out, properties.getName(i).toString());
            out += ": ";
            writeValue(out, properties.getValueAt(i), oneLine, indent + indentSize);
        }

        // The framework breaks the line of an empty object too (but not of an empty array).
        if (!oneLine)
            writeNewLine(out, indent);

        out += '}';
    }
    else
    {
        // void, undefined, methods and binary data have no JSON form of their own.
        out += "null";
    }
}

bool holdsSurrogate(const juce::String& text)
{
    // Surrogates are stored as the three bytes ED A0..BF xx.
    auto* bytes = reinterpret_cast<const unsigned char*>(text.toRawUTF8());

    for (size_t i = 0; bytes[i] != 0; ++i)
        if (bytes[i] == 0xED && bytes[i + 1] >= 0xA0 && bytes[i + 1] <= 0xBF)
            return true;

    return false;
}

// True when the JSON text holds an escape of a high surrogate (a backslash, "u", then "d" and
// one of 8 to b); only then can the parsed value hold a surrogate pair. With anySurrogate, of a
// low one (c to f) as well.
bool mayHoldSurrogateEscape(const char* bytes, bool anySurrogate = false)
{
    const auto* second = anySurrogate ? "89abcdefABCDEF" : "89abAB";
    const auto size = std::strlen(bytes); // faster than the framework's count, which decodes

    for (size_t i = 0; i + 3 < size; ++i)
    {
        if (bytes[i] != '\\')
            continue;

        if (bytes[i + 1] == 'u' && (bytes[i + 2] == 'd' || bytes[i + 2] == 'D') &&
            std::strchr(second, bytes[i + 3]) != nullptr)
            return true;

        ++i; // the escaped byte never starts an escape of its own
    }

    return false;
}

// The value of the four hex digits at text, or nothing when they are not four hex digits.
std::optional<uint32_t> hexUnit(const char* text)
{
    uint32_t unit = 0;
    for (int i = 0; i < 4; ++i)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(text[i]));
        if (digit < 0)
            return std::nullopt;
        unit = (unit << 4) | static_cast<uint32_t>(digit);
    }
    return unit;
}

// The text with the escape of each lone surrogate (a high one not followed by the escape of a low
// one, a low one without a high one before it) written as the three bytes that a juce::String
// keeps a surrogate in; nothing when it holds none. The framework's reader of JUCE 7 reads such
// an escape into those bytes; JUCE 8's refuses it. Both read the bytes themselves as JUCE 7 read
// the escape, and both join an escaped pair, so every text reads to the same value under either.
std::optional<std::string> withLoneSurrogatesAsBytes(const char* bytes)
{
    const auto size = std::strlen(bytes);
    std::optional<std::string> out;
    std::size_t copied = 0; // bytes of the text before this point that are in out
    for (std::size_t i = 0; i < size; ++i)
    {
        if (bytes[i] != '\\')
            continue;
        if (bytes[i + 1] != 'u' || i + 6 > size)
        {
            ++i; // the escaped byte never starts an escape of its own
            continue;
        }
        const auto unit = hexUnit(bytes + i + 2);
        if (!unit || !isSurrogate(*unit))
        {
            i += 5;
            continue;
        }
        if (isHighSurrogate(*unit) && i + 12 <= size && bytes[i + 6] == '\\' && bytes[i + 7] == 'u')
            if (const auto low = hexUnit(bytes + i + 8); low && isSurrogate(*low) && !isHighSurrogate(*low))
            {
                i += 11; // a pair, which both readers join
                continue;
            }
        if (!out)
            out.emplace().reserve(size);
        out->append(bytes + copied, i - copied);
        *out += static_cast<char>(0xE0 | (*unit >> 12));
        *out += static_cast<char>(0x80 | ((*unit >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (*unit & 0x3F));
        i += 5;
        copied = i + 1;
    }
    if (out)
        out->append(bytes + copied, size - copied);
    return out;
}

// Joins the pairs where they are; only an object with a key that holds a pair is rebuilt.
void mergeInPlace(juce::var& value)
{
    if (value.isString())
    {
        if (holdsSurrogate(value.toString()))
            value = JsonText::mergeSurrogatePairs(value.toString());
        return;
    }

    if (auto* array = value.getArray())
    {
        for (auto& item : *array)
            mergeInPlace(item);
        return;
    }

    if (auto* object = value.getDynamicObject())
    {
        auto& properties = object->getProperties();
        bool keys = false;

        for (int i = 0; i < properties.size(); ++i)
        {
            mergeInPlace(*properties.getVarPointerAt(i));
            keys = keys || holdsSurrogate(properties.getName(i).toString());
        }

        if (keys)
        {
            juce::NamedValueSet merged;

            for (int i = 0; i < properties.size(); ++i)
                merged.set(JsonText::mergeSurrogatePairs(properties.getName(i).toString()), properties.getValueAt(i));

            properties = std::move(merged);
        }
    }
}

} // namespace

juce::String JsonText::write(const juce::var& value, bool allOnOneLine)
{
    std::string out;
    writeValue(out, value, allOnOneLine, 0);
    return juce::String::fromUTF8(out.data(), static_cast<int>(out.size()));
}

juce::Result JsonText::parseTrusted(const juce::String& text, juce::var& result)
{
    // A juce::String made from broken bytes keeps them; the framework's reader would run past them.
    if (!isWellFormedUtf8(text.toRawUTF8()))
        return juce::Result::fail("JSON text is not UTF-8");

    const auto readable =
        mayHoldSurrogateEscape(text.toRawUTF8(), true) ? withLoneSurrogatesAsBytes(text.toRawUTF8()) : std::nullopt;
    const auto readableText = readable ? juce::String(juce::CharPointer_UTF8(readable->c_str())) : text;

    juce::var parsed;
    const auto outcome = juce::JSON::parse(readableText, parsed);

    if (outcome.failed())
        return outcome;

    if (mayHoldSurrogateEscape(text.toRawUTF8()))
        mergeInPlace(parsed);

    result = std::move(parsed);
    return outcome;
}

juce::Result JsonText::parseTrusted(juce::CharPointer_UTF8 terminatedText, juce::var& result)
{
    if (!isWellFormedUtf8(terminatedText.getAddress()))
        return juce::Result::fail("JSON text is not UTF-8");

    return parseWellFormed(terminatedText, result);
}

juce::Result JsonText::parseWellFormed(juce::CharPointer_UTF8 terminatedText, juce::var& result)
{
    if (mayHoldSurrogateEscape(terminatedText.getAddress(), true))
        if (const auto readable = withLoneSurrogatesAsBytes(terminatedText.getAddress()))
            return parseReadable(juce::CharPointer_UTF8(readable->c_str()), result);

    return parseReadable(terminatedText, result);
}

juce::Result JsonText::parseReadable(juce::CharPointer_UTF8 terminatedText, juce::var& result)
{
    auto parsed = juce::JSON::fromString(juce::StringRef(terminatedText));

    // fromString reports no reason; on a failure, read a copy again for the framework's words.
    if (parsed.isVoid() && juce::String(terminatedText).trim() != "null")
    {
        juce::var ignored;
        const auto outcome = juce::JSON::parse(juce::String(terminatedText), ignored);
        return outcome.failed() ? outcome : juce::Result::fail("JSON text expected");
    }

    if (mayHoldSurrogateEscape(terminatedText.getAddress()))
        mergeInPlace(parsed);

    result = std::move(parsed);
    return juce::Result::ok();
}

juce::String JsonText::mergeSurrogatePairs(const juce::String& text)
{
    if (!holdsSurrogate(text))
        return text;

    std::string out;
    out.reserve(std::strlen(text.toRawUTF8()));

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = static_cast<uint32_t>(p.getAndAdvance());

        if (isHighSurrogate(c) && isLowSurrogate(static_cast<uint32_t>(*p)))
        {
            const auto low = static_cast<uint32_t>(p.getAndAdvance());
            appendUtf8(out, static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)));
        }
        else
        {
            appendUtf8(out, static_cast<char32_t>(c));
        }
    }

    return juce::String::fromUTF8(out.data(), static_cast<int>(out.size()));
}

juce::var JsonText::mergeSurrogatePairs(const juce::var& value)
{
    auto copy = value.clone();
    mergeInPlace(copy);
    return copy;
}

} // namespace kestrova::tamberlin
