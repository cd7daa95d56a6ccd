// The reader of outside XML: it takes what a value tree writes, as the framework reads it, and
// refuses every other form, broken UTF-8 and text beyond its bounds with the byte at fault.

#include "platform/XmlText.h"
#include "tests/support/BrokenUtf8.h"
#include "tests/support/ErrorText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kestrova::tamberlin::test::xml_text_test
{
namespace
{

// The tests that need a realistic document start from this tree. Its values hold what a writer
// must escape or leave alone: quotes, markup, line ends, a tab, characters of two, three and four
// bytes, control codes, an empty text, and both nested and empty children. A property added here
// reaches the round trip and the binary state test alike.
juce::ValueTree sampleTree()
{
    juce::ValueTree tree("TamberlinPrototype");
    tree.setProperty("plain", "Current configuration", nullptr);
    tree.setProperty("markup", "a \"quote\" & <tag> 'apostrophe'", nullptr);
    tree.setProperty("lines", "one\ntwo\r\nthree\tfour", nullptr);
    tree.setProperty("unicode", juce::String::fromUTF8("caf\xC3\xA9 \xF0\x9F\x8E\xB9 \xE2\x80\x93"), nullptr);
    // Code 1 survives only because the writer gives it as a character reference: the reader takes
    // it in that form, while the raw byte is refused as a control character.
    tree.setProperty("control", juce::String::charToString(1) + "x" + juce::String::charToString(0x7F), nullptr);
    tree.setProperty("empty", "", nullptr);
    tree.setProperty("number", 12, nullptr);
    tree.setProperty("fraction", 0.25, nullptr);
    tree.setProperty("flag", true, nullptr);
    tree.setProperty("json", R"({"A01": "Intro", "B02": "\u00e9"})", nullptr);
    juce::ValueTree lanes("MasterLanes");
    lanes.setProperty("version", 1, nullptr);
    for (int k = 0; k < 3; ++k)
    {
        juce::ValueTree lane("Lane");
        lane.setProperty("index", k, nullptr);
        lane.setProperty("state", "12.ABC+.xyz", nullptr);
        lane.appendChild(juce::ValueTree("Inner"), nullptr);
        lanes.appendChild(lane, nullptr);
    }
    tree.appendChild(lanes, nullptr);
    tree.appendChild(juce::ValueTree("PatternDrafts"), nullptr);
    return tree;
}

// Gives the UTF-8 bytes of the string. The reader counts its error positions in these bytes, not
// in characters.
std::string text(const juce::String& xml)
{
    return xml.toStdString();
}

// The tree that the framework's own reader makes of a text.
juce::ValueTree frameworkTree(const std::string& xml)
{
    // parseXML returns null for a text it cannot read, which becomes an invalid tree here. A
    // caller must check for that, or compare something that an invalid tree cannot match.
    const auto element = juce::parseXML(juce::String::fromUTF8(xml.data(), static_cast<int>(xml.size())));
    return element != nullptr ? juce::ValueTree::fromXml(*element) : juce::ValueTree();
}

// Each opening tag takes three bytes, so the tag that opens level n starts at byte 3 * (n - 1) +
// 1: level 65 starts at byte 193.
std::string nested(int depth)
{
    std::string xml;
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

// The attributes are n0 to n(count - 1), all different, so the refusal of duplicates cannot come
// before the bound on their number.
std::string withAttributes(int count)
{
    std::string xml = "<a";
    for (int i = 0; i < count; ++i)
        xml += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return xml + "/>";
}

// All children share one name, so 4096 of them use two names in all and stay far below the bound
// on different names.
std::string withChildren(int count)
{
    std::string xml = "<a>";
    for (int i = 0; i < count; ++i)
        xml += "<b/>";
    return xml + "</a>";
}

// One element per name: the root and count - 1 children, each of its own type.
std::string withNames(int count)
{
    std::string xml = "<root>";
    for (int i = 1; i < count; ++i)
        xml += "<e" + std::to_string(i) + "/>";
    return xml + "</root>";
}

} // namespace

// Compares the reader with the framework's on the same text rather than with the sample tree,
// because XML keeps no types: the number 12 comes back as the text "12" from both.
TEST(XmlText, ReadsWhatTheValueTreeWriterWritesAsTheFrameworkDoes)
{
    const auto xml = sampleTree().createXml();
    ASSERT_NE(xml, nullptr);
    const std::vector<std::pair<const char*, std::string>> forms{
        {"single line, as a saved state", text(xml->toString(juce::XmlElement::TextFormat().singleLine()))},
        {"indented", text(xml->toString())},
        {"without a declaration", text(xml->toString(juce::XmlElement::TextFormat().withoutHeader()))},
        {"with single quotes, references and blanks",
         "<?xml version=\"1.0\"?>\n<TamberlinPrototype a='say \"hi\"' b=\"&#x1F3B9;&#233;&#10;\">\n  "
         "<Child  x = \"1\" />\n</TamberlinPrototype >\n"},
    };

    for (const auto& [form, document] : forms)
    {
        SCOPED_TRACE(form);
        // The init-capture gives the lambda a real reference: before C++20 a structured binding
        // cannot be captured by its own name.
        EXPECT_EQ(errorOf([&document = document] { XmlText::check(document); }), "(no error)");
        const auto ours = XmlText::toValueTree(document);
        const auto framework = frameworkTree(document);
        // Two invalid trees count as equivalent, so without this check a text that both readers
        // reject would pass the comparison.
        ASSERT_TRUE(framework.isValid());
        EXPECT_TRUE(ours.isEquivalentTo(framework)) << ours.toXmlString() << "\n" << framework.toXmlString();
    }

    // Text between elements has no place in a value tree (the framework's tree asserts on it).
    const auto withText = XmlText::toValueTree("<a>one &amp; two<b c=\"1\"/>three</a>");
    // The text is dropped from the tree but still read: the table of refused forms below has a bad
    // reference and control characters in just such text.
    EXPECT_EQ(withText.getNumChildren(), 1);
    EXPECT_EQ(withText.getChild(0).getProperty("c").toString(), "1");

    // These expectations are written out, so a mistake that the reader shared with the framework
    // would still show. The indented form also proves that the line breaks between elements add no
    // children.
    const auto read = XmlText::toValueTree(text(xml->toString()));
    EXPECT_EQ(read.getProperty("markup").toString(), "a \"quote\" & <tag> 'apostrophe'");
    EXPECT_EQ(read.getProperty("unicode").toString(),
              juce::String::fromUTF8("caf\xC3\xA9 \xF0\x9F\x8E\xB9 \xE2\x80\x93"));
    EXPECT_EQ(read.getProperty("lines").toString(), "one\ntwo\r\nthree\tfour");
    EXPECT_EQ(read.getChildWithName("MasterLanes").getNumChildren(), 3);
}

TEST(XmlText, RefusesEveryFormTheWriterDoesNotWriteAtTheByteAtFault)
{
    struct Case
    {
        std::string xml;
        // When this is empty, the position is worked out in the loop below instead.
        std::string at; // the first occurrence of this text starts at the byte at fault
        std::string message;
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string pi = "processing instructions are not accepted after the declaration";
    const std::string reference = "invalid character reference";
    const std::vector<Case> cases{
        {declaration + "<a s=\"\" d=\"\"><?\?>\"", "<??", pi},
        {declaration + "<TamberlinPrototype s=\"\" d=\"\"><?\?>\"", "<??", pi},
        {"<TamberlinPrototype><?pi?>x</TamberlinPrototype>", "<?pi", pi},
        {"<?xml version=\"1.0\"?><?pi x?><a/>", "<?pi", pi},
        {"<?pi?><a/>", "<?pi", pi},
        {"<a/><?pi?>", "<?pi", pi},
        {"<a><!-- note --></a>", "<!--", "comments are not accepted"},
        {"<a><![CDATA[x]]></a>", "<![", "CDATA sections and document type declarations are not accepted"},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "<!D",
         "CDATA sections and document type declarations are not accepted"},
        {"\xEF\xBB\xBF<a/>", "\xEF", "expected an element"},
        {"", "", "expected an element"},
        {"  ", "", "expected an element"},
        {"< a/>", "<", "expected an element"},
        {"<a><1/></a>", "<1", "expected an element name"},
        {"<a b=\"1\" b=\"2\"/>", "b=\"2", "duplicate attribute 'b'"},
        {"<a b=\"<\"/>", "<\"", "'<' inside an attribute value"},
        {"<a b=\"&foo;\"/>", "&foo", "unknown entity"},
        {"<a b=\"&amp\"/>", "&amp", "unknown entity"},
        {"<a b=\"&AMP;\"/>", "&AMP", "unknown entity"},
        {"<a b=\"&#0;\"/>", "&#0", reference},
        {"<a b=\"&#xD800;\"/>", "&#x", reference},
        {"<a b=\"&#x110000;\"/>", "&#x", reference},
        {"<a b=\"&#1114112;\"/>", "&#1", reference},
        {"<a b=\"&#12\"/>", "&#1", reference},
        {"<a b=\"&#;\"/>", "&#;", reference},
        {"<a b=\"&#x;\"/>", "&#x", reference},
        {"<a b=\"&#1a;\"/>", "&#1", reference},
        {"<a>&#00000000065;</a>", "&#0", reference},
        {"<a b=1/>", "1/", "expected a quoted attribute value"},
        {"<a b/>", "/>", "expected '=' after the attribute 'b'"},
        {"<a =\"\"/>", "=", "expected an attribute, '>' or '/>'"},
        {"<a b=\"1\"c=\"2\"/>", "c=", "expected a blank before the attribute"},
        {"<a></b>", "b>", "expected the end tag of <a>"},
        {"<a><b></a></b>", "a></b", "expected the end tag of <b>"},
        {"<a>", "<a", "element <a> is not closed"},
        {"<a><b/>text", "<a", "element <a> is not closed"},
        {"<a b=\"x", "\"x", "the attribute value is not closed"},
        {"<a b=\"1\"", "", "element <a> is not closed"},
        {"<a/><b/>", "<b", "extra content after the root element"},
        {"<a/>x", "x", "extra content after the root element"},
        {"<a b=\"\x01\"/>", "\x01", "control character"},
        {"<a>\x1F</a>", "\x1F", "control character"},
        {std::string("<a>x\0y</a>", 10), std::string("\0", 1), "control character"},
        {"<?xml version=\"1.0\"<a/>", "<?xml", "the XML declaration is not closed"},
        {"<?xml version=\"1.0\x01\"?><a/>", "\x01", "unexpected character in the XML declaration"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xml);
        // With no text to look for, an unclosed element is reported at its own start, offset 0.
        // The other such cases hold nothing but blanks, so the search finds nothing and gives
        // npos.
        const auto offset = c.at.empty() ? (c.message == "element <a> is not closed" ? 0 : c.xml.find_first_not_of(' '))
                                         : c.xml.find(c.at);
        // Positions count from 1, and npos stands for the end of the text: two blanks give byte 3,
        // the empty text byte 1. A search text that does not occur in its XML would also land
        // here, so a new case must contain the one it names.
        const auto byte = offset == std::string::npos ? c.xml.size() + 1 : offset + 1;
        const auto expected = "XML byte " + std::to_string(byte) + ": " + c.message;
        // Both entry points must refuse with the same words at the same byte, so a caller that
        // only checks a text learns exactly what building the tree would report.
        EXPECT_EQ(errorOf([&] { XmlText::check(c.xml); }), expected);
        EXPECT_EQ(errorOf([&] { XmlText::toValueTree(c.xml); }), expected);
    }
}

TEST(XmlText, BoundsNestingAttributesChildrenNamesAndSize)
{
    const XmlLimits limits;
    // Each bound is tested from both sides: the largest count that is accepted, then one more,
    // with the byte where the excess begins.
    EXPECT_EQ(errorOf([&] { XmlText::toValueTree(nested(64)); }), "(no error)");
    EXPECT_EQ(errorOf([&] { XmlText::toValueTree(nested(65)); }),
              "XML byte 193: elements nest more than 64 levels deep");
    // Deep enough to overflow a reader that recurses once per level.
    EXPECT_EQ(errorOf([&] { XmlText::check(nested(200000)); }), "XML byte 193: elements nest more than 64 levels deep");

    EXPECT_EQ(XmlText::toValueTree(withAttributes(256)).getNumProperties(), 256);
    const auto manyAttributes = withAttributes(257);
    EXPECT_EQ(errorOf([&] { XmlText::check(manyAttributes); }), "XML byte " +
                                                                    std::to_string(manyAttributes.find("n256=") + 1) +
                                                                    ": more than 256 attributes in one element");

    // The root takes 3 bytes and each child 4, so child 4097 starts at byte 3 + 4096 * 4 + 1 =
    // 16388. The fault is the child's opening bracket.
    EXPECT_EQ(XmlText::toValueTree(withChildren(4096)).getNumChildren(), 4096);
    EXPECT_EQ(errorOf([&] { XmlText::check(withChildren(4097)); }),
              "XML byte " + std::to_string(3 + 4096 * 4 + 1) + ": more than 4096 elements inside one element");

    // The root's name counts too, so 1024 names make 1023 children. One name more is reported at
    // the first letter of e1024, not at the bracket before it.
    EXPECT_EQ(XmlText::toValueTree(withNames(1024)).getNumChildren(), 1023);
    const auto manyNames = withNames(1025);
    EXPECT_EQ(errorOf([&] { XmlText::check(manyNames); }),
              "XML byte " + std::to_string(manyNames.find("e1024") + 1) + ": more than 1024 different names");

    XmlLimits small;
    small.maximumBytes = 100;
    // The markup around the value takes 9 bytes, 6 before it and 3 after, so 91 letters fill the
    // limit of 100 exactly.
    const std::string exact = "<a b=\"" + std::string(100 - 9, 'x') + "\"/>";
    ASSERT_EQ(exact.size(), 100u);
    EXPECT_EQ(errorOf([&] { XmlText::check(exact, small); }), "(no error)");
    // Blanks after the root element are otherwise accepted, so only the size can refuse this text,
    // at the first byte beyond the limit.
    EXPECT_EQ(errorOf([&] { XmlText::check(exact + " ", small); }), "XML byte 101: the text is longer than 100 bytes");
    // Pins the default of 256 MiB by its value alone; the behaviour at the edge is tested above
    // with the small limit.
    EXPECT_EQ(limits.maximumBytes, std::size_t{256} << 20);
}

TEST(XmlText, RefusesBrokenUtf8AtTheStartInTheMiddleAndAtTheEnd)
{
    // Offset 7 is the y, so the middle position lies inside the quoted attribute value.
    const std::string document = "<a v=\"xy\"/>";
    for (const auto& shape : brokenUtf8Shapes())
        for (const auto& placed : placeBroken(shape, document, 7))
        {
            SCOPED_TRACE(placed.where);
            // Broken bytes before or after the root element must also be called invalid UTF-8, not
            // a missing element or extra content, so the check of the encoding comes before those
            // of the structure.
            const auto expected = "XML byte " + std::to_string(placed.offset + 1) + ": invalid UTF-8";
            EXPECT_EQ(errorOf([&] { XmlText::check(placed.text); }), expected);
            EXPECT_EQ(errorOf([&] { XmlText::toValueTree(placed.text); }), expected);
        }
}

// The block starts with four bytes of magic number and four of text length, and the text follows.
// Each refusal below spoils one of these parts.
TEST(XmlText, FindsTheTextInsideABinaryState)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*sampleTree().createXml(), block);
    const auto inside = XmlText::textInBinary(block.getData(), block.getSize());
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(*inside, text(sampleTree().createXml()->toString(juce::XmlElement::TextFormat().singleLine())));

    // Eight bytes are the header alone, with no text behind it.
    EXPECT_FALSE(XmlText::textInBinary(block.getData(), 8).has_value());
    EXPECT_FALSE(XmlText::textInBinary(nullptr, 100).has_value());
    auto wrongMagic = block;
    // One flipped bit in the first byte is enough to break the magic number.
    static_cast<char*>(wrongMagic.getData())[0] ^= 1;
    EXPECT_FALSE(XmlText::textInBinary(wrongMagic.getData(), wrongMagic.getSize()).has_value());
    auto noLength = block;
    std::memset(static_cast<char*>(noLength.getData()) + 4, 0, 4);
    EXPECT_FALSE(XmlText::textInBinary(noLength.getData(), noLength.getSize()).has_value());

    // A block cut short gives what it holds; the reader then finds the element unclosed.
    const auto cut = XmlText::textInBinary(block.getData(), 40);
    // Of the 40 bytes the header takes 8, which leaves 32 of text, although the stored length
    // still claims the whole.
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size(), 32u);
}

