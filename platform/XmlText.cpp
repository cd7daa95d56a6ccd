/*
 * Reads XML text with a recursive descent over one shared position, either only checking it or
 * also building a juce::ValueTree. The entry points make a Scanner for one call to document(),
 * which bounds the size and checks the UTF-8 before anything looks at characters. From there
 * element() reads a start tag, attributes() its properties and content() its children, and
 * content() calls element() again for each child. Each step starts where the previous one left the
 * position, and a failure throws at once with a byte offset. Names are views into the text and are
 * turned into identifiers once per document.
 */
#include "platform/XmlText.h"

#include "platform/ByteRuns.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrova::tamberlin
{
namespace
{

// Bounds the offset at which the closing "?>" may begin: 256 is still accepted, 257 is not.
constexpr std::size_t longestDeclaration = 256;

bool isSpace(char c) noexcept
{
    // Three of these four lie below 0x20, so control character checks have to exempt them through
    // this function.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes of character data that need no look: all but markup, quotes, references and control
// characters other than tab, line feed and carriage return.
constexpr std::array<bool, 256> ordinaryBytes = []
{
    std::array<bool, 256> ordinary{};
    // Bytes from 0x80 up count as ordinary, which relies on the whole text having passed the UTF-8
    // check first.
    for (std::size_t c = 0; c < ordinary.size(); ++c)
        ordinary[c] = c >= 0x20 && c != '<' && c != '&' && c != '"' && c != '\'';
    ordinary['\t'] = ordinary['\n'] = ordinary['\r'] = true;
    return ordinary;
}();

// Names are ASCII letters, '_' and ':', or any character beyond ASCII (the text is well-formed
// UTF-8 by then), followed by those, digits, '-' and '.'.
bool isNameStart(char c) noexcept
{
    // Where char is signed, a byte such as 0xC3 is negative; without the cast the comparison with
    // 0x80 would fail for every character beyond ASCII.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c) noexcept
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

juce::String stringOf(std::string_view utf8)
{
    // The length goes through int, so maximumBytes has to stay within int's range; the default of
    // 2^28 bytes does.
    return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

// One forward pass over the text; with `build` set it also makes the value tree. Elements are
// appended to their parent when their start tag is read, so that a child is never added with a
// subtree below it (the framework tells every node of an added subtree about its new parent).
class Scanner
{
public:
    Scanner(std::string_view documentText, const XmlLimits& documentLimits, bool buildTree)
        : text(documentText), limits(documentLimits), build(buildTree)
    {
    }

    // Runs the whole pass and returns the root, which stays an invalid tree when only checking.
    juce::ValueTree document()
    {
        // Comes first so that the cost of the UTF-8 scan below is bounded too.
        if (text.size() > limits.maximumBytes)
            failAt(limits.maximumBytes, "the text is longer than " + std::to_string(limits.maximumBytes) + " bytes");

        if (const auto invalid = firstInvalidUtf8(text))
            failAt(*invalid, "invalid UTF-8");

        declaration();
        skipSpace();
        // Gives refused markup its own message before the general one below would catch it.
        markupCheck();

        // element() skips the '<' and takes a name without looking, so both must be there before
        // it is called; content() does the same for children.
        if (!at('<') || position + 1 >= text.size() || !isNameStart(text[position + 1]))
            fail("expected an element");

        juce::ValueTree root;
        element(nullptr, &root, 1);
        skipSpace();

        if (position < text.size())
        {
            // "<!-- x -->" after the root is reported as a comment rather than as extra content.
            markupCheck();
            fail("extra content after the root element");
        }

        return root;
    }

private:
    bool at(char c) const noexcept { return position < text.size() && text[position] == c; }

    // The position may equal the text's size but must not pass it: compare would then throw, and
    // noexcept would turn that into termination. At the end it compares an empty rest, which
    // matches no word.
    bool startsWith(std::string_view word) const noexcept { return text.compare(position, word.size(), word) == 0; }

    [[noreturn]] void fail(const std::string& message) const { failAt(position, message); }

    [[noreturn]] static void failAt(std::size_t offset, const std::string& message)
    {
        // Offsets count from 0 inside and from 1 in messages, so a failure at offset 0 reads "XML
        // byte 1".
        throw std::runtime_error("XML byte " + std::to_string(offset + 1) + ": " + message);
    }

    void skipSpace() noexcept
    {
        while (position < text.size() && isSpace(text[position]))
            ++position;
    }

    // Markup that a saved state never holds, named where it starts.
    void markupCheck() const
    {
        if (startsWith("<?"))
            fail("processing instructions are not accepted after the declaration");
        // Has to be tested before "<!", which matches a comment's start as well.
        if (startsWith("<!--"))
            fail("comments are not accepted");
        if (startsWith("<!"))
            fail("CDATA sections and document type declarations are not accepted");
    }

    void declaration()
    {
        // The blank is required so that a name merely starting with "xml", as in
        // "<?xml-stylesheet", is left to markupCheck to refuse. The size test guards text[5].
        if (!startsWith("<?xml") || text.size() < 6 || !isSpace(text[5]))
            return;

        const auto end = text.find("?>", 5);

        if (end == std::string_view::npos || end > longestDeclaration)
            fail("the XML declaration is not closed");

        for (auto i = position + 5; i < end; ++i)
        {
            const auto c = static_cast<unsigned char>(text[i]);

            // Accepts printable ASCII and whitespace only; the declaration's contents, its
            // encoding included, are not interpreted.
            if (c == '<' || c == '>' || (c < 0x20 && !isSpace(static_cast<char>(c))) || c >= 0x7F)
                failAt(i, "unexpected character in the XML declaration");
        }

        position = end + 2;
    }

    // Returns a view into the text, or an empty one with the position unmoved when no name starts
    // here.
    std::string_view name()
    {
        const auto start = position;

        if (position >= text.size() || !isNameStart(text[position]))
            return {};

        while (position < text.size() && isNameChar(text[position]))
            ++position;

        return text.substr(start, position - start);
    }

    // The identifier of a name, counted among the document's different names.
    juce::Identifier identifierOf(std::string_view name, std::size_t offset)
    {
        const auto found = identifiers.find(name);

        if (found != identifiers.end())
            return found->second;

        // Tested before the insertion, so exactly maximumNames names fit. Element and attribute
        // names share the count, and a name used for both counts once.
        if (static_cast<int>(identifiers.size()) >= limits.maximumNames)
            failAt(offset, "more than " + std::to_string(limits.maximumNames) + " different names");

        // A check needs only the count, so it stores an empty identifier and spares the
        // framework's string pool.
        const auto identifier = build ? juce::Identifier(stringOf(name)) : juce::Identifier();
        identifiers.emplace(name, identifier);
        return identifier;
    }

    // Expects the position on '<' and leaves it just past the element. The root passes rootOut and
    // no parent, a child the reverse.
    void element(juce::ValueTree* parent, juce::ValueTree* rootOut, int depth)
    {
        const auto open = position;

        // Tested before anything else, as this is what bounds the recursion through content().
        if (depth > limits.maximumDepth)
            fail("elements nest more than " + std::to_string(limits.maximumDepth) + " levels deep");

        ++position; // '<'
        const auto tag = name();
        const auto type = identifierOf(tag, open + 1);
        juce::ValueTree node;

        if (build)
        {
            // A value tree is a shared handle, so properties and children added to node later also
            // appear in the tree it was appended to.
            node = juce::ValueTree(type);

            if (parent != nullptr)
                parent->appendChild(node, nullptr);
            else
                *rootOut = node;
        }

        attributes(node, tag, open);

        if (startsWith("/>"))
        {
            position += 2;
            return;
        }

        // attributes() returns only on "/>" or '>', so after the test above this byte is '>'.
        ++position; // '>'
        content(node, tag, open, depth);
    }

    void attributes(juce::ValueTree& node, std::string_view tag, std::size_t open)
    {
        // Holds this element's names for the duplicate search; its cost per attribute is bounded
        // by maximumAttributes, tested before the search.
        std::vector<std::string_view> seen;

        for (;;)
        {
            const auto before = position;
            skipSpace();

            if (startsWith("/>") || at('>'))
                return;

            if (position >= text.size())
                failAt(open, "element <" + std::string(tag) + "> is not closed");

            // In a="1"b="2" the position has not moved when b is reached, so the missing blank is
            // noticed.
            const bool blank = position > before;
            const auto start = position;
            const auto attribute = name();

            if (attribute.empty())
                failAt(start, "expected an attribute, '>' or '/>'");

            if (!blank)
                failAt(start, "expected a blank before the attribute");

            if (static_cast<int>(seen.size()) >= limits.maximumAttributes)
                failAt(start, "more than " + std::to_string(limits.maximumAttributes) + " attributes in one element");

            for (const auto other : seen)
                if (other == attribute)
                    failAt(start, "duplicate attribute '" + std::string(attribute) + "'");

            seen.push_back(attribute);
            const auto identifier = identifierOf(attribute, start);
            skipSpace();

            if (!at('='))
                fail("expected '=' after the attribute '" + std::string(attribute) + "'");

            ++position;
            skipSpace();

            if (!at('"') && !at('\''))
                fail("expected a quoted attribute value");

            // Steps past the opening quote: characters() starts on the value's first byte and
            // takes the byte before it as the quote when reporting an unclosed value.
            const auto quote = text[position++];
            const auto value = characters(quote, build);
            ++position; // the closing quote

            if (build)
                setProperty(node, attribute, identifier, value);
        }
    }

    // An attribute "base64:<name>" holding a memory block's base-64 text is the binary property
    // <name>, as the framework writes and reads it; any other attribute is a text property.
    void setProperty(juce::ValueTree& node, std::string_view attribute, const juce::Identifier& identifier,
                     const juce::String& value)
    {
        constexpr std::string_view binaryPrefix = "base64:";

        // The name must be longer than the prefix: "base64:" alone would give an empty property
        // name and stays a text property. "base64:state" becomes "state".
        if (attribute.size() > binaryPrefix.size() && attribute.substr(0, binaryPrefix.size()) == binaryPrefix)
        {
            const std::string_view encoded(value.toRawUTF8(), value.getNumBytesAsUTF8());

            // Text that does not decode falls through and is kept as text under the full attribute
            // name.
            if (auto block = memoryBlockFromBase64Text(encoded, limits.maximumBytes))
            {
                node.setProperty(binaryIdentifierOf(attribute.substr(binaryPrefix.size())), std::move(*block), nullptr);
                return;
            }
        }

        node.setProperty(identifier, value, nullptr);
    }

    // The identifier of a binary property's name: the rest of an attribute name already counted
    // among the document's names, so there are no more of them than of those.
    juce::Identifier binaryIdentifierOf(std::string_view name)
    {
        // Kept apart from the other map so that the shortened names do not count towards
        // maximumNames.
        const auto found = binaryIdentifiers.find(name);

        if (found != binaryIdentifiers.end())
            return found->second;

        return binaryIdentifiers.emplace(name, juce::Identifier(stringOf(name))).first->second;
    }

    // Starts just past the start tag's '>' and returns just past the matching end tag.
    void content(juce::ValueTree& node, std::string_view tag, std::size_t open, int depth)
    {
        int children = 0;

        for (;;)
        {
            if (position >= text.size())
                failAt(open, "element <" + std::string(tag) + "> is not closed");

            if (!at('<'))
            {
                // The text is dropped but still checked for bad references and control characters.
                // At the end of input the position reaches the text's size, and the next turn
                // reports the unclosed element.
                characters('<', false); // text has no place in a value tree
                continue;
            }

            if (startsWith("</"))
            {
                position += 2;
                const auto start = position;

                // An end tag without a name gives an empty view, which differs from every tag, so
                // "</>" fails here too.
                if (name() != tag)
                    failAt(start, "expected the end tag of <" + std::string(tag) + ">");

                skipSpace();

                if (!at('>'))
                    fail("expected '>'");

                ++position;
                return;
            }

            markupCheck();

            if (position + 1 >= text.size() || !isNameStart(text[position + 1]))
                fail("expected an element name");

            // Counts direct child elements only; text between them is free.
            if (++children > limits.maximumChildren)
                fail("more than " + std::to_string(limits.maximumChildren) + " elements inside one element");

            element(&node, nullptr, depth + 1);
        }
    }

    // Reads character data up to the byte `stop` (a quote, or '<' for text) and leaves the position
    // on it. Returns the decoded text when asked to keep it.
    juce::String characters(char stop, bool keep)
    {
        const auto start = position;
        std::string decoded;
        // Until the first reference the value is just a slice of the text and nothing is copied.
        // For a&lt;b, decoded receives "a" at the reference, then "<", then the run "b".
        bool referenced = false;

        for (;;)
        {
            // Runs of bytes that stand for themselves, taken whole.
            const auto run = position;
            position = static_cast<std::size_t>(byteRunEnd<ordinaryBytes, false, '<', '&', '"', '\''>(
                                                    text.data() + position, text.data() + text.size()) -
                                                text.data());
            if (referenced && keep)
                decoded.append(text.data() + run, position - run);

            if (position >= text.size())
            {
                if (stop == '<')
                    return {}; // the caller names the unclosed element
                failAt(start - 1, "the attribute value is not closed");
            }

            const auto c = text[position];

            // Must precede the '<' test below: '<' ends text between elements but is an error
            // inside a quoted value.
            if (c == stop)
                break;

            if (c == '<')
                fail("'<' inside an attribute value");

            // Tabs and line breaks pass and are kept as they are, not turned into blanks.
            if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c))
                fail("control character");

            if (c == '&')
            {
                if (keep && !referenced)
                    decoded.assign(text.data() + start, position - start);
                referenced = true;
                reference(keep ? &decoded : nullptr);
                continue;
            }

            // What is left here is mostly the other kind of quote, such as ' inside "...", which
            // stands for itself.
            if (referenced && keep)
                decoded += c;

            ++position;
        }

        if (!keep)
            return {};

        return referenced ? stringOf(decoded) : stringOf(text.substr(start, position - start));
    }

    // Reads one entity or character reference, appending what it stands for to `out` when given.
    void reference(std::string* out)
    {
        // The semicolon is part of each entity, so "&amp" without it is refused as unknown.
        static constexpr std::pair<std::string_view, char> named[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

        for (const auto& [entity, character] : named)
        {
            if (startsWith(entity))
            {
                if (out != nullptr)
                    *out += character;
                position += entity.size();
                return;
            }
        }

        if (!startsWith("&#"))
            fail("unknown entity");

        // Only a small x marks hexadecimal; in "&#X41;" the X is no digit and the reference is
        // refused.
        const bool hex = position + 2 < text.size() && text[position + 2] == 'x';
        auto i = position + (hex ? 3 : 2);
        const auto digitsStart = i;
        uint32_t value = 0;

        // Eight digits at most, so value cannot overflow: eight hexadecimal digits just fill 32
        // bits. A ninth digit, even after leading zeros, stands where ';' must be and is refused.
        for (; i < text.size() && i - digitsStart < 8; ++i)
        {
            const auto c = text[i];
            int digit = -1;

            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;

            if (digit < 0)
                break;

            // For "&#x41;" value goes 0, 4, 4 * 16 + 1 = 65, the letter A.
            value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
        }

        // Refusing surrogates keeps the decoded text well-formed, and a zero would end a
        // juce::String early. Other control characters are accepted in this form, so "&#1;" passes
        // where the raw byte does not.
        if (i == digitsStart || i >= text.size() || text[i] != ';' || value == 0 || value > 0x10FFFF ||
            (value >= 0xD800 && value <= 0xDFFF))
            fail("invalid character reference");

        if (out != nullptr)
            appendUtf8(*out, static_cast<char32_t>(value));
        position = i + 1;
    }

    std::string_view text;
    // A reference, so the limits must outlive the scanner; both entry points use it within a
    // single expression.
    const XmlLimits& limits;
    const bool build;
    // Moves forward only and never beyond the text's size.
    std::size_t position = 0;
    // The keys are views into the text, which must stay alive and unchanged during the pass.
    std::unordered_map<std::string_view, juce::Identifier> identifiers;
    std::unordered_map<std::string_view, juce::Identifier> binaryIdentifiers;
};

} // namespace

void XmlText::check(std::string_view utf8, const XmlLimits& limits)
{
    Scanner(utf8, limits, false).document();
}

juce::ValueTree XmlText::toValueTree(std::string_view utf8, const XmlLimits& limits)
{
    return Scanner(utf8, limits, true).document();
}

std::optional<std::string_view> XmlText::textInBinary(const void* data, std::size_t size) noexcept
{
    // copyXmlToBinary: the magic number 0x21324356 and the text's length, both little-endian.
    constexpr uint32_t magic = 0x21324356;

    // A bare header holds no text, so nine bytes are the least that can give a result.
    if (data == nullptr || size <= 8)
        return std::nullopt;

    const auto* bytes = static_cast<const unsigned char*>(data);
    auto word = [bytes](std::size_t at)
    {
        // Built byte by byte, so neither the block's alignment nor the machine's byte order
        // matters. The casts come before the shifts because a byte shifted by 24 as int could
        // reach the sign bit.
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };

    const auto length = word(4);

    // The upper bound refuses lengths that would be negative as a signed 32-bit number.
    if (word(0) != magic || length == 0 || length > 0x7FFFFFFFu)
        return std::nullopt;

    // The view points into the caller's block. With a stated length of 100 in a block of 58 bytes
    // it covers the 50 that are there.
    return std::string_view(reinterpret_cast<const char*>(bytes + 8), std::min<std::size_t>(size - 8, length));
}

} // namespace kestrova::tamberlin
