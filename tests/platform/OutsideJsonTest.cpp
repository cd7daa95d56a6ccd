#include "platform/Json.h"

#include "tests/instruments/DefinitionFixtures.h"
#include "tests/support/BrokenUtf8.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace outside_json_test
{
using namespace kestrova::tamberlin;
using kestrova::tamberlin::test::errorOf;
using kestrova::tamberlin::test::parseError;

namespace
{

std::string scanError(const std::string& document)
{
    return errorOf([&] { OutsideJson::check(document); });
}

std::string nested(int levels, const std::string& inner)
{
    return std::string(static_cast<size_t>(levels), '[') + inner + std::string(static_cast<size_t>(levels), ']');
}

} // namespace

TEST(StrictJson, AcceptsStrictDocuments)
{
    for (const std::string& document : std::vector<std::string>{
             "{}", "[]", " \t\r\n{} \n",
             R"({"a":[1,-0,0.5,1e3,2E-2,-3.25e+1,true,false,null],"b":{"c":"\u00e9\"\\\/\b\f\n\r\t"}})",
             "{\"a\":{\"a\":1}}", "[\"caf\xC3\xA9\", \"\xF0\x9F\x8E\xB9\"]",
             "[9223372036854775807, -9223372036854775807]",
             "[1.7976931348623157e308, 2.2250738585072014e-308, 0e-999999, 1e-0]",
             "[0e-99999999, 1e-00000000000000000000001, 9223372036854775807.0, -922337203685477580.7e1]",
             nested(25, "")})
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
        // The framework's reader overflows its int exponent and its 64-bit integer part (both
        // undefined behaviour); such numbers are refused before it sees them.
        {"[0e5555555555]", "JSON byte 2: number exponent has too many digits"},
        {"[1e4294967296]", "JSON byte 2: number exponent has too many digits"},
        {"[1.5E-123456789]", "JSON byte 2: number exponent has too many digits"},
        {"[1e0000000000000400]", "JSON byte 2: number is too large or too small"},
        {"[0e99999999]", "JSON byte 2: number has too many digits to read exactly"}, // infinity there
        {"[18446744073709551619]", "JSON byte 2: number is too large or too small"},
        {"[-18446744073709551617]", "JSON byte 2: number is too large or too small"},
        {"[12345678901234567890.5]", "JSON byte 2: number has too many digits to read exactly"},
        {"[92233720368547758070e-1]", "JSON byte 2: number has too many digits to read exactly"},
        {"[1, 9223372036854775808.0]", "JSON byte 5: number has too many digits to read exactly"},
    };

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
    EXPECT_EQ(parseError(juce::String::repeatedString(" ", 1048574) + "{}"),
              "Profile.format: required field is missing");

    // Multi-byte characters count as their bytes.
    EXPECT_EQ(parseError(juce::String::fromUTF8("[\"\xC3\xA9\" x]")), "JSON byte 7: expected ']'");

    // The root must be an object; a scalar root is not handed to the framework's reader.
    for (const char* scalar : {"3", "\"text\"", "true", "null", "  -1.5  ", "[]", "[{}]"})
        EXPECT_EQ(parseError(scalar), "Profile: expected an object") << scalar;
}