TEST(XmlText, ReadsABinaryPropertyAsTheFrameworkReadsIt)
{
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(11);
    juce::ValueTree tree("State");
    for (const size_t size : {0u, 1u, 2u, 3u, 5u, 40u})
    {
        juce::MemoryBlock block(size);
        for (size_t i = 0; i < size; ++i)
            static_cast<uint8_t*>(block.getData())[i] = static_cast<uint8_t>(random());
        tree.setProperty("bytes" + juce::String(static_cast<int>(size)), block, nullptr);
    }
    tree.setProperty("text", "after", nullptr);
    const auto document = text(tree.createXml()->toString(juce::XmlElement::TextFormat().singleLine()));
    // Without this the test could pass on plain text properties alone, should the writer stop
    // marking binary values with the prefix.
    ASSERT_NE(document.find("base64:bytes40=\""), std::string::npos);

    // Ours, and the framework's own reading of the same text, give back the tree.
    for (const auto& [reader, read] :
         {std::pair{"ours", XmlText::toValueTree(document)}, std::pair{"the framework's", frameworkTree(document)}})
    {
        SCOPED_TRACE(reader);
        ASSERT_EQ(read.getNumProperties(), tree.getNumProperties());
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName(i);
            SCOPED_TRACE(name.toString());
            EXPECT_EQ(read.getPropertyName(i), name);
            const auto* written = tree.getProperty(name).getBinaryData();
            const auto* back = read.getProperty(name).getBinaryData();
            // getBinaryData gives null for a value that is not binary, so this compares the kind
            // of the two values. It must be an ASSERT, as the lines below dereference both
            // pointers.
            ASSERT_EQ(back != nullptr, written != nullptr);
            if (written != nullptr)
            {
                ASSERT_EQ(back->getSize(), written->getSize());
                if (written->getSize() > 0) // an empty block has no data
                {
                    EXPECT_EQ(std::memcmp(back->getData(), written->getData(), written->getSize()), 0);
                }
            }
            else
            {
                EXPECT_EQ(read.getProperty(name).toString(), tree.getProperty(name).toString());
            }
        }
    }

    // A "base64:" attribute whose text is not a block's form as the writer writes it, or that
    // names nothing, is a text property of its own name; of two attributes for one property the
    // later one is it.
    const std::vector<std::tuple<std::string, const char*, juce::var>> texts{
        {"<a base64:x=\"hello\"/>", "base64:x", "hello"},
        {"<a base64:x=\"3.AB\"/>", "base64:x", "3.AB"},
        {"<a base64:=\"0.\"/>", "base64:", "0."},
        {"<a base64:x=\"\"/>", "base64:x", ""},
        {"<a x=\"text\" base64:x=\"0.\"/>", "x", juce::MemoryBlock()},
        {"<a base64:x=\"0.\" x=\"text\"/>", "x", "text"},
    };
    for (const auto& [xml, name, value] : texts)
    {
        // In the case of "3.AB" the count promises three bytes, which need four characters, so the
        // value stays a text and keeps the prefix in its name.
        SCOPED_TRACE(xml);
        const auto element = XmlText::toValueTree(xml);
        // Also holds for the cases with two attributes: x and base64:x name one property, so the
        // second replaces the first instead of adding to it.
        ASSERT_EQ(element.getNumProperties(), 1);
        EXPECT_EQ(element.getPropertyName(0).toString(), name);
        // The text alone cannot tell the kinds apart, because an empty block also turns into "0."
        // as a string.
        EXPECT_EQ(element.getProperty(name).isBinaryData(), value.isBinaryData());
        EXPECT_EQ(element.getProperty(name).toString(), value.toString());
    }
}

