#pragma once

#include "platform/Base64Text.h" // memoryBlockFromBase64Text, for the readers of saved states

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrova::tamberlin
{

// Bounds of an XML text read from outside. The defaults fit the plug-in's saved state: it nests
// three levels deep, writes about forty attributes on its root and at most 128 children in one
// element, and a full eight-lane state with every pattern record stays far below 256 MiB.
struct XmlLimits
{
    std::size_t maximumBytes = std::size_t{256} << 20;
    int maximumDepth = 64;       // the root element is depth 1
    int maximumAttributes = 256; // in one element
    int maximumChildren = 4096;  // elements directly inside one element
    int maximumNames = 1024;     // different element and attribute names in one document
};

// XML as a value tree writes it, read from outside in one linear pass. Only that form is
// accepted: an optional "<?xml ...?>" declaration at the very start, then one element with its
// attributes (quoted with " or ') and child elements, the five named entities (&amp; &lt; &gt;
// &quot; &apos;) and numeric character references of Unicode scalar values, text, and
// whitespace. Names are made of ASCII letters, digits, '_', ':', '-', '.' and any character
// beyond ASCII, and do not start with a digit, '-' or '.'. A processing instruction after the
// declaration, a comment, a CDATA section, a DOCTYPE, a byte-order mark, a raw control
// character other than tab, line feed and carriage return, a duplicate attribute, a mismatched
// end tag and anything after the root element are refused, as is text that is not well-formed
// UTF-8.
//
// The framework's XML reader is not used on outside text: it loops forever on some broken input,
// reads past the end of broken UTF-8, recurses once per nesting level and takes time
// proportional to length times references for an attribute value with many references.
//
// Failures throw std::runtime_error "XML byte <n>: <message>", n counting bytes from 1.
// Any thread.
class XmlText
{
public:
    // Checks the text without building anything.
    static void check(std::string_view utf8, const XmlLimits& limits = {});

    // Checks the text and builds the value tree it describes in the same pass: the root
    // element's tag is the tree's type, every attribute a property holding its text, every child
    // element a child tree, as juce::ValueTree::fromXml reads them. An attribute "base64:<name>"
    // whose text is of the form juce::MemoryBlock::toBase64Encoding writes (as XmlWriter writes a
    // binary property) is the binary property <name>; with any other text it is a text property
    // of its own name. Should an element hold both <name> and such an attribute, the later one
    // is the property. Text between elements has no place in a value tree and is dropped.
    static juce::ValueTree toValueTree(std::string_view utf8, const XmlLimits& limits = {});

    // The XML text inside a block that juce::AudioProcessor::copyXmlToBinary wrote: the bytes
    // after the 8-byte header, as many as the header gives and the block holds. Nothing when the
    // block is too short, has another magic number or gives no length. Nothing is read but the
    // header.
    static std::optional<std::string_view> textInBinary(const void* data, std::size_t size) noexcept;
};

} // namespace kestrova::tamberlin
