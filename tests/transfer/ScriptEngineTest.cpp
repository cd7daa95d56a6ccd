/*
 * Runs JavaScript text through ScriptEngine and checks what reaches C++: converted values, JSON
 * text and error messages. Programs given to execute leave globals that later evaluate calls on
 * the same engine can read. errorOf turns a thrown error into its text and yields "(no error)"
 * when nothing was thrown, so the refusal tests compare against that.
 */
#include "transfer/ScriptEngine.h"

#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kestrova::tamberlin::test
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
    // "b" comes before "a", so members keep the order of the script and are not sorted.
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
    // 123456789012 does not fit in 32 bits, so it has to be read as an int64.
    EXPECT_EQ(static_cast<juce::int64>(value["big"]), 123456789012);
    EXPECT_TRUE(engine.evaluate("undefined").isVoid());
    EXPECT_EQ(engine.evaluateJson("[0.1, 1/3]"), "[0.1,0.3333333333333333]");
}

TEST(ScriptEngine, AThrownErrorBecomesItsMessage)
{
    ScriptEngine engine;
    engine.execute("function refuse(text) { throw new Error(text); }", "refuse.js");
    EXPECT_EQ(errorOf([&] { engine.evaluate("refuse('Invalid cue duration')"); }), "Invalid cue duration");
    EXPECT_EQ(errorOf([&] { engine.evaluate("(function () { throw 'plain text'; })()"); }), "plain text");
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
        // The inner scope destroys this engine before the second one is built, so neither globals
        // nor prototype changes may outlive it.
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
            // Each round doubles the text, so 64 rounds would need 2^64 characters and the
            // allocation must fail long before the loop ends.
            engine.evaluate("(function () { var text = 'x'; for (var i = 0; i < 64; i++) { text = text + text; } "
                            "return text.length; })()");
        });
    EXPECT_NE(text, "(no error)");
    EXPECT_EQ(static_cast<int>(engine.evaluate("2 * 3")), 6);
}

} // namespace
} // namespace kestrova::tamberlin::test