// The writer writes names as they are, and a name that a saved state brought in may go beyond
// ASCII. (The framework's reader takes such names only where the process's locale classes those
// characters as letters, so the expected tree is built here.)
TEST(XmlText, ReadsNamesBeyondAscii)
{
    // The literals are split before the letter e because a hex escape takes every hex digit that
    // follows: \x9F and e would otherwise run together into one escape.
    const std::string document = "<Gr\xC3\xB6\xC3\x9F"
                                 "e \xE5\x90\x8D=\"1\" _\xC3\xA9-2.x=\"\"><\xC3\xA9l\xC3\xA9ment/></Gr\xC3\xB6\xC3\x9F"
                                 "e>";
    const auto read = XmlText::toValueTree(document);
    juce::ValueTree expected(juce::String::fromUTF8("Gr\xC3\xB6\xC3\x9F"
                                                    "e"));
    expected.setProperty(juce::String::fromUTF8("\xE5\x90\x8D"), "1", nullptr);
    expected.setProperty(juce::String::fromUTF8("_\xC3\xA9-2.x"), "", nullptr);
    expected.appendChild(juce::ValueTree(juce::String::fromUTF8("\xC3\xA9l\xC3\xA9ment")), nullptr);
    EXPECT_TRUE(read.isEquivalentTo(expected)) << read.toXmlString();
    EXPECT_EQ(read.getType().toString(), juce::String::fromUTF8("Gr\xC3\xB6\xC3\x9F"
                                                                "e"));
    EXPECT_EQ(read.getChild(0).getType().toString(), juce::String::fromUTF8("\xC3\xA9l\xC3\xA9ment"));
}

