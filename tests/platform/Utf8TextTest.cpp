// Bytes from outside made well-formed: every place at which they stop being UTF-8 becomes one
// U+FFFD, a surrogate in three bytes as one character, and nothing else changes.

#include "platform/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::tamberlin::test::utf8_text_test
{

TEST(Utf8Text, ReplacesEveryIllFormedPartWithOneReplacementCharacter)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xB9 \xEF\xBF\xBD", "caf\xC3\xA9 \xF0\x9F\x8E\xB9 \xEF\xBF\xBD"},
        {"\xED\xA0\xBC", fffd},                     // a lone high surrogate, U+D83C
        {"Kit \xED\xA0\xBC!", "Kit " + fffd + "!"}, // inside a text
        {"\xED\xBF\xBF\xED\xA0\x80", fffd + fffd},  // a low then a high surrogate
        {"\xED\xA0\xBC\xED\xBE\x89", fffd + fffd},  // a pair left in two parts
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},           // U+D7FF, the last before them
        {"a\x80"
         "b",
         "a" + fffd + "b"},                              // a stray continuation byte
        {"\xC0\xAF", fffd + fffd},                       // an overlong form
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // beyond U+10FFFF
        {"\xFF", fffd},
        {"x\xE2\x82", "x" + fffd + fffd},                 // cut short at the end
        {"\xED\xA0", fffd + fffd},                        // half a surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)}, // NUL is well-formed
    };

    for (const auto& [bytes, expected] : cases)
    {
        const auto made = withReplacementCharacters(bytes);
        EXPECT_EQ(made, expected) << bytes;
        EXPECT_TRUE(isWellFormedUtf8(made)) << bytes;
    }
}

TEST(Utf8Text, AppendsEachCodePointInItsShortestForm)
{
    // The last and first code point of each length, and a surrogate in the three bytes that the
    // framework's JSON reader stores for a lone escape.
    const std::vector<std::pair<char32_t, std::string>> cases{
        {U'\0', std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD83C, "\xED\xA0\xBC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F3B9, "\xF0\x9F\x8E\xB9"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };

    for (const auto& [c, expected] : cases)
    {
        std::string out = "x";
        appendUtf8(out, c);
        EXPECT_EQ(out, "x" + expected) << static_cast<uint32_t>(c);
    }
}

} // namespace kestrova::tamberlin::test::utf8_text_test
