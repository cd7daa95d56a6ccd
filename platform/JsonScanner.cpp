/*
 * Checks JSON text in one forward pass without building a value tree: value looks at the next
 * character and hands over to string, container, literal or number, and container calls value
 * again one level deeper. The methods share position, which moves past what has been accepted, so
 * each starts where the one before it stopped. A failure is thrown as std::runtime_error carrying
 * a byte offset, which ends the scan at once. Along the way the scan decodes object keys to find
 * duplicates and, when readsNumbers is set, collects the exact doubles of floating-point numbers
 * in text order.
 */
#include "platform/Json.h"

#include "platform/ExactlyEqual.h"

#include <juce_core/juce_core.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace kestrova::tamberlin
{
namespace
{

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Returns -1 for a character that is no hexadecimal digit; string relies on this to reject a bad
// escape before readUnit sees it.
int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the four hexadecimal digits at text[at]; the scan has checked them.
uint32_t readUnit(std::string_view text, size_t at) noexcept
{
    // The first digit ends up in the highest four bits, so "00e9" gives 0xE9.
    uint32_t unit = 0;
    for (size_t k = 0; k < 4; ++k)
        unit = (unit << 4) | static_cast<uint32_t>(hexValue(text[at + k]));
    return unit;
}

constexpr std::string_view rangeMessage = "number is too large or too small";
constexpr std::string_view precisionMessage = "number has too many digits to read exactly";
constexpr std::string_view exponentMessage = "number exponent has too many digits";
constexpr std::size_t maximumExponentDigits = 8;

} // namespace

void JsonScanner::skipWhitespace() noexcept
{
    while (position < text.size())
    {
        const auto c = text[position];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++position;
    }
}

void JsonScanner::fail(std::string_view message) const
{
    failAt(position, message);
}

void JsonScanner::failAt(size_t offset, std::string_view message) const
{
    // Offsets count from 0 inside the scanner but from 1 in the message, so a fault at the first
    // byte reads "JSON byte 1".
    throw std::runtime_error("JSON byte " + std::to_string(offset + 1) + ": " + std::string(message));
}

void JsonScanner::require(char c)
{
    if (position < text.size() && text[position] == c)
    {
        ++position;
        return;
    }

    fail(std::string("expected '") + c + "'");
}

bool JsonScanner::literal(std::string_view word) noexcept
{
    // At the end of the text this compares an empty piece and gives no match. The character after
    // the word is not looked at: in "[truex]" the word is accepted and the require(close) in
    // container then fails at the "x".
    if (text.compare(position, word.size(), word) != 0)
        return false;

    position += word.size();
    return true;
}

void JsonScanner::value(int depth)
{
    skipWhitespace();

    // Checked before descending, so hostile nesting ends in an error instead of exhausting the
    // stack through the recursion between value and container.
    if (depth > maximumDepth)
        fail("JSON nesting is too deep");

    // At the end of the text the NUL matches no branch below, so number reports "expected digits".
    const auto c = position < text.size() ? text[position] : '\0';

    if (c == '"')
    {
        string(false);
        return;
    }

    if (c == '{' || c == '[')
    {
        ++position;
        container(c == '{' ? '}' : ']', depth);
        return;
    }

    if (literal("true") || literal("false") || literal("null"))
        return;

    number();
}

void JsonScanner::container(char close, int depth)
{
    skipWhitespace();

    // An empty container is accepted here, before the loop. After a comma the loop demands another
    // element, so "[1,]" fails when value meets the bracket.
    if (position < text.size() && text[position] == close)
    {
        ++position;
        return;
    }

    const bool isObject = close == '}';
    std::unordered_set<std::string> keys;

    for (;;)
    {
        skipWhitespace();

        if (isObject)
        {
            auto key = string(true);

            if (key.empty())
                fail("invalid object key");

            if (!keys.insert(key).second)
                fail("duplicate key '" + key + "'");

            // Counts distinct keys across objects, not occurrences: with a limit of 2, a third
            // different key fails, while repeating a known one in another object adds nothing.
            if (keyLimit != noKeyLimit && documentKeys.insert(key).second && documentKeys.size() > keyLimit)
                fail("more than " + std::to_string(keyLimit) + " different object keys");

            skipWhitespace();
            require(':');
        }

        value(depth + 1);
        skipWhitespace();

        if (position < text.size() && text[position] == ',')
        {
            ++position;
            continue;
        }

        require(close);
        return;
    }
}

void JsonScanner::number()
{
    // Includes the sign; from_chars reads from here, and range and precision errors point here
    // rather than at the place where scanning stopped.
    const auto start = position;
    const auto size = text.size();
    const bool negative = position < size && text[position] == '-';

    if (negative)
        ++position;

    const auto digitsStart = position;

    if (position >= size || !isDigit(text[position]))
        fail("expected digits");

    // Stays false for spellings of zero such as "0.00e5", which lets the check for tiny values
    // below tell a true zero from a number that is merely too small.
    bool nonZero = text[position] != '0';

    // A leading zero ends the integer part, so in "012" the scan stops before the "1" and the
    // caller finds neither a comma nor a closing bracket there.
    if (text[position] == '0')
        ++position;
    else
        while (position < size && isDigit(text[position]))
            ++position;

    const auto integerDigits = position - digitsStart;
    bool floating = false;

    if (position < size && text[position] == '.')
    {
        floating = true;
        ++position;

        if (position >= size || !isDigit(text[position]))
            fail("expected digits");

        for (; position < size && isDigit(text[position]); ++position)
            nonZero = nonZero || text[position] != '0';
    }

    if (position < size && (text[position] == 'e' || text[position] == 'E'))
    {
        floating = true;
        ++position;

        if (position < size && (text[position] == '+' || text[position] == '-'))
            ++position;

        if (position >= size || !isDigit(text[position]))
            fail("expected digits");

        // The framework's reader accumulates the exponent in an int and adds the count of integer
        // digits beyond its 18th; eight significant digits keep that sum far from overflowing.
        while (position < size && text[position] == '0')
            ++position;

        const auto exponentStart = position;

        while (position < size && isDigit(text[position]))
            ++position;

        // Leading zeros were skipped, so "1e0000000012" counts two digits and passes.
        if (position - exponentStart > maximumExponentDigits)
            failAt(start, exponentMessage);
    }

    // The framework's reader accumulates the integer digits in 64 bits, also of a number with a
    // fraction or an exponent, and silently wraps anything larger.
    constexpr std::string_view largest = "9223372036854775807";

    // With equal lengths, text order is numeric order: 9223372036854775807 passes and
    // 9223372036854775808 fails. The sign is not part of the comparison, so -9223372036854775808
    // is refused too.
    if (integerDigits > largest.size() ||
        (integerDigits == largest.size() && text.compare(digitsStart, integerDigits, largest) > 0))
        failAt(start, floating ? precisionMessage : rangeMessage);

    if (!floating)
        return;

    double exact = 0.0;
    const auto parsed = std::from_chars(text.data() + start, text.data() + position, exact);

    if (parsed.ec == std::errc::result_out_of_range || !std::isfinite(exact))
        failAt(start, rangeMessage);

    // A non-zero value below the smallest normal double cannot be written and read back.
    if (nonZero && std::abs(exact) < DBL_MIN)
        failAt(start, rangeMessage);

    // OutsideJson::parse puts this value in place of what the framework's reader makes of the text.
    if (readsNumbers)
    {
        exactNumbers.push_back(exact);
        return;
    }

    // The framework's reader keeps at most 18 significant digits and has its own exponent
    // limits; refuse a number that it would read as another double than the text denotes. It
    // reads up to a terminating NUL, so it gets a terminated copy of the number.
    const std::string digits(text.substr(digitsStart, position - digitsStart));
    auto cursor = juce::CharPointer_UTF8(digits.c_str());
    auto framework = juce::CharacterFunctions::readDoubleValue(cursor);

    // The copy starts after the sign, so the sign is put back before comparing with the exact
    // value.
    if (negative)
        framework = -framework;

    if (!exactlyEqual(framework, exact))
        failAt(start, precisionMessage);
}

std::string JsonScanner::string(bool key)
{
    require('"');
    const auto begin = position;
    const auto size = text.size();
    bool escaped = false;

    for (;;)
    {
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would
        // otherwise be negative and pass for control characters.
        if (position >= size || static_cast<unsigned char>(text[position]) < 32)
            fail("unterminated string or unescaped control character");

        const auto c = text[position];

        if (c == '"')
            break;

        if (c != '\\')
        {
            ++position;
            continue;
        }

        escaped = true;
        ++position;
        // A backslash at the very end yields NUL here and falls into the default case, so it fails
        // without reading past the text.
        const auto e = position < size ? text[position] : '\0';

        switch (e)
        {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            ++position;
            break;

        case 'u':
            ++position;

            if (text.compare(position, 4, "0000") == 0)
                fail("NUL is unsupported");

            for (size_t k = 0; k < 4; ++k, ++position)
                if (position >= size || hexValue(text[position]) < 0)
                    fail("invalid Unicode escape");
            break;

        default:
            fail("invalid string escape");
        }
    }

    const auto end = position;
    ++position; // the closing quote

    // Text of string values is checked but not returned; the caller in value ignores the result.
    if (!key)
        return {};

    if (!escaped)
        return std::string(text.substr(begin, end - begin));

    return decodeKey(begin, end);
}

// Needs the range that string has just accepted: each backslash there has a complete, valid
// escape, so reading ahead stays before the closing quote at end.
std::string JsonScanner::decodeKey(size_t begin, size_t end) const
{
    std::string out;
    out.reserve(end - begin);

    for (size_t i = begin; i < end;)
    {
        if (text[i] != '\\')
        {
            out += text[i++];
            continue;
        }

        const auto e = text[i + 1];
        i += 2;

        switch (e)
        {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
        {
            auto unit = readUnit(text, i);
            i += 4;

            // A high surrogate is joined only with a low one escaped directly after it. Otherwise
            // i stays put, the unit is appended alone and the next escape is decoded in its own
            // turn.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 6 <= end && text[i] == '\\' && text[i + 1] == 'u')
            {
                const auto low = readUnit(text, i + 2);

                if (low >= 0xDC00 && low <= 0xDFFF)
                {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }

            appendUtf8(out, static_cast<char32_t>(unit));
            break;
        }
        default: // quote, backslash, slash
            out += e;
            break;
        }
    }

    return out;
}

} // namespace kestrova::tamberlin
