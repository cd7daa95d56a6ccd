// The writer of the saved state: for every tree it writes the bytes that the framework's
// createXml and copyXmlToBinary write, header, formatting, escapes and closing zero included.

#include "platform/XmlWriter.h"
#include "platform/Json.h"
#include "platform/Utf8Text.h"
#include "platform/XmlText.h"
#include "tests/support/SavedTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace kestrova::tamberlin::test::xml_writer_test
{
namespace
{

// Stops at the first zero byte, as a literal ends there; rawBytes takes an explicit end instead.
juce::String utf8(const char* bytes)
{
    return juce::String(juce::CharPointer_UTF8(bytes));
}

// A text holding exactly these bytes, well-formed UTF-8 or not.
juce::String rawBytes(const std::string& bytes)
{
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
}

juce::String character(juce::juce_wchar c)
{
    return juce::String::charToString(c);
}

// The block starts out empty, so what comes back is the writer's output alone: header, text and
// closing zero.
juce::MemoryBlock ours(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    XmlWriter::toBinary(tree, block);
    return block;
}

// Whole blocks are compared, so a wrong header or closing zero fails as surely as a wrong
// character. EXPECT rather than ASSERT lets the loops of the tests go on to their next tree.
void expectFrameworkBytes(const juce::ValueTree& tree)
{
    const auto framework = binaryOf(tree);
    const auto written = ours(tree);
    EXPECT_TRUE(written == framework) << blockDifference(framework, written);
}

// The root carries one property and no children; attributeText relies on this when it takes the
// first quoted text for the value.
juce::ValueTree withProperty(const char* name, const juce::var& value)
{
    juce::ValueTree tree("State");
    tree.setProperty(name, value, nullptr);
    return tree;
}

// Each int gives one byte, its lowest: 0xFF appends FF, and a number above 255 would lose its
// upper bits. Ints spare the callers a cast for every element of the list.
juce::MemoryBlock blockOf(std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;
    for (const auto byte : bytes)
        block.append(&byte, 1); // little-endian: the low byte
    return block;
}

// A case holds a function and not a tree, because copies of a ValueTree share one underlying node:
// a change made by one test would otherwise show in the next.
struct TreeCase
{
    const char* name;
    std::function<juce::ValueTree()> make;
};

// Built on first use and shared by three tests. The names appear in failure traces, and
// WritesAStateTheFrameworkReadsBack finds its case by the name "every ASCII character", so that
// one can't be renamed alone.
const std::vector<TreeCase>& awkwardTrees()
{
    static const std::vector<TreeCase> cases{
        {"an element without properties or children", [] { return juce::ValueTree("TamberlinPrototype"); }},
        {"ints",
         []
         {
             juce::ValueTree tree("State");
             tree.setProperty("zero", 0, nullptr);
             tree.setProperty("minusOne", -1, nullptr);
             // The smallest int has no positive counterpart, so a formatter that negates first and
             // prints digits afterwards would overflow here.
             tree.setProperty("smallest", std::numeric_limits<int>::min(), nullptr);
             tree.setProperty("largest", std::numeric_limits<int>::max(), nullptr);
             return tree;
         }},
        {"int64s",
         []
         {
             juce::ValueTree tree("State");
             // The cast comes before the shift, since shifting a 32-bit int by 53 is undefined.
             // The result is 9007199254740992; beyond it a double no longer holds every integer,
             // so a detour through double would show in the largest value below.
             tree.setProperty("big", juce::var(static_cast<juce::int64>(1) << 53), nullptr);
             tree.setProperty("smallest", juce::var(std::numeric_limits<juce::int64>::min()), nullptr);
             tree.setProperty("largest", juce::var(std::numeric_limits<juce::int64>::max()), nullptr);
             tree.setProperty("negative", juce::var(static_cast<juce::int64>(-1234567890123)), nullptr);
             return tree;
         }},
        {"bools",
         []
         {
             juce::ValueTree tree("State");
             tree.setProperty("yes", true, nullptr);
             tree.setProperty("no", false, nullptr);
             return tree;
         }},
        {"doubles",
         []
         {
             juce::ValueTree tree("State");
             // The values cover both signs of zero, fractions without a finite binary form, very
             // large and very small magnitudes, the ends of the double range, numbers just outside
             // the int range, and the three kinds that are not finite.
             const double values[] = {0.0,
                                      -0.0,
                                      0.1,
                                      0.25,
                                      1.0,
                                      -2.5,
                                      1.0 / 3.0,
                                      32.0 / 3.0,
                                      37.0 / 96.0,
                                      123456.789,
                                      999999.5,
                                      1.0e6,
                                      -1.0e6,
                                      1.0e-5,
                                      1.5e-5,
                                      1.0e-7,
                                      1.0e300,
                                      -1.0e300,
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::denorm_min(),
                                      2147483648.0,
                                      -2147483649.5,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()};
             int index = 0;
             // The running index gives each value a name of its own, d0 to d25; a repeated name
             // would replace the value set before it.
             for (const auto value : values)
                 tree.setProperty("d" + juce::String(index++), value, nullptr);
             return tree;
         }},
        {"a void and an undefined value",
         []
         {
             juce::ValueTree tree("State");
             // Both hold no value, yet they are different var types, so each needs its own check
             // against the framework.
             tree.setProperty("void", juce::var(), nullptr);
             tree.setProperty("undefined", juce::var::undefined(), nullptr);
             return tree;
         }},
        {"binary data",
         []
         {
             juce::ValueTree tree("State");
             // Base64 carries six bits in a character. Blocks of 8, 16 and 40 bits end in a partly
             // filled character, while those of 0 and 24 bits come out even, so both endings are
             // covered.
             tree.setProperty("none", juce::var(juce::MemoryBlock()), nullptr);
             tree.setProperty("one", juce::var(blockOf({0xFF})), nullptr);
             tree.setProperty("two", juce::var(blockOf({0x00, 0x80})), nullptr);
             tree.setProperty("three", juce::var(blockOf({1, 2, 3})), nullptr);
             tree.setProperty("five", juce::var(blockOf({0xFE, 0xDC, 0xBA, 0x98, 0x76})), nullptr);
             return tree;
         }},
        {"a binary property named as another property's attribute",
         []
         {
             juce::ValueTree tree("State");
             // A binary property x becomes the attribute "base64:x", the very name of this text.
             // The framework sets attributes by name, a later one replacing the value of an equal
             // one: the bytes of x win over "earlier", and "later" wins over the bytes of y. The
             // two orders are therefore separate cases.
             tree.setProperty("base64:x", "earlier", nullptr);
             tree.setProperty("x", juce::var(blockOf({7, 8})), nullptr);
             tree.setProperty("y", juce::var(blockOf({9})), nullptr);
             tree.setProperty("base64:y", "later", nullptr);
             return tree;
         }},
        {"empty strings",
         []
         {
             juce::ValueTree tree("State");
             tree.setProperty("a", "", nullptr);
             tree.setProperty("b", juce::String(), nullptr);
             return tree;
         }},
        {"every control character",
         []
         {
             juce::ValueTree tree("State");
             juce::String all;
             // Starts at 1 because a zero character would end the string.
             for (juce::juce_wchar c = 1; c < 0x20; ++c)
             {
                 // The angle brackets put a character that needs an escape directly before and
                 // after each control character.
                 tree.setProperty("c" + juce::String(static_cast<int>(c)), "<" + character(c) + ">", nullptr);
                 all << character(c);
             }
             tree.setProperty("delete", character(0x7F), nullptr);
             tree.setProperty("all", all + character(0x7F), nullptr);
             // Holds a lone line feed, a carriage return with its line feed, a lone carriage
             // return and a tab, so that no pair is merged or normalised unnoticed.
             tree.setProperty("lines", "one\ntwo\r\nthree\rfour\tfive", nullptr);
             return tree;
         }},
        {"every ASCII character",
         []
         {
             juce::ValueTree tree("State");
             juce::String all;
             // The upper bound takes in 0x7F, so the delete character is part of this text
             // although the property is called "printable".
             for (juce::juce_wchar c = 0x20; c < 0x80; ++c)
                 all << character(c);
             tree.setProperty("printable", all, nullptr);
             // The text ends in what already looks like escapes. Their ampersands are plain
             // characters of the value and have to be escaped again, or reading would turn "&#10;"
             // into a line feed.
             tree.setProperty("markup", "a \"quote\" & <tag> 'apostrophe' ^caret^ `tick` \\back\\ &amp; &#10;",
                              nullptr);
             // In a raw literal the backslash and "u00e9" stay six separate characters; this is
             // JSON source stored as text, not an accented letter.
             tree.setProperty("json", R"({"A01": "Intro", "B02": "\u00e9", "list": [1, 2.5, true]})", nullptr);
             return tree;
         }},
        {"text beyond ASCII",
         []
         {
             juce::ValueTree tree("State");
             // Besides everyday characters these texts hold the first and last value of each
             // encoded length: U+0080 and U+07FF for two bytes, U+0800 and U+FFFF for three,
             // U+10000 and U+10FFFF for four.
             tree.setProperty("twoBytes", utf8("caf\xC3\xA9 \xC2\xA0 \xC2\x80 \xDF\xBF"), nullptr);
             tree.setProperty("threeBytes", utf8("\xE2\x82\xAC \xE2\x80\x93 \xEF\xBF\xBD \xEF\xBF\xBF \xE0\xA0\x80"),
                              nullptr);
             tree.setProperty("fourBytes", utf8("\xF0\x9F\x8E\xB9 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"), nullptr);
             tree.setProperty("mixed", utf8("A\xF0\x9F\x8E\xB9&\xC3\xA9<\xE2\x82\xAC\""), nullptr);
             return tree;
         }},
        {"bytes that are not UTF-8",
         []
         {
             juce::ValueTree tree("State");
             // Overlong forms spend more bytes than the value needs: C1 81 gives 1 * 64 + 1 = 65,
             // and E0 80 A6 gives 0x26. The second matters most, because a decoder that accepts it
             // meets a character that needs an escape.
             tree.setProperty("overlong", rawBytes("x\xC1\x81y\xE0\x80\xA6z"), nullptr); // 'A' and '&'
             // The literal is split because a hex escape swallows every hex digit that follows,
             // and "b" is one. The same holds for the next property and for the element name that
             // ends in "e".
             tree.setProperty("loneContinuation",
                              rawBytes("a\x80"
                                       "b"),
                              nullptr); // a zero: the text ends
             // C0 80 decodes to zero although neither byte is zero, so the end of the text by
             // bytes and its end by characters differ.
             tree.setProperty("encodedZero",
                              rawBytes("a\xC0\x80"
                                       "b"),
                              nullptr);
             // C3 announces one continuation byte but is followed by "z"; E4 and F0 announce two
             // and three at the very end of the text, where only the closing zero is left to read.
             tree.setProperty("leadWithoutContinuation", rawBytes("a\xC3z\xE4\xF0"), nullptr);
             // The bytes F8 to FF begin no sequence in well-formed UTF-8.
             tree.setProperty("leadBytesFromF8", rawBytes("\xF8\x80 \xFF\xFE"), nullptr);
             return tree;
         }},
        {"names beyond ASCII",
         []
         {
             juce::ValueTree tree(utf8("Gr\xC3\xB6\xC3\x9F"
                                       "e"));
             tree.setProperty(utf8("\xE5\x90\x8D\xE5\x89\x8D"), utf8("\xE5\x80\xA4"), nullptr);
             tree.appendChild(juce::ValueTree(utf8("\xC3\xA9l\xC3\xA9ment")), nullptr);
             return tree;
         }},
        {"nested children",
         []
         {
             juce::ValueTree tree("TamberlinPrototype");
             tree.setProperty("top", 1, nullptr);
             juce::ValueTree lanes("MasterLanes");
             for (int k = 0; k < 3; ++k)
             {
                 juce::ValueTree lane("Lane");
                 lane.setProperty("index", k, nullptr);
                 juce::ValueTree inner("Inner");
                 // A child without properties or children stands beside one with a property, so
                 // both forms of an element without children occur at the deepest level.
                 inner.appendChild(juce::ValueTree("Leaf"), nullptr);
                 inner.appendChild(withProperty("deepest", "a&b"), nullptr);
                 lane.appendChild(inner, nullptr);
                 lanes.appendChild(lane, nullptr);
             }
             tree.appendChild(lanes, nullptr);
             tree.appendChild(juce::ValueTree("PatternDrafts"), nullptr);
             return tree;
         }},
        {"many attributes and children",
         []
         {
             juce::ValueTree tree("State");
             // Even indexes hold ints and odd ones text with an ampersand, such as "v&1", so plain
             // and escaped values alternate through the whole run.
             for (int i = 0; i < 300; ++i)
                 tree.setProperty("attribute" + juce::String(i),
                                  i % 2 == 0 ? juce::var(i) : juce::var("v&" + juce::String(i)), nullptr);
             for (int i = 0; i < 200; ++i)
                 tree.appendChild(withProperty("slot", i), nullptr);
             return tree;
         }},
        {"a long text",
         []
         {
             // Room for the whole text at once: grown a piece at a time, it would be copied
             // at every piece.
             juce::String text;
             // The 320,000 bytes are enough: 20,000 pieces of 13 characters make 260,000, the 207
             // ampersands and 20 two-byte letters add 247.
             text.preallocateBytes(20000 * 16);
             for (int i = 0; i < 20000; ++i)
                 text << "ABCxyz019+/=." << (i % 97 == 0 ? "&" : "")
                      << (i % 1013 == 0 ? utf8("\xC3\xA9") : juce::String());
             return withProperty("long", text);
         }},
    };
    return cases;
}

// Trees of a seeded generator: every var type of the saved state, texts mixing every kind of
// character, up to four levels.
class RandomTrees
{
public:
    // The seed fixes the engine's numbers, but the standard leaves the algorithm of
    // uniform_int_distribution open, so another standard library may build other trees from the
    // same seed. Each tree also depends on all draws before it: tree 57 can only be had again by
    // building the 57 before it.
    explicit RandomTrees(unsigned seed) : random(seed) {}

    juce::ValueTree tree(int depth = 0)
    {
        static const char* const types[] = {"TamberlinPrototype", "Lane", "PARAM", "Native", "x", "_a.b-c"};
        juce::ValueTree node(types[below(std::size(types))]);
        // The root makes 0 to 39 draws and deeper nodes 0 to 7. There are 19 names to draw from,
        // and a repeated one replaces the earlier value, so no node ends up with more than 19
        // properties.
        const auto properties = below(depth == 0 ? 40 : 8);
        // name() and value() both draw from the one engine, and C++ doesn't fix which argument is
        // evaluated first; the trees of a seed can differ between compilers for this reason too.
        for (std::size_t i = 0; i < properties; ++i)
            node.setProperty(name(), value(), nullptr);
        // Nodes at depth 3 get no children, which ends the recursion. The root has 0 to 5 and the
        // levels between 0 to 3.
        const auto children = depth >= 3 ? 0 : below(depth == 0 ? 6 : 4);
        for (std::size_t i = 0; i < children; ++i)
            node.appendChild(tree(depth + 1), nullptr);
        return node;
    }

private:
    // Gives 0 to count - 1. The count must be at least 1, as 0 - 1 would wrap to the largest
    // std::size_t.
    std::size_t below(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); }

    juce::String name()
    {
        // "base64:q" and "q" are both here so that a binary q can meet a text under its
        // attribute's name, in either order. The accented name is given in bytes, which is why the
        // result goes through utf8().
        static const char* const names[] = {"id",       "value",       "state",      "slot",        "confirmed",
                                            "edited",   "arrangement", "laneSolo",   "bspGroup",    "n1",
                                            "a_b",      "x-y",         "z.w",        "ns:attr",     "\xC3\xA9t\xC3\xA9",
                                            "base64:q", "q",           "longerName", "midiOutputId"};
        return utf8(names[below(std::size(names))]);
    }

    juce::String text()
    {
        juce::String result;
        // The inner draw makes about one text in four a long one, of up to 399 characters; the
        // others have up to 23. Both may be empty.
        const auto length = below(below(4) == 0 ? 400 : 24);
        for (std::size_t i = 0; i < length; ++i)
        {
            switch (below(8))
            {
            case 0:
                // Gives 1 to 31, leaving out the zero that would end the text.
                result << character(static_cast<juce::juce_wchar>(1 + below(31)));
                break;
            case 1:
                // The literal holds nine characters, the last being delete, and below(9) has to
                // match that number: a larger count would reach the closing zero.
                result << character(static_cast<juce::juce_wchar>("&\"<>'^`\\\x7F"[below(9)]));
                break;
            case 2:
                // Runs from 0x80 to 0x7FF, the whole range of two-byte characters.
                result << character(static_cast<juce::juce_wchar>(0x80 + below(0x780)));
                break;
            case 3:
            {
                // Runs from 0x800 to 0xFFFF, which includes the surrogates. They are no characters
                // of their own and have a separate test below, so they are exchanged for U+FFFD
                // here.
                auto c = static_cast<juce::juce_wchar>(0x800 + below(0xF800));
                if (c >= 0xD800 && c <= 0xDFFF)
                    c = 0xFFFD;
                result << character(c);
                break;
            }
            case 4:
                result << character(static_cast<juce::juce_wchar>(0x10000 + below(0x100000)));
                break;
            default:
                // Taken for 5, 6 and 7, so about three characters in eight are printable ASCII,
                // 0x20 to 0x7E.
                result << character(static_cast<juce::juce_wchar>(0x20 + below(0x5F)));
                break;
            }
        }
        return result;
    }

    juce::var value()
    {
        switch (below(9))
        {
        case 0:
            // The unsigned draw covers all 32 bits, so about half of the ints are negative.
            return static_cast<int>(random());
        case 1:
            return static_cast<juce::int64>(static_cast<uint64_t>(random()) << 32 | random());
        case 2:
            return below(2) == 0;
        case 3:
        {
            // Any bit pattern, infinities and NaNs among them.
            const uint64_t bits = static_cast<uint64_t>(random()) << 32 | random();
            double number = 0.0;
            std::memcpy(&number, &bits, sizeof(number));
            return number;
        }
        case 4:
            // Makes decimals of few digits, which random bit patterns hardly ever yield: a draw of
            // 112345 becomes 12345, and divided by 10 to the power of 3 it is 12.345.
            return static_cast<double>(static_cast<int>(random() % 200000) - 100000) /
                   std::pow(10.0, static_cast<double>(below(9)));
        case 5:
        {
            // Sizes run from 0 to 39, the empty block included. This constructor leaves the bytes
            // unset, so the loop has to fill every one.
            juce::MemoryBlock block(below(40));
            for (std::size_t i = 0; i < block.getSize(); ++i)
                block[i] = static_cast<char>(random());
            return block;
        }
        case 6:
            return {};
        default:
            return text();
        }
    }

    std::mt19937 random;
};

TEST(XmlWriter, WritesTheFrameworksBytesForAwkwardTrees)
{
    for (const auto& [name, make] : awkwardTrees())
    {
        SCOPED_TRACE(name);
        expectFrameworkBytes(make());
    }
}

TEST(XmlWriter, WritesTheFrameworksBytesForRandomTrees)
{
    RandomTrees trees(20240611);
    for (int i = 0; i < 400; ++i)
    {
        SCOPED_TRACE("tree " + std::to_string(i));
        expectFrameworkBytes(trees.tree());
        // Stops at the first tree that differs, whose number the trace gives, instead of printing
        // up to 400 block differences.
        if (testing::Test::HasFailure())
            return;
    }
}

// The text of the one attribute of a tree's root, as written (after the declaration).
std::string attributeText(const juce::MemoryBlock& block)
{
    auto text = XmlText::textInBinary(block.getData(), block.getSize()).value_or(std::string_view());
    // The declaration has quoted values of its own, so it is cut off before the search for the
    // first quotation mark.
    if (const auto declarationEnd = text.find("?>"); declarationEnd != std::string_view::npos)
        text.remove_prefix(declarationEnd + 2);
    // A quotation mark inside the value is written as an escape, so the next plain one closes the
    // attribute. With no mark at all, open + 1 wraps to 0 and the whole text is returned, which
    // then fails the comparison.
    const auto open = text.find('"');
    const auto close = text.find('"', open + 1);
    return std::string(text.substr(open + 1, close - open - 1));
}

TEST(XmlWriter, WritesACharacterThatIsNoUnicodeScalarValueAsTheReplacementCharacter)
{
    // A lone escape, as the JSON reader keeps it; a pair kept apart, as JUCE 7's reader kept the
    // two escapes of one.
    juce::var fromJson;
    // ASSERT, because the first case reads an element of the parsed array.
    ASSERT_TRUE(JsonText::parseTrusted(R"(["Kit \ud83c"])", fromJson).wasOk());
    // ED A0 80 decodes to U+D800, ED BE B9 to U+DFB9, and F4 90 80 80 to 0x110000, one past the
    // last character. Each such value gives one &#65533;, so a pair kept apart gives two and is
    // not joined. The last case keeps U+D7FF and U+E000, the direct neighbours of the surrogates.
    const std::vector<std::tuple<const char*, juce::String, std::string>> cases{
        {"a lone high surrogate from JSON", fromJson[0].toString(), "Kit &#65533;"},
        {"a lone low surrogate, then a pair kept apart", rawBytes("\xED\xBE\xB9 and \xED\xA0\xBC\xED\xBE\xB9"),
         "&#65533; and &#65533;&#65533;"},
        {"a surrogate's bytes", rawBytes("\xED\xA0\x80!"), "&#65533;!"},
        {"the first value beyond U+10FFFF", rawBytes("a\xF4\x90\x80\x80"), "a&#65533;"},
        {"the largest value of four bytes", rawBytes("\xF7\xBF\xBF\xBF&"), "&#65533;&amp;"},
        {"the last character and U+FFFD stay", utf8("\xF4\x8F\xBF\xBF\xEF\xBF\xBD"), "&#1114111;&#65533;"},
        {"the characters around the surrogates stay", utf8("\xED\x9F\xBF\xEE\x80\x80"), "&#55295;&#57344;"},
    };

    for (const auto& [name, text, expected] : cases)
    {
        SCOPED_TRACE(name);
        const auto block = ours(withProperty("value", text));
        EXPECT_EQ(attributeText(block), expected);
        const auto read = XmlText::toValueTree(*XmlText::textInBinary(block.getData(), block.getSize()));
        // The replacement has to be stable: read back it is an ordinary U+FFFD, and writing it
        // again must give the same text.
        EXPECT_EQ(attributeText(ours(read)), expected);
    }
}

// True when some property of the tree is a text named as a binary property's attribute,
// "base64:...", and of a block's form: the reader takes it for a binary property.
bool hasBinaryLookalike(const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i).toString();
        const auto& value = tree.getProperty(name);
        const auto text = value.toString();
        // Binary properties are ruled out first, since they are meant to read back as bytes; only
        // a text under such a name changes its type on the way.
        if (!value.isBinaryData() && name.startsWith("base64:") &&
            memoryBlockFromBase64Text({text.toRawUTF8(), text.getNumBytesAsUTF8()}, 1 << 20))
            return true;
    }
    // Searches the whole tree depth first; a node without children adds nothing.
    return std::any_of(tree.begin(), tree.end(), hasBinaryLookalike);
}