TEST(StrictJson, ParseIsTheDoorForOutsideText)
{
    const auto parseOf = [](const std::string& text, size_t limit)
    { return errorOf([&] { OutsideJson::parse(std::string_view(text), limit); }); };

    // A preset of 65,536 bytes of "[" and deeper nesting stop at the scanner's depth limit.
    EXPECT_EQ(parseOf(std::string(65536, '['), 65536), "JSON byte 26: JSON nesting is too deep");
    EXPECT_EQ(parseOf(std::string(1 << 20, '['), 1 << 20), "JSON byte 26: JSON nesting is too deep");

    EXPECT_EQ(parseOf("", 10), "JSON: expected 1 to 10 bytes");
    EXPECT_EQ(parseOf("[1, 2, 3, 4]", 10), "JSON: expected 1 to 10 bytes");
    EXPECT_EQ(parseOf("[1,2,3,45]", 10), "no error");
    EXPECT_EQ(parseOf(R"({"version": 18446744073709551619})", 100), "JSON byte 13: number is too large or too small");

    for (const auto& shape : kestrova::tamberlin::test::brokenUtf8Shapes())
        for (const auto& placed : kestrova::tamberlin::test::placeBroken(shape, "[\"xy\"]", 3))
        {
            const auto expected = "JSON byte " + std::to_string(placed.offset + 1) + ": invalid UTF-8";
            EXPECT_EQ(parseOf(placed.text, 100), expected) << placed.where;
            // A juce::String keeps broken bytes it was made from; they are refused the same way.
            const auto held = kestrova::tamberlin::test::heldAsString(placed.text);
            if (std::string_view(held.toRawUTF8()) == placed.text)
            {
                EXPECT_EQ(errorOf([&] { OutsideJson::parse(held, 100); }), expected) << placed.where;
            }
            EXPECT_FALSE(OutsideJson::read(held, 100).has_value()) << placed.where;
        }

    // Any root value; escaped surrogate pairs read as the character they encode.
    EXPECT_EQ(static_cast<int>(OutsideJson::parse(std::string_view(" 3 "), 10)), 3);
    EXPECT_EQ(OutsideJson::parse(std::string_view(R"(["\ud83c\udfb9"])"), 100)[0].toString(),
              juce::String::fromUTF8("\xF0\x9F\x8E\xB9"));
    const auto names = OutsideJson::read(R"({"A01": "Intro", "B02": "Verse"})", 100);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ((*names)["B02"].toString(), "Verse");
    EXPECT_FALSE(OutsideJson::read(R"({"A01": "Intro", "A01": "Verse"})", 100).has_value());
    EXPECT_FALSE(OutsideJson::read("", 100).has_value());

    // The framework's reader takes time with the square of the number of different keys.
    const auto objectOf = [](int first, int count)
    {
        std::string text = "{";
        for (int i = first; i < first + count; ++i)
            text += (i > first ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return text + "}";
    };
    EXPECT_EQ(parseOf(objectOf(0, 1024), 1 << 20), "no error");
    const auto many = objectOf(0, 1025);
    EXPECT_EQ(parseOf(many, 1 << 20),
              "JSON byte " + std::to_string(many.find("\"k1024\"") + 8) + ": more than 1024 different object keys");
    EXPECT_EQ(scanError(many), "no error"); // the scan alone has no such bound
    // Keys count once per document, however many objects repeat them.
    const auto repeated = "[" + objectOf(0, 600) + "," + objectOf(0, 600) + "," + objectOf(600, 425) + "]";
    EXPECT_EQ(parseOf(repeated, 1 << 20), "JSON byte " + std::to_string(repeated.rfind("\"k1024\"") + 8) +
                                              ": more than 1024 different object keys");
    EXPECT_EQ(errorOf([&] { OutsideJson::parse(std::string_view(many), 1 << 20, 2048); }), "no error");
}

namespace
{

struct DoubleText
{
    double value = 0.0;
    std::string text; // as Python's json module writes it
};

// The fixture's doubles across 1e-300..1e300 with Python's texts (made once by
// fixtures/make-python-doubles.py).
std::vector<DoubleText> pythonDoubles()
{
    const auto file = juce::File(QUILLMARCH_SOURCE_DIR).getChildFile("tests/instruments/fixtures/python-doubles.txt");
    std::vector<DoubleText> table;
    juce::StringArray lines;
    file.readLines(lines);

    for (const auto& line : lines)
    {
        if (line.isEmpty() || line.startsWithChar('#'))
            continue;

        const auto bits = static_cast<std::uint64_t>(line.upToFirstOccurrenceOf(" ", false, false).getHexValue64());
        table.push_back({std::bit_cast<double>(bits), line.fromFirstOccurrenceOf(" ", false, false).toStdString()});
    }

    return table;
}

std::string ourText(double value)
{
    return JsonText::write(juce::var(value)).toStdString();
}

std::string arrayOf(const std::vector<std::string>& elements)
{
    std::string document = "[";
    for (const auto& element : elements)
        document += (document.size() > 1 ? "," : "") + element;
    return document + "]";
}

std::uint64_t bitsOf(const juce::var& value)
{
    return std::bit_cast<std::uint64_t>(static_cast<double>(value));
}

} // namespace

// Every double's shortest text, as our writer and as Python's json module write it, comes back
// through the door as that double, alone and in one document. The framework's reader alone
// reads most of those below 0.01 as a neighbour.
TEST(StrictJson, ParseReadsTheShortestTextsOfEveryDoubleExactly)
{
    const auto table = pythonDoubles();
    ASSERT_GT(table.size(), 2400u);

    std::vector<std::string> pythonTexts, ourTexts, wrong;

    for (const auto& row : table)
    {
        pythonTexts.push_back(row.text);
        ourTexts.push_back(ourText(row.value));

        for (const auto& text : {row.text, ourTexts.back()})
        {
            juce::var read;
            const auto error = errorOf([&] { read = OutsideJson::parse(std::string_view(text), text.size()); });

            if (error != "no error" || !read.isDouble() || bitsOf(read) != std::bit_cast<std::uint64_t>(row.value))
                wrong.push_back(text + " (" + error + ")");
        }
    }

    EXPECT_TRUE(wrong.empty()) << wrong.size() << " texts read wrongly, the first: " << wrong.front();

    for (const auto* texts : {&pythonTexts, &ourTexts})
    {
        const auto document = arrayOf(*texts);
        const auto read = OutsideJson::parse(std::string_view(document), document.size());
        ASSERT_EQ(read.size(), static_cast<int>(table.size()));
        int differing = 0;
        for (size_t i = 0; i < table.size(); ++i)
            differing += bitsOf(read[static_cast<int>(i)]) != std::bit_cast<std::uint64_t>(table[i].value);
        EXPECT_EQ(differing, 0);
    }

    // The check for callers that hand the text to the framework's reader still refuses such a
    // number: that reader keeps 18 digits and counts the zeros after the point among them.
    EXPECT_EQ(scanError("[0.0016666666666666668]"), "JSON byte 2: number has too many digits to read exactly");
    EXPECT_NE(bitsOf(juce::JSON::parse("[0.0016666666666666668]")[0]),
              std::bit_cast<std::uint64_t>(0.0016666666666666668));
}

// Each exact value lands where its number stands: in arrays and objects at every depth, beside
// integers, texts that look like numbers, literals, keys that are joined surrogate pairs, and at
// the root.
TEST(StrictJson, ExactNumbersKeepTheirPlacesInTheDocument)
{
    const std::string document =
        R"({"a": 0.0016666666666666668, "b": [1, "0.5", 0.0083333333333333332, {"c": -0.0033333333333333335,)"
        R"( "\ud83c\udfb9": 0.0011111111111111111}], "d": true, "e": null, "f": [[0.0049999999999999992e0]],)"
        R"( "g": 7, "h": 1e-19, "i": 0.0000000000000000001, "j": -0.0, "k": 0e99999999})";
    const auto read = OutsideJson::parse(std::string_view(document), document.size());

    EXPECT_EQ(bitsOf(read["a"]), std::bit_cast<std::uint64_t>(0.0016666666666666668));
    EXPECT_TRUE(read["b"][0].isInt());
    EXPECT_EQ(read["b"][1].toString(), "0.5");
    EXPECT_EQ(bitsOf(read["b"][2]), std::bit_cast<std::uint64_t>(0.0083333333333333332));
    EXPECT_EQ(bitsOf(read["b"][3]["c"]), std::bit_cast<std::uint64_t>(-0.0033333333333333335));
    EXPECT_EQ(bitsOf(read["b"][3][juce::Identifier(juce::String::fromUTF8("\xF0\x9F\x8E\xB9"))]),
              std::bit_cast<std::uint64_t>(0.0011111111111111111));
    EXPECT_TRUE(read["d"].isBool());
    EXPECT_TRUE(read["e"].isVoid());
    EXPECT_EQ(bitsOf(read["f"][0][0]), std::bit_cast<std::uint64_t>(0.0049999999999999992));
    EXPECT_TRUE(read["g"].isInt());
    EXPECT_EQ(bitsOf(read["h"]), std::bit_cast<std::uint64_t>(1e-19));
    EXPECT_EQ(bitsOf(read["i"]), std::bit_cast<std::uint64_t>(1e-19)) << "the framework keeps 18 digits: 0";
    EXPECT_EQ(bitsOf(read["j"]), std::bit_cast<std::uint64_t>(-0.0));
    EXPECT_EQ(bitsOf(read["k"]), std::bit_cast<std::uint64_t>(0.0)) << "the framework reads infinity";

    const auto root = OutsideJson::parse(std::string_view(" 0.0016666666666666668 "), 100);
    EXPECT_EQ(bitsOf(root), std::bit_cast<std::uint64_t>(0.0016666666666666668));
    const auto readBack = OutsideJson::read("[0.0016666666666666668]", 100);
    ASSERT_TRUE(readBack.has_value());
    EXPECT_EQ(bitsOf((*readBack)[0]), std::bit_cast<std::uint64_t>(0.0016666666666666668));

    // What the door refused before for other reasons it still refuses.
    for (const char* refused : {"[4.9e-324]", "[1e400]", "[0e5555555555]", "[12345678901234567890.5]"})
        EXPECT_FALSE(OutsideJson::read(refused, 100).has_value()) << refused;
}

} // namespace outside_json_test
