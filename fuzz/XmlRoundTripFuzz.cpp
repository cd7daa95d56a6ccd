// The XML writer and reader of the saved state as a pair: the input describes a value tree (the
// types of the saved state, names of the plug-in's kind, texts of any characters, surrogates and
// values beyond U+10FFFF among them, and texts of any bytes); the tree is written as a state.
// Every block written must be read back, and (unless a text property looks like a binary
// property's attribute) written again to the same bytes; a tree whose texts are characters must
// read back as the same tree, each property as its text (a character that
// is not a Unicode scalar value as U+FFFD), each binary property as its bytes.

#include "fuzz/FuzzSupport.h"
#include "platform/XmlText.h"
#include "platform/XmlWriter.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using kestrova::tamberlin::XmlText;
using kestrova::tamberlin::XmlWriter;

[[noreturn]] void fault(const std::string& what, const juce::String& detail = {})
{
    std::fprintf(stderr, "%s\n%s\n", what.c_str(), detail.toRawUTF8());
    std::abort();
}

struct Generated
{
    juce::ValueTree tree;
    juce::ValueTree expected; // what the reader must give; invalid when the tree has no single answer
    // A text property named "base64:..." whose text has a block's form: in the framework's form
    // its attribute stands for a binary property, which the reader takes it for.
    bool binaryLookalike = false;
};

class TreeMaker
{
public:
    explicit TreeMaker(FuzzedDataProvider& input) : data(input) {}

    // Builds the tree and, as long as it has a single reading, the tree expected back.
    Generated make()
    {
        Generated generated{node(0), {}, false};
        generated.expected = single ? expectedOf(generated.tree) : juce::ValueTree();
        generated.binaryLookalike = lookalike;
        return generated;
    }

private:
    juce::ValueTree node(int depth)
    {
        static const char* const types[] = {
            "TamberlinPrototype", "MasterLanes", "Lane", "PARAM", "Native", "x", "_a.b-c", "Gr\xC3\xB6\xC3\x9F\x65"};
        juce::ValueTree tree(juce::String::fromUTF8(pick(types)));
        const auto properties = data.ConsumeIntegralInRange<int>(0, 8);
        for (int i = 0; i < properties && data.remaining_bytes() > 0; ++i)
            property(tree);
        const auto children = depth >= 4 ? 0 : data.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < children && data.remaining_bytes() > 0; ++i)
            tree.appendChild(node(depth + 1), nullptr);
        return tree;
    }

    void property(juce::ValueTree& tree)
    {
        static const char* const names[] = {"id",
                                            "value",
                                            "state",
                                            "slot",
                                            "confirmed",
                                            "q",
                                            "base64:q",
                                            "base64:",
                                            "ns:attr",
                                            "z.w-1",
                                            "_",
                                            "midiOutputId",
                                            "rytmStartCueBar",
                                            "\xC3\xA9t\xC3\xA9",
                                            "\xE5\x90\x8D"};
        const juce::Identifier name(juce::String::fromUTF8(pick(names)));
        juce::var value;
        switch (data.ConsumeIntegralInRange<int>(0, 8))
        {
        case 0:
            value = static_cast<int>(data.ConsumeIntegral<int32_t>());
            break;
        case 1:
            value = static_cast<juce::int64>(data.ConsumeIntegral<int64_t>());
            break;
        case 2:
            value = data.ConsumeBool();
            break;
        case 3:
        {
            const auto bits = data.ConsumeIntegral<uint64_t>();
            double number = 0.0;
            std::memcpy(&number, &bits, sizeof(number));
            // The framework's text of a NaN or an infinity converts it to int; the saved state
            // holds finite numbers only.
            value = std::isfinite(number) ? number : 0.0;
            break;
        }
        case 4:
        {
            const auto bytes = data.ConsumeBytes<char>(data.ConsumeIntegralInRange<size_t>(0, 48));
            value = juce::MemoryBlock(bytes.data(), bytes.size());
            break;
        }
        case 5:
        {
            // Any bytes, as a text made without a check holds them: no single reading. The zero
            // after them stops the framework's decoder at their end.
            auto bytes = data.ConsumeBytes<char>(data.ConsumeIntegralInRange<size_t>(0, 48));
            const auto size = bytes.size();
            bytes.push_back(0);
            value = juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + size));
            single = false;
            break;
        }
        case 6:
            value = juce::var();
            break;
        default:
            value = characters();
            break;
        }
        // An attribute "base64:..." may stand for a binary property, or be a binary property's.
        if (!value.isBinaryData() && name.toString().startsWith("base64:"))
        {
            const auto text = value.toString();
            single = false;
            lookalike = lookalike || kestrova::tamberlin::memoryBlockFromBase64Text(
                                         {text.toRawUTF8(), text.getNumBytesAsUTF8()}, std::size_t{1} << 20);
        }
        // The framework compares an old value with a new one of its type, two empty blocks
        // through null pointers; a name given again takes the end.
        tree.removeProperty(name, nullptr);
        tree.setProperty(name, value, nullptr);
    }

    // A text of characters from 1 to 0x1FFFFF, surrogates and values beyond U+10FFFF among them.
    juce::String characters()
    {
        std::vector<juce::juce_wchar> text;
        const auto length = data.ConsumeIntegralInRange<size_t>(0, 64);
        for (size_t i = 0; i < length && data.remaining_bytes() > 0; ++i)
        {
            uint32_t c = 0;
            switch (data.ConsumeIntegralInRange<int>(0, 7))
            {
            case 0:
                c = data.ConsumeIntegralInRange<uint32_t>(1, 0x1F);
                break;
            case 1:
                c = static_cast<unsigned char>("&\"<>'^`\\\x7F="[data.ConsumeIntegralInRange<int>(0, 9)]);
                break;
            case 2:
                c = data.ConsumeIntegralInRange<uint32_t>(0x80, 0xFFFF);
                break;
            case 3:
                c = data.ConsumeIntegralInRange<uint32_t>(0xD800, 0xDFFF);
                break;
            case 4:
                c = data.ConsumeIntegralInRange<uint32_t>(0x10000, 0x10FFFF);
                break;
            case 5:
                c = data.ConsumeIntegralInRange<uint32_t>(0x110000, 0x1FFFFF);
                break;
            default:
                c = data.ConsumeIntegralInRange<uint32_t>(0x20, 0x7E);
                break;
            }
            text.push_back(static_cast<juce::juce_wchar>(c));
        }
        text.push_back(0);
        return juce::String(juce::CharPointer_UTF32(text.data()));
    }

    template <std::size_t n> const char* pick(const char* const (&list)[n])
    {
        return list[data.ConsumeIntegralInRange<std::size_t>(0, n - 1)];
    }

    // The tree as it must read back: binary properties as they are, every other value as its
    // text with each character that is not a Unicode scalar value replaced by U+FFFD.
    static juce::ValueTree expectedOf(const juce::ValueTree& tree)
    {
        juce::ValueTree expected(tree.getType());
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName(i);
            const auto& value = tree.getProperty(name);
            if (value.isBinaryData())
            {
                expected.setProperty(name, value, nullptr);
                continue;
            }
            const auto original = value.toString();
            juce::String text;
            for (auto p = original.getCharPointer(); !p.isEmpty();)
            {
                auto c = static_cast<uint32_t>(p.getAndAdvance());
                if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
                    c = 0xFFFD;
                text += juce::String::charToString(static_cast<juce::juce_wchar>(c));
            }
            expected.setProperty(name, text, nullptr);
        }
        for (const auto child : tree)
            expected.appendChild(expectedOf(child), nullptr);
        return expected;
    }

    FuzzedDataProvider& data;
    bool single = true;
    bool lookalike = false;
};

