#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kestrova::tamberlin
{

// Writes a value tree as the plug-in's saved state in one pass over the tree, without building
// the framework's XML elements or writing through its output stream a byte at a time.
//
// The block holds exactly what juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), block)
// writes, byte for byte: the 8-byte header (the magic number 0x21324356 and the text's length,
// both little-endian), the single-line text with its declaration, and a closing zero byte. The
// framework's formatting is kept throughout: every property becomes an attribute holding the
// property's var::toString text (a binary property "base64:name" in
// juce::MemoryBlock::toBase64Encoding form), every child an element; in attribute values
// letters, digits, the blank, the backslash and the punctuation . , ; : - ( ) _ + = ? ! $ # @ [ ] / | * % ~ { } '
// stay as they are, & " > < are the named entities, and every other character (tab, line feed,
// carriage return, other control characters, ^ ` DEL and everything beyond ASCII) is a decimal
// character reference such as "&#10;" or "&#233;". Names are written unescaped.
//
// Where the framework's bytes could not be read back, the writer departs from them: a text's
// lone surrogate or value beyond U+10FFFF (which the framework writes as a reference such as
// "&#55356;" that no XML reader takes) is written as U+FFFD, "&#65533;". XmlText reads every
// block written here, and reads it back as the same tree (each property as its text, a binary
// property as its bytes) when the tree's texts are well-formed UTF-8 and no text property is
// named "base64:..." (in the framework's form such an attribute stands for a binary property).
// Names must be names that XmlText reads, as the framework asserts that they are XML names;
// every name of the plug-in's trees is one of its own or one that XmlText read. Any thread.
class XmlWriter
{
public:
    // Replaces the block's content with the tree's saved form; an invalid tree, for which the
    // framework makes no XML, leaves the block as it was.
    static void toBinary(const juce::ValueTree& tree, juce::MemoryBlock& block);
};

} // namespace kestrova::tamberlin
