#include "platform/XmlWriter.h"

#include "platform/Base64Text.h"
#include "platform/ByteRuns.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{
namespace
{

constexpr uint32_t magicNumber = 0x21324356;
constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
constexpr std::size_t headerBytes = 8;
constexpr std::size_t firstCapacity = 4096;

// The characters that the framework writes unescaped in attribute values.
constexpr std::array<bool, 256> plainBytes = []
{
    std::array<bool, 256> plain{};
    for (int c = 'a'; c <= 'z'; ++c)
        plain[static_cast<std::size_t>(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        plain[static_cast<std::size_t>(c)] = true;
    for (int c = '0'; c <= '9'; ++c)
        plain[static_cast<std::size_t>(c)] = true;
    for (const char c : std::string_view(" .,;:-()_+=?!$#@[]/|*%~{}'\\"))
        plain[static_cast<unsigned char>(c)] = true;
    return plain;
}();

// The next character of a text as the framework's UTF-8 reader decodes it, well-formed or not: a
// lead byte takes as many continuation bytes as it announces and finds, and the character is
// whatever bits they give (an overlong form gives the smaller character, a lead byte alone its
// own low bits). Never reads past a zero byte.
uint32_t frameworkCharacter(const unsigned char*& p) noexcept
{
    const uint32_t lead = *p++;
    if (lead < 0x80)
        return lead;

    uint32_t mask = 0x7F;
    uint32_t bit = 0x40;
    int continuations = 0;
    while ((lead & bit) != 0 && bit > 0x8)
    {
        mask >>= 1;
        bit >>= 1;
        ++continuations;
    }

    uint32_t character = lead & mask;
    for (; continuations > 0 && (*p & 0xC0) == 0x80; --continuations)
        character = character << 6 | (*p++ & 0x3F);
    return character;
}

std::size_t utf8Length(uint32_t character) noexcept
{
    return character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
}

// The bytes of the saved form, written straight into the caller's block, which grows by
// doubling and is cut to size at the end.
class Output
{
public:
    explicit Output(juce::MemoryBlock& destination) : block(destination)
    {
        capacity = block.getSize();
        bytes = static_cast<char*>(block.getData());
    }

    void room(std::size_t more)
    {
        if (more > capacity - size)
            grow(more);
    }

    void put(char c)
    {
        room(1);
        bytes[size++] = c;
    }

    void append(const void* data, std::size_t count)
    {
        room(count);
        std::memcpy(bytes + size, data, count);
        size += count;
    }

    void append(std::string_view text) { append(text.data(), text.size()); }

    template <typename Number> void number(Number value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
        append(digits, static_cast<std::size_t>(end - digits));
    }

    void littleEndianAt(std::size_t offset, uint32_t value) noexcept
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }

    std::size_t written() const noexcept { return size; }

    void finish() { block.setSize(size, false); }

private:
    void grow(std::size_t more)
    {
        capacity = std::max({capacity * 2, size + more, firstCapacity});
        block.setSize(capacity, false);
        bytes = static_cast<char*>(block.getData());
    }

    juce::MemoryBlock& block;
    char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// A name as the framework's stream operator writes a string: as many of its bytes as its
// characters, decoded as above and up to the first zero character, take in UTF-8.
void writeName(Output& out, const juce::String& name)
{
    const auto* start = reinterpret_cast<const unsigned char*>(name.toRawUTF8());
    const auto* p = start;
    while (*p != 0 && *p < 0x80)
        ++p;

    std::size_t count = static_cast<std::size_t>(p - start);
    if (*p != 0)
    {
        count = 0;
        for (p = start;;)
        {
            const auto character = frameworkCharacter(p);
            if (character == 0)
                break;
            count += utf8Length(character);
        }
    }
    out.append(start, count);
}

void writeReference(Output& out, uint32_t character)
{
    switch (character)
    {
    case '&':
        out.append("&amp;");
        break;
    case '"':
        out.append("&quot;");
        break;
    case '>':
        out.append("&gt;");
        break;
    case '<':
        out.append("&lt;");
        break;
    default:
        // A surrogate or a value beyond U+10FFFF is no character; its reference would make the
        // whole state unreadable, so it is written as U+FFFD.
        if ((character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF)
            character = 0xFFFD;
        out.append("&#");
        out.number(static_cast<int>(character));
        out.put(';');
        break;
    }
}

// An attribute value: runs of plain bytes are copied whole; the text ends at its first zero
// character, as the framework's does.
void writeEscaped(Output& out, const juce::String& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.toRawUTF8());
    const auto* end = p + std::strlen(reinterpret_cast<const char*>(p));

    for (;;)
    {
        const auto* run = p;
        p = byteRunEnd<plainBytes, true, '"', '&', '<', '>', '^', '`', '\x7F'>(p, end);
        out.append(run, static_cast<std::size_t>(p - run));

        if (p == end)
            return;

        const auto character = frameworkCharacter(p);
        if (character == 0)
            return;
        if (character < 0x80 && plainBytes[character])
            out.put(static_cast<char>(character));
        else
            writeReference(out, character);
    }
}

void writeValue(Output& out, const juce::var& value)
{
    if (value.isString())
        writeEscaped(out, value.toString());
    else if (value.isInt())
        out.number(static_cast<int>(value));
    else if (value.isInt64())
        out.number(static_cast<juce::int64>(value));
    else if (value.isBool())
        out.put(static_cast<bool>(value) ? '1' : '0');
    else if (value.isVoid())
        return;
    else
        writeEscaped(out, value.toString()); // doubles and the rest in the framework's own form
}

void writeAttribute(Output& out, const juce::String& name, const juce::var& value)
{
    out.put(' ');
    writeName(out, name);
    out.append("=\"");
    writeValue(out, value);
    out.put('"');
}

// A binary property's attribute is named "base64:" and its name; should that be the name of
// another property too, the later one's value takes the earlier one's place, as the framework's
// setAttribute has it.
void writeAttributesWithBinary(Output& out, const juce::ValueTree& tree)
{
    std::vector<std::pair<juce::String, juce::var>> attributes;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        const auto& value = tree.getProperty(name);
        const auto* binary = value.getBinaryData();
        auto attributeName = binary != nullptr ? "base64:" + name.toString() : name.toString();
        auto text = binary != nullptr ? juce::var(memoryBlockBase64Text(*binary)) : value;
        const auto same =
            std::find_if(attributes.begin(), attributes.end(),
                         [&attributeName](const auto& attribute) { return attribute.first == attributeName; });
        if (same != attributes.end())
            same->second = std::move(text);
        else
            attributes.emplace_back(std::move(attributeName), std::move(text));
    }
    for (const auto& [name, value] : attributes)
        writeAttribute(out, name, value);
}

void writeElement(Output& out, const juce::ValueTree& tree)
{
    const auto type = tree.getType();
    out.put('<');
    writeName(out, type.toString());

    const int properties = tree.getNumProperties();
    bool binary = false;
    for (int i = 0; i < properties && !binary; ++i)
        binary = tree.getProperty(tree.getPropertyName(i)).isBinaryData();

    if (binary)
    {
        writeAttributesWithBinary(out, tree);
    }
    else
    {
        for (int i = 0; i < properties; ++i)
        {
            const auto name = tree.getPropertyName(i);
            writeAttribute(out, name.toString(), tree.getProperty(name));
        }
    }

    const int children = tree.getNumChildren();
    if (children == 0)
    {
        out.append("/>");
        return;
    }

    out.put('>');
    for (int i = 0; i < children; ++i)
        writeElement(out, tree.getChild(i));
    out.append("</");
    writeName(out, type.toString());
    out.put('>');
}

} // namespace

void XmlWriter::toBinary(const juce::ValueTree& tree, juce::MemoryBlock& block)
{
    if (!tree.isValid())
        return;

    Output out(block);
    out.room(headerBytes);
    out.append("\0\0\0\0\0\0\0\0", headerBytes);
    out.append(declaration);
    writeElement(out, tree);
    out.put('\0');

    out.littleEndianAt(0, magicNumber);
    out.littleEndianAt(4, static_cast<uint32_t>(out.written() - headerBytes - 1));
    out.finish();
}

} // namespace kestrova::tamberlin