// True when the tree has a single reading: its texts are well-formed UTF-8 and none is named
// "base64:..." (its attribute may stand for a binary property, or be a binary property's).
bool hasSingleReading(const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i).toString();
        const auto& value = tree.getProperty(name);
        const auto text = value.toString();
        // Stricter than hasBinaryLookalike: the name alone is enough to rule a tree out, whether
        // or not the text has a block's form, because it may also replace or be replaced by the
        // attribute of a binary property.
        if (!value.isBinaryData() &&
            (name.startsWith("base64:") || !isWellFormedUtf8({text.toRawUTF8(), text.getNumBytesAsUTF8()})))
            return false;
    }
    return std::all_of(tree.begin(), tree.end(), hasSingleReading);
}

// The framework compares two empty blocks through null pointers.
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // Sizes are compared first, so memcmp never gets two lengths or the null pointers of empty
    // blocks.
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

// Where a tree read back parts from the one written: types, names in order, a binary
// property's bytes, any other property's text, children.
std::string readingDifference(const juce::ValueTree& written, const juce::ValueTree& read, const std::string& path)
{
    if (written.getType() != read.getType())
        return path + ": a " + read.getType().toString().toStdString();
    // With equal counts established, the loop can use one index for both trees without running
    // past the end of either.
    if (written.getNumProperties() != read.getNumProperties())
        return path + ": " + std::to_string(read.getNumProperties()) + " properties";
    for (int i = 0; i < written.getNumProperties(); ++i)
    {
        const auto name = written.getPropertyName(i);
        const auto& value = written.getProperty(name);
        const auto& back = read.getProperty(name);
        // Comparing the name at the same index checks the order too, which a lookup by name alone
        // would miss. Attributes carry text, so an int -1 is expected back as the string "-1" and
        // not as an int; only binary properties keep their type.
        const bool same =
            read.getPropertyName(i) == name &&
            (value.isBinaryData() ? back.isBinaryData() && sameBytes(*back.getBinaryData(), *value.getBinaryData())
                                  : back.isString() && back.toString() == value.toString());
        if (!same)
            return path + "." + name.toString().toStdString() + ": \"" + back.toString().toStdString() + "\"";
    }
    if (written.getNumChildren() != read.getNumChildren())
        return path + ": " + std::to_string(read.getNumChildren()) + " children";
    // Returns the first difference, depth first, and an empty string when there is none. The path
    // names children by index: "TamberlinPrototype/0/1.index" is the property "index" of the
    // second child of the root's first child.
    for (int i = 0; i < written.getNumChildren(); ++i)
        if (auto difference = readingDifference(written.getChild(i), read.getChild(i), path + "/" + std::to_string(i));
            !difference.empty())
            return difference;
    return {};
}

