#pragma once

// Byte sequences that are not UTF-8, one of each kind, and a way to put each at the start, in the
// middle and at the end of a text. Every shape is refused at its first byte.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace kestrova::tamberlin::test
{

struct BrokenUtf8
{
    const char* kind;
    std::string bytes;
};

inline const std::vector<BrokenUtf8>& brokenUtf8Shapes()
{
    static const std::vector<BrokenUtf8> shapes{
        {"stray continuation 80", "\x80"},
        {"stray continuation BF", "\xBF"},
        {"lead C3 without its continuation", "\xC3"},
        {"lead E2 cut short", "\xE2\x82"},
        {"lead F0 cut short", "\xF0\x9F\x8E"},
        {"bad second byte", "\xE2\x28\xAC"},
        {"bad third byte", "\xF0\x9F\x28\x80"},
        {"overlong in two bytes", "\xC0\xAF"},
        {"overlong C1", "\xC1\xBF"},
        {"overlong in three bytes", "\xE0\x80\xAF"},
        {"overlong in four bytes", "\xF0\x80\x80\xAF"},
        {"surrogate U+D800", "\xED\xA0\x80"},
        {"surrogate U+DFFF", "\xED\xBF\xBF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead F5", "\xF5\x80\x80\x80"},
        {"byte FE", "\xFE"},
        {"byte FF", "\xFF"},
    };
    return shapes;
}

struct BrokenPlacement
{
    std::string where;
    std::string text;
    std::size_t offset = 0; // of the shape's first byte
};

// The shape before the document, inserted at `middle`, and after it.
inline std::vector<BrokenPlacement> placeBroken(const BrokenUtf8& shape, const std::string& document,
                                                std::size_t middle)
{
    return {{std::string(shape.kind) + " at the start", shape.bytes + document, 0},
            {std::string(shape.kind) + " in the middle",
             document.substr(0, middle) + shape.bytes + document.substr(middle), middle},
            {std::string(shape.kind) + " at the end", document + shape.bytes, document.size()}};
}

// The bytes in a juce::String as they are, as a string made without checking holds them (this
// constructor copies; juce::String::fromUTF8 would assert on them in a debug build).
inline juce::String heldAsString(const std::string& bytes)
{
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
}

} // namespace kestrova::tamberlin::test
