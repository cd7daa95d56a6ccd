#pragma once

#include "platform/Utf8Text.h"

#include <juce_core/juce_core.h>

#include <string_view>

namespace kestrova::tamberlin
{

// JSON text that reads back as itself. The framework's own writer escapes U+0007 as "\a",
// writes characters outside the Basic Multilingual Plane as two surrogate escapes that its
// reader turns into two broken characters, and its reader keeps such escape pairs apart.
// These functions write and read JSON so that a text written here parses back to the same
// value, and a correctly escaped pair reads as the one character it stands for.
class JsonText
{
public:
    // The value as JSON in the framework's layout: on one line ("{"a": 1, "b": [1, 2]}"), or
    // indented by two blanks per level with CR LF line ends. Strings keep their characters as
    // UTF-8; quote, backslash, control characters and DEL are escaped ("\n" or "\u0007"), as
    // are lone surrogates. Floating-point numbers use the shortest text that reads back to
    // the same double and always carry a point or an exponent; non-finite ones become null.
    static juce::String write(const juce::var& value, bool allOnOneLine = true);

    // juce::JSON::parse followed by mergeSurrogatePairs; text that is not well-formed UTF-8
    // fails first. The framework's reader has no depth limit: outside text goes through
    // StrictJson::parse, which scans it first.
    static juce::Result parse(const juce::String& text, juce::var& result);

    // The same for NUL-terminated UTF-8 text read where it lies, without a copy into a
    // juce::String. Unlike juce::JSON::parse it also takes a scalar root.
    static juce::Result parse(juce::CharPointer_UTF8 terminatedText, juce::var& result);

    // A copy of the value in which every high surrogate directly followed by a low surrogate
    // (in strings and in object keys) is replaced by the character the pair encodes.
    static juce::var mergeSurrogatePairs(const juce::var& value);

    // The same for one string.
    static juce::String mergeSurrogatePairs(const juce::String& text);
};

// Appends one code point as UTF-8 (a lone surrogate in three bytes, as JUCE's reader stores it).
void appendUtf8(std::string& out, juce::juce_wchar c);

} // namespace kestrova::tamberlin
