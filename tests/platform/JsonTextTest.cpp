/*
 * Checks that JsonText::write and JsonText::parseTrusted undo each other for strings, numbers and
 * nested values, and that text which is not UTF-8 is refused. The round-trip tests build or parse
 * a juce::var, write it, pass the text back through one shared helper and compare values or whole
 * texts. Some written texts also go through OutsideJson::check, so that an error shared by writer
 * and reader does not pass unnoticed. The tests share no state and can run in any order.
 */
#include "platform/Json.h"

#include "tests/support/BrokenUtf8.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace json_text_test
{
using namespace kestrova::tamberlin;
using kestrova::tamberlin::test::brokenUtf8Shapes;
using kestrova::tamberlin::test::heldAsString;
using kestrova::tamberlin::test::placeBroken;

namespace
{

// Uses EXPECT rather than ASSERT because ASSERT cannot return from a function with a result. After
// a failed parse the caller still gets a value, so callers check its type before they dereference
// it.
juce::var reread(const juce::String& text)
{
    juce::var value;
    const auto result = JsonText::parseTrusted(text, value);
    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage() << " in " << text;
    return value;
}

juce::String fromCodePoints(const std::vector<juce::juce_wchar>& codePoints)
{
    auto units = codePoints;
    // A bare UTF-32 pointer carries no length, so the string ends at the first zero. For the same
    // reason the code points passed in must not contain 0.
    units.push_back(0);
    return juce::String(juce::CharPointer_UTF32(units.data()));
}

} // namespace

TEST(JsonText, StringsReadBackAsThemselves)
{
    // Every control character, DEL, quote, backslash, a character of each UTF-8 length and one
    // outside the Basic Multilingual Plane.
    std::vector<juce::juce_wchar> all;
    // Starts at 1 because a zero would end the string early.
    for (juce::juce_wchar c = 1; c < 32; ++c)
        all.push_back(c);
    for (juce::juce_wchar c : {0x22, 0x5C, 0x2F, 0x7F, 0x41, 0xE9, 0x20AC, 0xFFFD, 0x1F3B9, 0x10FFFF})
        all.push_back(c);

    const auto original = fromCodePoints(all);
    auto* object = new juce::DynamicObject();
    // The var takes shared ownership of the object, so the raw pointer stays usable for as long as
    // root lives and needs no delete.
    juce::var root(object);
    object->setProperty(original, original);
    object->setProperty("list", juce::Array<juce::var>{original, "plain"});

    const auto text = JsonText::write(root);

    // The strict scanner accepts it (no "\a", no raw control character) ...
    EXPECT_NO_THROW(OutsideJson::check(text.toStdString())) << text;
    // The backslash in the sample is followed by a slash, so its own escape cannot produce this
    // sequence by accident.
    EXPECT_FALSE(text.contains("\\a"));
    EXPECT_TRUE(text.contains("\\u0007"));
    EXPECT_TRUE(text.contains("\\u007f"));
    EXPECT_TRUE(text.contains(juce::String::fromUTF8("\xF0\x9F\x8E\xB9"))) << "kept as UTF-8";

    // ... and the value reads back unchanged, key and strings alike.
    const auto back = reread(text);
    ASSERT_NE(back.getDynamicObject(), nullptr);
    EXPECT_EQ(back[juce::Identifier(original)].toString(), original);
    EXPECT_EQ(back["list"][0].toString(), original);
    // Length counts code points, not bytes: 31 control characters and 10 others make 41, although
    // many take several bytes in UTF-8.
    EXPECT_EQ(back[juce::Identifier(original)].toString().length(), static_cast<int>(all.size()));
    // Writing the reread value must give the same text, which also pins the order of the
    // properties and the choice of escapes.
    EXPECT_EQ(JsonText::write(back), text);
}

TEST(JsonText, ReaderJoinsEscapedSurrogatePairs)
{
    // The raw literal leaves the escapes for the JSON reader to decode. Lower-case and upper-case
    // hex digits both appear.
    const auto back =
        reread(R"({"\ud83c\udfb9 key": ["\ud83c\udfb9", "a\uD83D\uDE00b", "lone \ud800 high", "\udc00"]})");
    const auto piano = juce::String::fromUTF8("\xF0\x9F\x8E\xB9");

    auto* object = back.getDynamicObject();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->getProperties().size(), 1);
    EXPECT_EQ(object->getProperties().getName(0).toString(), piano + " key");

    const auto& items = *back[juce::Identifier(piano + " key")].getArray();
    EXPECT_EQ(items[0].toString(), piano);
    // A joined pair is one code point; two surrogates kept apart would give a length of 2.
    EXPECT_EQ(items[0].toString().length(), 1);
    // The literal is split because a hex escape takes every hex digit that follows, so "\x80b"
    // would be read as one escape.
    EXPECT_EQ(items[1].toString(), juce::String::fromUTF8("a\xF0\x9F\x98\x80"
                                                          "b"));

    // A lone surrogate stays a lone surrogate and is written back as its escape, so the text
    // stays valid UTF-8 and reads back the same.
    EXPECT_EQ(items[2].toString().length(), 11);
    const auto written = JsonText::write(back);
    EXPECT_TRUE(written.contains("lone \\ud800 high")) << written;
    EXPECT_TRUE(written.contains("\"\\udc00\"")) << written;
    EXPECT_TRUE(isWellFormedUtf8({written.toRawUTF8(), written.getNumBytesAsUTF8()}));
    // Compares texts, so the lone surrogates must survive a second pass through reader and writer
    // too.
    EXPECT_EQ(JsonText::write(reread(written)), written);
}