TEST(MemoryBlockText, ReadsWhatTheFrameworkWritesAndNothingElse)
{
    std::mt19937 random(7);
    // A character carries 6 bits, so only multiples of three bytes fill their characters exactly.
    // The run of sizes from 0 to 64 covers every remainder, and with it the unused bits in the
    // last character.
    for (size_t size = 0; size <= 64; ++size)
    {
        juce::MemoryBlock block(size);
        for (size_t i = 0; i < size; ++i)
            static_cast<uint8_t*>(block.getData())[i] = static_cast<uint8_t>(random());
        const auto encoded = block.toBase64Encoding();
        const auto decoded = memoryBlockFromBase64Text(encoded.toRawUTF8(), 1024);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        ASSERT_EQ(decoded->getSize(), size) << encoded;
        if (size > 0) // the framework compares two empty blocks through null pointers
        {
            EXPECT_EQ(*decoded, block) << encoded;
        }
    }

    // The form is a plain decimal count, a dot and exactly as many characters as that count needs:
    // four for 3 bytes, so three or five are refused. Signs, blanks and characters outside the
    // alphabet are refused too, as is a count above the limit of 1024 or one too large for 64
    // bits.
    for (const char* refused : {"", "AAAA", ".AAAA", "-1.", "-1.AAAA", "2000000000.", "3.ABC", "3.ABCDE", "3.AB$D",
                                "3.AB D", "+3.ABCD", "3 .ABCD", "99999999999999999999.A"})
        EXPECT_FALSE(memoryBlockFromBase64Text(refused, 1024).has_value()) << refused;

    // The limit counts decoded bytes, not characters, and is inclusive: 2048 bytes pass at a limit
    // of 2048.
    juce::MemoryBlock large(2048, true);
    EXPECT_FALSE(memoryBlockFromBase64Text(large.toBase64Encoding().toRawUTF8(), 1024).has_value());
    EXPECT_TRUE(memoryBlockFromBase64Text(large.toBase64Encoding().toRawUTF8(), 2048).has_value());
}

} // namespace kestrova::tamberlin::test::xml_text_test