// Every block the writer writes is read back and, unless a text looks like a binary property,
// written again to the same bytes; a tree with a single reading reads back as itself. The
// reader's limits on attributes, children and names guard the restore against outside text;
// some trees here go beyond them on purpose, so they are read with limits that they fit.
void expectReadBack(const juce::ValueTree& tree)
{
    const auto block = ours(tree);
    // The text refers to bytes inside the block, so the block has to stay alive and unchanged
    // until the reading is done.
    const auto text = XmlText::textInBinary(block.getData(), block.getSize());
    // A failed ASSERT leaves only this helper; the loop of the calling test goes on.
    ASSERT_TRUE(text.has_value());
    XmlLimits roomy;
    // 65,536 leaves ample room for the largest case, which has 300 attributes and 200 children.
    roomy.maximumAttributes = 1 << 16;
    roomy.maximumChildren = 1 << 16;
    roomy.maximumNames = 1 << 16;
    juce::ValueTree read;
    ASSERT_NO_THROW(read = XmlText::toValueTree(*text, roomy)) << *text;
    // Such a text comes back as bytes, and their encoding need not repeat the original characters,
    // so being readable is all that is asked of these trees.
    if (hasBinaryLookalike(tree))
        return;
    const auto again = ours(read);
    EXPECT_TRUE(again == block) << blockDifference(block, again);
    if (hasSingleReading(tree))
    {
        EXPECT_EQ(readingDifference(tree, read, tree.getType().toString().toStdString()), "");
    }
}