TEST(JsonText, NumbersKeepTheirTypeAndValue)
{
    // Whole values such as 1.0 must not come back as integers, 0.30000000000000004 needs 17
    // significant digits, and DBL_MAX and DBL_MIN are the ends of the normal range.
    const std::vector<double> doubles{0.1,    1.0 / 3.0, 2.5,   -0.0,    1.0,     123456789.0,        1.0e15,
                                      1.0e21, 1.0e300,   -7e-7, DBL_MAX, DBL_MIN, 0.30000000000000004};
    juce::Array<juce::var> items;
    for (auto d : doubles)
        items.add(d);
    items.add(42);
    // This is -(2^53 + 1), which no double can hold, so a detour through double would change its
    // last digit.
    items.add(static_cast<juce::int64>(-9007199254740993));
    items.add(true);
    items.add(juce::var());

    const auto text = JsonText::write(items);
    EXPECT_NO_THROW(OutsideJson::check(text.toStdString())) << text;

    const auto back = reread("[" + text + "]")[0];
    ASSERT_TRUE(back.isArray());
    ASSERT_EQ(back.size(), items.size());

    for (size_t i = 0; i < doubles.size(); ++i)
    {
        const auto& item = back[static_cast<int>(i)];
        EXPECT_TRUE(item.isDouble()) << text;
        EXPECT_EQ(static_cast<double>(item), doubles[i]) << text;
        // -0.0 compares equal to 0.0, so the check above would miss a lost minus sign.
        EXPECT_EQ(std::signbit(static_cast<double>(item)), std::signbit(doubles[i])) << text;
    }

    // The 13 doubles fill indices 0 to 12, so the int, the 64-bit integer, the bool and the void
    // follow at 13 to 16.
    EXPECT_TRUE(back[static_cast<int>(doubles.size())].isInt());
    EXPECT_EQ(static_cast<juce::int64>(back[static_cast<int>(doubles.size()) + 1]), -9007199254740993);
    EXPECT_TRUE(back[static_cast<int>(doubles.size()) + 2].isBool());
    EXPECT_TRUE(back[static_cast<int>(doubles.size()) + 3].isVoid());
    // JSON has no form for infinity, so the writer puts null and the value does not survive a
    // round trip.
    EXPECT_EQ(JsonText::write(std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonText, LayoutMatchesTheFramework)
{
    // Plain ASCII content is laid out as the framework lays it out, on one line and indented.
    const auto value = reread(R"({"a": 1, "b": [true, null, "x"], "c": {}, "d": [], "e": {"f": -3}})");
    // The framework's second argument asks for a single line, which is also what write does by
    // default.
    EXPECT_EQ(JsonText::write(value), juce::JSON::toString(value, true));
    EXPECT_EQ(JsonText::write(value, false), juce::JSON::toString(value, false));
    // The fixed text pins the layout itself; the comparisons above would still pass if writer and
    // framework changed together.
    EXPECT_EQ(JsonText::write(value), R"({"a": 1, "b": [true, null, "x"], "c": {}, "d": [], "e": {"f": -3}})");
}

TEST(JsonText, WellFormedUtf8)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };

    // Several cases sit on either side of a limit: ED 9F BF is U+D7FF and valid, while the next
    // sequence, ED A0 80, would be the surrogate U+D800.
    const std::vector<Case> cases{
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x8E\xB9", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xED\x9F\xBF", true},      // U+D7FF
        {"\xEE\x80\x80", true},      // U+E000
        {"\xC3\x28", false},         // lead byte without its continuation
        {"\x80", false},             // stray continuation
        {"a\xBF", false},            // stray continuation after ASCII
        {"\xC0\xAF", false},         // overlong "/"
        {"\xC1\xBF", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong in three bytes
        {"\xF0\x80\x80\xAF", false}, // overlong in four bytes
        {"\xED\xA0\x80", false},     // U+D800
        {"\xED\xBF\xBF", false},     // U+DFFF
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false}, // lead byte F5
        {"\xFF", false},
        {"\xE2\x82", false}, // cut short at the end
        {"\xF0\x9F\x8E", false},
        {"\xE2\x28\xAC", false}, // bad continuation in the middle
    };

    // A failing case is shown in hex because broken bytes may not print.
    for (const auto& c : cases)
        EXPECT_EQ(isWellFormedUtf8(c.bytes), c.valid) << juce::String::toHexString(c.bytes.data(), (int)c.bytes.size());
}

