/*
 * Runs small scripts through a ScriptEngine and checks what reaches C++ again: juce::var values,
 * JSON text, parts of an array, or the message of an error. A program given to preload belongs to
 * the state that reset goes back to, while what execute and evaluate leave behind must be gone
 * after it. Two tests use JSON as the yardstick: they turn the same expression into text with
 * evaluateJson, let JUCE parse it, and compare the kind of every number as well as its value.
 * Engines are local to their tests, so script state passes only between the calls of one test.
 */
#include "transfer/copy/ScriptEngine.h"

#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::tamberlin::test::script_engine_test
{
namespace
{

TEST(ScriptEngine, ValuesComeBackAsVars)
{
    ScriptEngine engine;
    const auto value = engine.evaluate("({ b: [1, 2.5, 'x\\u2013y'], a: true, n: null, big: 123456789012 })");
    ASSERT_TRUE(value.isObject());
    const auto& properties = value.getDynamicObject()->getProperties();
    ASSERT_EQ(properties.size(), 4);
    // Properties keep the order they were written in, so b comes before a.
    EXPECT_EQ(properties.getName(0).toString(), "b");
    EXPECT_EQ(properties.getName(1).toString(), "a");
    const auto* list = value["b"].getArray();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(static_cast<int>(list->getReference(0)), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(list->getReference(1)), 2.5);
    EXPECT_EQ(list->getReference(2).toString(), juce::String(juce::CharPointer_UTF8("x\xe2\x80\x93y")));
    EXPECT_TRUE(static_cast<bool>(value["a"]));
    EXPECT_TRUE(value["n"].isVoid());
    EXPECT_EQ(static_cast<juce::int64>(value["big"]), 123456789012);
    EXPECT_TRUE(engine.evaluate("undefined").isVoid());
    EXPECT_EQ(engine.evaluateJson("[0.1, 1/3]"), "[0.1,0.3333333333333333]");
}

TEST(ScriptEngine, AThrownErrorBecomesItsMessage)
{
    ScriptEngine engine;
    engine.execute("function refuse(text) { throw new Error(text); }", "refuse.js");
    EXPECT_EQ(errorOf([&] { engine.evaluate("refuse('Invalid cue duration')"); }), "Invalid cue duration");
    // A thrown string has no message property, so its own text has to serve as the error.
    EXPECT_EQ(errorOf([&] { engine.evaluate("(function () { throw 'plain text'; })()"); }), "plain text");
    // The wording of this error is the engine's own, so the test asks only that there is one.
    EXPECT_NE(errorOf([&] { engine.evaluate("undefinedName.field"); }), "(no error)");
    // The engine stays usable after an error.
    EXPECT_EQ(static_cast<int>(engine.evaluate("1 + 2")), 3);
}

TEST(ScriptEngine, SyntaxErrorsInProgramsAndExpressionsAreRefused)
{
    ScriptEngine engine;
    const auto programError = errorOf([&] { engine.execute("var x = ;", "broken.js"); });
    EXPECT_NE(programError, "(no error)");
    EXPECT_FALSE(programError.empty());
    EXPECT_NE(errorOf([&] { engine.evaluate("1 +"); }), "(no error)");
}

TEST(ScriptEngine, EveryEngineStartsFresh)
{
    {
        // The inner block destroys this engine before the second one is made, so a leftover could
        // reach the second only through state held outside the engine objects.
        ScriptEngine first;
        first.execute("var leftBehind = 42; Object.prototype.polluted = 1;", "first.js");
        EXPECT_EQ(static_cast<int>(first.evaluate("leftBehind")), 42);
    }
    ScriptEngine second;
    EXPECT_EQ(second.evaluate("typeof leftBehind").toString(), "undefined");
    EXPECT_EQ(second.evaluate("typeof ({}).polluted").toString(), "undefined");
}

TEST(ScriptEngine, RunawayAllocationFailsAsAnError)
{
    ScriptEngine engine;
    const auto text = errorOf(
        [&]
        {
            // Each round doubles the text, so 64 rounds would ask for 2^64 characters. Memory has
            // to run out long before the loop ends, and the failure must arrive as an error that
            // leaves the engine usable.
            engine.evaluate("(function () { var text = 'x'; for (var i = 0; i < 64; i++) { text = text + text; } "
                            "return text.length; })()");
        });
    EXPECT_NE(text, "(no error)");
    EXPECT_EQ(static_cast<int>(engine.evaluate("2 * 3")), 6);
}

// A counter that the preloaded program starts at zero: each use after a reset counts from 1.
constexpr const char* counterProgram = "var counter = 0; function next() { counter += 1; return counter; }";

struct LeftBehind
{
    const char* what;
    const char* run; // changes the environment, possibly failing halfway
};

// The parameterized cases are registered under the name Runs/ScriptEngineReset, which keeps them
// apart from the plain tests that use ScriptEngineReset as their suite name.
class ScriptEngineReset : public ::testing::TestWithParam<LeftBehind>
{
};

TEST_P(ScriptEngineReset, NothingALaterUseCanSeeSurvives)
{
    ScriptEngine engine;
    engine.preload(counterProgram, "counter.js");
    engine.reset();
    // Counting 1 and then 2 shows that globals last from one evaluation to the next. The 1 after
    // the second reset therefore comes from the reset and not from a counter that forgets by
    // itself.
    EXPECT_EQ(static_cast<int>(engine.evaluate("next()")), 1);
    EXPECT_EQ(static_cast<int>(engine.evaluate("next()")), 2);

    // Two of the four scripts end in an error and two run through. Either way the changes they
    // made up to that point are in place, and the reset below has to undo them.
    try
    {
        engine.execute(GetParam().run, "left-behind.js");
    }
    catch (const std::runtime_error&)
    {
    }

    engine.reset();
    EXPECT_EQ(static_cast<int>(engine.evaluate("next()")), 1);
    EXPECT_EQ(engine.evaluate("typeof leftBehind").toString(), "undefined");
    // Both typeof results are texts, so they join into one word. A property left on either
    // prototype would put "number" in its half.
    EXPECT_EQ(engine.evaluate("typeof ({}).polluted + typeof [].extra").toString(), "undefinedundefined");
    // The built-in functions give 2 + 1 = 3. With the replacements from the replacedBuiltIns case
    // still in place it would be 7 + 9 = 16.
    EXPECT_EQ(static_cast<int>(engine.evaluate("Math.floor(2.5) + [3, 1, 2].sort()[0]")), 3);
    EXPECT_EQ(engine.evaluateJson("[1, 2]"), "[1,2]");
}

// The last argument names each case after its `what` text. GoogleTest accepts only letters, digits
// and underscores there and needs the names to differ, so a new case cannot have spaces in it.
INSTANTIATE_TEST_SUITE_P(
    Runs, ScriptEngineReset,
    ::testing::Values(
        LeftBehind{"globalsAndPrototypes",
                   "var leftBehind = 1; counter = 40; Object.prototype.polluted = 1; Array.prototype.extra = 2;"},
        LeftBehind{"replacedBuiltIns", "Math.floor = function () { return 7; }; Array.prototype.sort = function () "
                                       "{ return [9]; }; JSON.stringify = null; next = function () { return 0; };"},
        LeftBehind{"throwHalfway", "var leftBehind = 1; Object.prototype.polluted = 1; counter = 5; "
                                   "throw new Error('stopped halfway');"},
        LeftBehind{"runawayAllocation", "var leftBehind = 'x'; Array.prototype.extra = 1; "
                                        "for (var i = 0; i < 64; i++) { leftBehind = leftBehind + leftBehind; }"}),
    [](const ::testing::TestParamInfo<LeftBehind>& entry) { return std::string(entry.param.what); });

TEST(ScriptEngineReset, MemoryHeldByAnEarlierUseIsGivenBack)
{
    // Each use keeps five texts of 32 MiB alive, over half the engine's memory limit: a second
    // use fits only when the first one's texts were freed. Equal texts are stored once, so the
    // two uses make different ones.
    const auto hold = [](char letter)
    {
        // One letter doubled 25 times gives 2^25 = 33554432 characters. Each push then appends a
        // digit from 1 to 4, which makes four more texts that differ from each other; the result
        // is the length of the last, 2^25 + 1.
        return std::string("var held = ['") + letter +
               "']; for (var i = 0; i < 25; i++) { held[0] = held[0] + held[0]; } "
               "for (var k = 1; k < 5; k++) { held.push(held[0] + k); } held[4].length";
    };
    ScriptEngine engine;
    engine.reset();
    EXPECT_EQ(static_cast<int>(engine.evaluate(hold('a'))), (1 << 25) + 1);
    engine.reset();
    EXPECT_EQ(static_cast<int>(engine.evaluate(hold('b'))), (1 << 25) + 1);
}

TEST(ScriptEngineReset, APreloadedProgramThatFailsIsRefusedAndNotKept)
{
    ScriptEngine engine;
    EXPECT_EQ(errorOf([&] { engine.preload("throw new Error('Broken conversion script');", "broken.js"); }),
              "Broken conversion script");
    EXPECT_NE(errorOf([&] { engine.preload("var x = ;", "syntax.js"); }), "(no error)");
    // The same engine takes a good program after two failed ones, and the reset goes back to this
    // program alone.
    engine.preload(counterProgram, "counter.js");
    engine.reset();
    EXPECT_EQ(static_cast<int>(engine.evaluate("next()")), 1);
}

// A value with the kind of every number in it: what the callers' conversions tell apart.
std::string typed(const juce::var& value)
{
    juce::String text;
    // The integer kinds and double are told apart because a var holding 5 and one holding 5.0
    // compare equal. Lists recurse, so the kinds inside nested arrays show too; anything else
    // falls back to its JSON text.
    if (const auto* list = value.getArray())
    {
        text << "[";
        for (const auto& item : *list)
            text << typed(item) << ",";
        text << "]";
    }
    else if (value.isInt())
        text << "int " << value.toString();
    else if (value.isInt64())
        text << "int64 " << value.toString();
    else if (value.isDouble())
        text << "double " << juce::String(static_cast<double>(value), 17);
    else
        text << juce::JSON::toString(value, true);
    return text.toStdString();
}

class ScriptEngineValues : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ScriptEngineValues, ArraysComeBackAsTheirJsonTextReads)
{
    ScriptEngine engine;
    ScriptEngine other;
    // The brackets are there because JUCE parses a whole text only as an object or array, while a
    // case can yield a bare value: the Array.prototype.toJSON one gives "list". The value is then
    // element 0. Separate engines keep a toJSON hook set by one evaluation out of the other.
    const auto text = juce::String("[") + juce::String(other.evaluateJson(GetParam())) + "]";
    juce::var list;
    ASSERT_TRUE(juce::JSON::parse(text, list).wasOk()) << text;
    EXPECT_EQ(typed(engine.evaluate(GetParam())), typed(list[0]));
}

// The integers sit on both sides of the 32-bit limits: 2147483647 still fits an int and 2147483648
// does not. JSON text writes holes, undefined, NaN and Infinity as null and -0 as 0, and it obeys
// toJSON functions, so a direct conversion of arrays has to do the same.
INSTANTIATE_TEST_SUITE_P(Arrays, ScriptEngineValues,
                         ::testing::Values("[240, 0, -7, 2147483647, -2147483647]", "[1, 2.5]", "[2147483648, 1]",
                                           "[-2147483648]", "[-0, 1e21, 0.1]", "[1, , NaN, undefined, Infinity]",
                                           "[1, 'two', [3], {a: 4}, true]", "[]",
                                           "Number.prototype.toJSON = function () { return 'n'; }; [1, 2]",
                                           "var a = [1, 2]; a.toJSON = function () { return [5.5]; }; a",
                                           "Array.prototype.toJSON = function () { return 'list'; }; [1, 2]"));

TEST(ScriptEngine, CallHandsOverBytesAndRecordsAsTheirLiteralsWould)
{
    ScriptEngine engine;
    const std::vector<std::uint8_t> bytes{240, 0, 255, 7};
    EXPECT_EQ(
        juce::JSON::toString(
            engine.call("(function (b) { return [b.length, b[0], b[2], typeof b[3], Array.isArray(b)]; })", bytes),
            true),
        "[4, 240, 255, \"number\", true]");

    using Kind = ScriptEngine::Value::Kind;
    // The first list names the fields and the second holds the values record after record. Six
    // values for three names make two records, and a default-made value reads as null.
    ScriptEngine::Records records{{"n", "t", "s"}, {}};
    records.values.push_back({Kind::number, 0.25, {}});
    records.values.push_back({Kind::truth, 1.0, {}});
    // A literal is script source, escapes included. The last two escapes are one surrogate pair,
    // so the script counts x, the dash, y and two units: length 5. Unit 1 is 0x2013, which is
    // 8211.
    records.values.push_back({Kind::literal, 0.0, "\"x\\u2013y\\ud83d\\ude00\""});
    records.values.push_back({Kind::number, -0.0, {}});
    records.values.push_back({Kind::truth, 0.0, {}});
    records.values.push_back({});
    // Since -0 equals 0 in a comparison, the script divides: 1 / -0 is -Infinity, which is below
    // 0.
    const auto value = engine.call("(function (b, r) { return [r.length, r[0].n, r[0].t, r[0].s.length, "
                                   "r[0].s.charCodeAt(1), 1 / r[1].n < 0, r[1].t, r[1].s, b.length]; })",
                                   bytes, records);
    EXPECT_EQ(juce::JSON::toString(value, true), "[2, 0.25, true, 5, 8211, true, false, null, 4]");
    EXPECT_EQ(errorOf([&] { engine.call("(function (b) { throw new Error('Refused ' + b.length); })", bytes); }),
              "Refused 4");
}

// Numbers that JSON text carries in every way the callers tell apart: whole ones below and past
// 2^31 and 2^53, fractions written with and without an exponent, ones whose text JUCE's parser
// cuts after 18 digits, -0, values that are not finite, and pseudo-random ones of every size.
std::string numbersLiteral()
{
    std::string text = "[0, -0, 1, -1, 240, 2147483647, 2147483648, -2147483648, -2147483649, 9007199254740991,"
                       " 9007199254740992, 9007199254740993, 1152921504606846976, 1e21, 1e300, -1e21, 0.1, 0.25,"
                       " 1/3, -2/3, 1/96, 1/192, 23/96/0.125, 0.01, 0.0099, 0.001, 0.0010000000000000009,"
                       " 0.0031249999999999997, 0.000123456789012345, 1e-6, 1e-7, 1.2345678901234567e-9, 5e-324,"
                       " 2.2250738585072014e-308, 1e-300, 123456.789, 15.999999999999998, NaN, Infinity, -Infinity";
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 400; ++i)
    {
        // Copying 64 random bits into a double spreads the values over the whole range of
        // exponents. Patterns that are NaN or infinite are skipped, since to_chars would write
        // them as words a script does not read as those values.
        const auto bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            continue;
        char buffer[40];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        text += ", " + std::string(buffer, end);
        // And ones of sizes that notes have.
        const auto scaled = static_cast<double>(bits % 1000000) / static_cast<double>(1 + (bits >> 40) % 5000);
        // The scaled value lies between 0 and 999999: a remainder below 1000000 divided by 1 to
        // 5000.
        const auto scaledEnd = std::to_chars(buffer, buffer + sizeof buffer, scaled).ptr;
        text += ", " + std::string(buffer, scaledEnd);
    }
    return text + "]";
}