TEST(XmlWriter, EveryTreeItWritesItsReaderReadsBack)
{
    for (const auto& [name, make] : awkwardTrees())
    {
        SCOPED_TRACE(name);
        expectReadBack(make());
    }
    // Another seed than in the comparison with the framework, so the two tests see different
    // trees.
    RandomTrees trees(20240612);
    for (int i = 0; i < 400 && !testing::Test::HasFailure(); ++i)
    {
        SCOPED_TRACE("tree " + std::to_string(i));
        expectReadBack(trees.tree());
    }
}

TEST(XmlWriter, ReplacesWhatTheBlockHeldAndLeavesItForAnInvalidTree)
{
    const auto tree = withProperty("a", "b");
    // Far larger than the output, so bytes left over from the old content would show at the end;
    // the three-byte block below has to grow instead.
    juce::MemoryBlock longer(100000, true);
    XmlWriter::toBinary(tree, longer);
    EXPECT_TRUE(longer == binaryOf(tree)) << blockDifference(binaryOf(tree), longer);

    juce::MemoryBlock shorter(3, true);
    XmlWriter::toBinary(tree, shorter);
    EXPECT_TRUE(shorter == binaryOf(tree)) << blockDifference(binaryOf(tree), shorter);

    // An invalid tree has no type to write. The five zero bytes must remain as they are, neither
    // cleared nor resized.
    juce::MemoryBlock kept(5, true);
    XmlWriter::toBinary(juce::ValueTree(), kept);
    EXPECT_TRUE(kept == juce::MemoryBlock(5, true));
}

TEST(XmlWriter, WritesAStateTheFrameworkReadsBack)
{
    const auto& cases = awkwardTrees();
    // Names are compared as std::string, because == on two const char pointers would compare
    // addresses.
    const auto ascii = std::find_if(cases.begin(), cases.end(),
                                    [](const auto& c) { return std::string(c.name) == "every ASCII character"; });
    ASSERT_NE(ascii, cases.end());
    const auto tree = ascii->make();
    const auto block = ours(tree);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    ASSERT_NE(xml, nullptr);
    // This case holds text properties only, with markup and escape-like sequences among them, so
    // equality shows that the framework's own parser undoes each escape.
    EXPECT_TRUE(juce::ValueTree::fromXml(*xml).isEquivalentTo(tree));
}

} // namespace
} // namespace kestrova::tamberlin::test::xml_writer_test