TEST(JsonText, ReadsTerminatedTextWhereItLies)
{
    juce::var value;
    ASSERT_TRUE(JsonText::parseTrusted(juce::CharPointer_UTF8(R"(["\ud83c\udfb9", 2])"), value).wasOk());
    EXPECT_EQ(value[0].toString(), juce::String::fromUTF8("\xF0\x9F\x8E\xB9"));
    EXPECT_EQ(static_cast<int>(value[1]), 2);

    // The same variable still holds the array from the first parse, so a void result shows that a
    // successful parse replaces the old value.
    ASSERT_TRUE(JsonText::parseTrusted(juce::CharPointer_UTF8(" null "), value).wasOk());
    EXPECT_TRUE(value.isVoid());

    const auto failed = JsonText::parseTrusted(juce::CharPointer_UTF8("{\"a\" 1}"), value);
    EXPECT_TRUE(failed.failed());
    EXPECT_EQ(failed.getErrorMessage(), "1:6: error: Expected ':'") << "the framework's own words";
}

TEST(JsonText, RefusesTextThatIsNotUtf8BeforeTheFrameworkReadsIt)
{
    for (const auto& shape : brokenUtf8Shapes())
        for (const auto& placed : placeBroken(shape, "{\"\": [{}]}", 2))
        {
            // The marker string shows whether a refused parse has touched its output, for both the
            // String and the pointer overload.
            juce::var value("untouched");
            EXPECT_TRUE(JsonText::parseTrusted(heldAsString(placed.text), value).failed()) << placed.where;
            EXPECT_TRUE(JsonText::parseTrusted(juce::CharPointer_UTF8(placed.text.c_str()), value).failed())
                << placed.where;
            EXPECT_EQ(value.toString(), "untouched") << placed.where;
        }
}

} // namespace json_text_test