// Each number's kind and exact value.
std::string exactly(const juce::var& value)
{
    std::string text;
    if (const auto* list = value.getArray())
    {
        for (const auto& item : *list)
            text += exactly(item) + ",";
        return "[" + text + "]";
    }
    if (value.isDouble())
    {
        // to_chars writes the shortest text that reads back as the same double. The 17 decimal
        // places in typed would show 1e-300 as zero.
        char buffer[40];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value)).ptr;
        return "double " + std::string(buffer, end);
    }
    return typed(value);
}

TEST(ScriptEngine, NumbersComeBackAsTheirJsonTextReads)
{
    ScriptEngine engine;
    const auto literal = numbersLiteral();
    const auto text = juce::String("[") + juce::String(engine.evaluateJson(literal)) + "]";
    juce::var list;
    ASSERT_TRUE(juce::JSON::parse(text, list).wasOk());
    const auto expected = exactly(list[0]);

    // The script returns an array and each element becomes one part. The same numbers go through a
    // plain array and a Float64Array, which must give the same kinds, although a Float64Array
    // stores whole numbers as doubles too.
    const auto parts = engine.callForParts("(function (b) { var n = " + literal +
                                               "; return [n, new Float64Array(n), b, [1, 'x'], {a: 2.5}, undefined]; })",
                                           {1, 2, 255});
    ASSERT_EQ(parts.size(), 6U);
    EXPECT_EQ(exactly(parts[0].value), expected) << "an array of numbers";
    EXPECT_EQ(exactly(parts[1].value), expected) << "a Float64Array";
    EXPECT_FALSE(parts[1].isBytes);
    EXPECT_TRUE(parts[2].isBytes);
    EXPECT_EQ(parts[2].bytes, (std::vector<std::uint8_t>{1, 2, 255}));
    EXPECT_EQ(juce::JSON::toString(parts[3].value, true), "[1, \"x\"]");
    EXPECT_DOUBLE_EQ(static_cast<double>(parts[4].value["a"]), 2.5);
    EXPECT_TRUE(parts[5].value.isVoid());
}

