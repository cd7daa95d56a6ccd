/*
 * Checks the strict JSON stage that a document passes before a profile is built from it, mostly by
 * comparing exact error texts. One group of cases hands text straight to the scanner and compares
 * either the refusal or "no error" for an accepted document. The last group goes through the whole
 * parse instead, so it also shows the order of the stages: size limit, scanner, then the profile's
 * own checks. Messages carry a byte position counted from 1, so a change in where the scanner
 * stops fails a case even if the wording stays the same.
 */
#include "instruments/StrictJson.h"

#include "tests/instruments/DefinitionFixtures.h"

#include <gtest/gtest.h>

using namespace kestrova::tamberlin;
using kestrova::tamberlin::test::errorOf;
using kestrova::tamberlin::test::parseError;

namespace
{

std::string scanError(const std::string& document)
{
    return errorOf([&] { StrictJson::check(document); });
}

// Wraps inner in the given number of arrays: nested(2, "1") gives [[1]]. The count must not be
// negative, since the cast to size_t would turn it into a huge length.
std::string nested(int levels, const std::string& inner)
{
    return std::string(static_cast<size_t>(levels), '[') + inner + std::string(static_cast<size_t>(levels), ']');
}

} // namespace

TEST(StrictJson, AcceptsStrictDocuments)
{
    // The values sit on accepted limits: the largest 64-bit integer and its negation, the largest
    // and smallest normal doubles, and 25 array levels with nothing inside the innermost.
    for (const std::string& document : std::vector<std::string>{
             "{}", "[]", " \t\r\n{} \n",
             R"({"a":[1,-0,0.5,1e3,2E-2,-3.25e+1,true,false,null],"b":{"c":"\u00e9\"\\\/\b\f\n\r\t"}})",
             "{\"a\":{\"a\":1}}", "[\"caf\xC3\xA9\", \"\xF0\x9F\x8E\xB9\"]",
             "[9223372036854775807, -9223372036854775807]",
             "[1.7976931348623157e308, 2.2250738585072014e-308, 0e-999999, 1e-0]", nested(25, "")})
        EXPECT_EQ(scanError(document), "no error") << document;
}

TEST(StrictJson, RefusesWithTheByteNumber)
{
    struct Case
    {
        std::string document;
        std::string expected;
    };

    const std::vector<Case> cases{
        {"{} x", "JSON byte 4: extra content after the JSON value"},
        {R"({"a":1,"a":2})", "JSON byte 11: duplicate key 'a'"},
        {R"({"a":1,"\u0061":2})", "JSON byte 16: duplicate key 'a'"},
        {R"({"a":{"b":1},"b":{"a":1}})", "no error"},
        {"{\"\xF0\x9F\x8E\xB9\":1,\"\\ud83c\\udfb9\":2}", "JSON byte 25: duplicate key '\xF0\x9F\x8E\xB9'"},
        {R"({"":1})", "JSON byte 4: invalid object key"},
        {"{a:1}", "JSON byte 2: expected '\"'"},
        {R"({"a" 1})", "JSON byte 6: expected ':'"},
        {R"({"a":1 "b":2})", "JSON byte 8: expected '}'"},
        {"[1 2]", "JSON byte 4: expected ']'"},
        {"[1,]", "JSON byte 4: expected digits"},
        {"[01]", "JSON byte 3: expected ']'"},
        {"-", "JSON byte 2: expected digits"},
        {"1.", "JSON byte 3: expected digits"},
        {"1e+", "JSON byte 4: expected digits"},
        {"[.5]", "JSON byte 2: expected digits"},
        {"[+1]", "JSON byte 2: expected digits"},
        {"[truex]", "JSON byte 6: expected ']'"},
        {"[tru]", "JSON byte 2: expected digits"},
        {"", "JSON byte 1: expected digits"},
        {R"("\u0000")", "JSON byte 4: NUL is unsupported"},
        {R"("\u00G1")", "JSON byte 6: invalid Unicode escape"},
        {R"("\u12)", "JSON byte 6: invalid Unicode escape"},
        {R"("\x")", "JSON byte 3: invalid string escape"},
        {R"("\a")", "JSON byte 3: invalid string escape"},
        {"\"\\", "JSON byte 3: invalid string escape"},
        {"\"a\tb\"", "JSON byte 3: unterminated string or unescaped control character"},
        {"\"abc", "JSON byte 5: unterminated string or unescaped control character"},
        {"['a']", "JSON byte 2: expected digits"},
        {nested(26, ""), "JSON byte 26: JSON nesting is too deep"},
        {nested(25, "1"), "JSON byte 26: JSON nesting is too deep"},
        // Numbers the framework's reader would change: integers beyond 64 bits wrap there,
        // overflowing doubles become infinity, which has no JSON form.
        {"[18446744073709551617]", "JSON byte 2: number is too large or too small"},
        {"[9223372036854775808]", "JSON byte 2: number is too large or too small"},
        {"[-9223372036854775808]", "JSON byte 2: number is too large or too small"},
        {R"({"revision": 100000000000000000000})", "JSON byte 14: number is too large or too small"},
        {"[1e400]", "JSON byte 2: number is too large or too small"},
        {"[-1.5e309]", "JSON byte 2: number is too large or too small"},
        {"[4.9e-324]", "JSON byte 2: number is too large or too small"},
        {"[1e-400]", "JSON byte 2: number is too large or too small"},
        // The framework keeps at most 18 significant digits, so this reads as 0 there.
        {"[0.0000000000000000001]", "JSON byte 2: number has too many digits to read exactly"},
    };

    // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed document tells
    // which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(scanError(c.document), c.expected) << c.document;
}

TEST(StrictJson, TextStageOfParse)
{
    EXPECT_EQ(parseError(""), "JSON: expected 1 byte to 1 MiB");
    EXPECT_EQ(parseError(juce::String::repeatedString(" ", 1048577)), "JSON: expected 1 byte to 1 MiB");

    // Exactly 1 MiB passes the size check and reaches the scanner.
    EXPECT_EQ(parseError(juce::String::repeatedString(" ", 1048572) + "{} x"),
              "JSON byte 1048576: extra content after the JSON value");
    // 1048574 spaces and two braces make exactly 1048576 bytes. The scanner accepts this, so the
    // error comes from the profile stage that follows.
    EXPECT_EQ(parseError(juce::String::repeatedString(" ", 1048574) + "{}"),
              "Profile.format: required field is missing");

    // Multi-byte characters count as their bytes.
    EXPECT_EQ(parseError(juce::String::fromUTF8("[\"\xC3\xA9\" x]")), "JSON byte 7: expected ']'");

    // The root must be an object; a scalar root is not handed to the framework's reader.
    for (const char* scalar : {"3", "\"text\"", "true", "null", "  -1.5  ", "[]", "[{}]"})
        EXPECT_EQ(parseError(scalar), "Profile: expected an object") << scalar;
}