std::string_view textOf(const juce::MemoryBlock& block)
{
    const auto text = XmlText::textInBinary(block.getData(), block.getSize());
    if (!text)
        fault("the writer wrote no text");
    return *text;
}

// The framework compares two empty blocks through null pointers.
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

// Where two trees part: types, property names in order, binary bytes or texts, children.
juce::String differenceOf(const juce::ValueTree& expected, const juce::ValueTree& read, const juce::String& path)
{
    if (expected.getType() != read.getType())
        return path + ": type " + read.getType().toString();
    if (expected.getNumProperties() != read.getNumProperties())
        return path + ": " + juce::String(read.getNumProperties()) + " properties";
    for (int i = 0; i < expected.getNumProperties(); ++i)
    {
        const auto name = expected.getPropertyName(i);
        const auto& want = expected.getProperty(name);
        const auto& got = read.getProperty(name);
        if (read.getPropertyName(i) != name)
            return path + ": property " + juce::String(i) + " is " + read.getPropertyName(i).toString();
        if (want.isBinaryData() != got.isBinaryData() ||
            (want.isBinaryData() ? !sameBytes(*want.getBinaryData(), *got.getBinaryData())
                                 : !got.isString() || got.toString() != want.toString()))
            return path + "." + name.toString() + ": \"" + got.toString() + "\" for \"" + want.toString() + "\"";
    }
    if (expected.getNumChildren() != read.getNumChildren())
        return path + ": " + juce::String(read.getNumChildren()) + " children";
    for (int i = 0; i < expected.getNumChildren(); ++i)
        if (const auto difference = differenceOf(expected.getChild(i), read.getChild(i), path + "/" + juce::String(i));
            difference.isNotEmpty())
            return difference;
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider input(bytes, size);
    const auto generated = TreeMaker(input).make();

    juce::MemoryBlock written;
    XmlWriter::toBinary(generated.tree, written);
    const auto text = textOf(written);

    juce::ValueTree read;
    try
    {
        read = XmlText::toValueTree(text);
    }
    catch (const std::exception& error)
    {
        fault(std::string("the reader refused what the writer wrote: ") + error.what(),
              juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    }

    juce::MemoryBlock rewritten;
    XmlWriter::toBinary(read, rewritten);
    if (!generated.binaryLookalike && !sameBytes(rewritten, written))
        fault("the tree read back was written differently",
              juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));

    if (generated.expected.isValid())
        if (const auto difference = differenceOf(generated.expected, read, generated.expected.getType().toString());
            difference.isNotEmpty())
            fault("the tree read back differs: " + difference.toStdString(),
                  juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    return 0;
}