TEST(ScriptEngine, CallForPartsHandsOverBytesAndValuesAsTypedArrays)
{
    ScriptEngine engine;
    using Kind = ScriptEngine::Value::Kind;
    const std::vector<ScriptEngine::Value> numbers{{Kind::number, 0.25, {}}, {Kind::number, -0.0, {}}};
    // The doubled brackets matter: the outer array is the list of parts and the inner one is the
    // single part that is checked.
    const auto parts = engine.callForParts(
        "(function (b, n) { return [[Object.prototype.toString.call(b), b.length, b[0], b[2],"
        " Object.prototype.toString.call(n), n.length, n[0], 1 / n[1] < 0]]; })",
        {240, 0, 255}, &numbers);
    ASSERT_EQ(parts.size(), 1U);
    EXPECT_EQ(juce::JSON::toString(parts[0].value, true),
              "[\"[object Uint8Array]\", 3, 240, 255, \"[object Float64Array]\", 2, 0.25, true]");

    // Values that are not all numbers come as an array of them.
    const std::vector<ScriptEngine::Value> mixed{{Kind::number, 3.0, {}}, {Kind::truth, 1.0, {}}, {}};
    const auto values = engine.callForParts(
        "(function (b, n) { return [[Array.isArray(n), n[0], n[1], n[2]]]; })", {}, &mixed);
    EXPECT_EQ(juce::JSON::toString(values[0].value, true), "[true, 3, true, null]");

    EXPECT_EQ(errorOf([&] { engine.callForParts("(function (b) { throw new Error('Refused ' + b.length); })", {7}); }),
              "Refused 1");
    // A result that is not an array cannot be split into parts and is refused.
    EXPECT_EQ(errorOf([&] { engine.callForParts("(function () { return 5; })", {}); }),
              "The script engine returned an unreadable value.");
}

} // namespace
} // namespace kestrova::tamberlin::test::script_engine_test
