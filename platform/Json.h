#pragma once

#include "platform/Utf8Text.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace kestrova::tamberlin
{

// JSON in both directions. Text from outside the plug-in (saved properties, preset,
// configuration and definition files, the Live script's replies, the bridge file, project files)
// comes in through OutsideJson only; JsonText writes JSON and reads back text this plug-in wrote
// or that OutsideJson has scanned. JsonScanner is the strict scan beneath OutsideJson, for
// readers that walk a checked text by hand.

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

    // juce::JSON::parse followed by mergeSurrogatePairs, for text this plug-in wrote or that
    // OutsideJson::check has passed; text that is not well-formed UTF-8 fails first. The
    // framework's reader has no depth limit: outside text goes through OutsideJson, which scans
    // it first.
    static juce::Result parseTrusted(const juce::String& text, juce::var& result);

    // The same for NUL-terminated UTF-8 text read where it lies, without a copy into a
    // juce::String. Unlike juce::JSON::parse it also takes a scalar root.
    static juce::Result parseTrusted(juce::CharPointer_UTF8 terminatedText, juce::var& result);

    // A copy of the value in which every high surrogate directly followed by a low surrogate
    // (in strings and in object keys) is replaced by the character the pair encodes.
    static juce::var mergeSurrogatePairs(const juce::var& value);

    // The same for one string.
    static juce::String mergeSurrogatePairs(const juce::String& text);

private:
    friend class OutsideJson;

    // parseTrusted of a terminated text whose encoding has been checked.
    static juce::Result parseWellFormed(juce::CharPointer_UTF8 terminatedText, juce::var& result);
    // The framework's reading of a text that holds no escape of a lone surrogate.
    static juce::Result parseReadable(juce::CharPointer_UTF8 terminatedText, juce::var& result);
};

// A strict, checking-only pass over a JSON document, run before the framework's lenient reader
// sees it. It refuses what that reader would accept quietly or read as something else:
// duplicate keys, keys that are not strings, bad escapes, NUL, raw control characters in
// strings, numbers outside the JSON grammar or that the reader would change, nesting deeper
// than 24 levels below the root, and trailing content. It builds nothing.
//
// The framework's reader keeps at most 18 digits of a number with a fraction and counts the
// zeros after the point among them, so it cuts the shortest exact text of most doubles below
// 0.01 ("0.0016666666666666668") and reads a neighbouring double. OutsideJson::check refuses
// such a number, for callers that hand the text to that reader; OutsideJson::parse reads every
// such number itself and takes it.
//
// Failures throw std::runtime_error "JSON byte <n>: <message>", n counting UTF-8 bytes from 1.
// Any thread.
class JsonScanner
{
public:
    static constexpr int maximumDepth = 24;
    static constexpr std::size_t noKeyLimit = static_cast<std::size_t>(-1);

    // The scanner reads the bytes where they are; they must outlive it.
    explicit JsonScanner(std::string_view documentText) noexcept : text(documentText) {}

    // Scans one value at the current position (after skipping whitespace) and leaves the
    // position just after it. The root is depth 0, the members of a container its depth + 1.
    void value(int depth);

    // Scans a string starting at the current position, which must be a double quote. For a key
    // returns the decoded key as UTF-8 (surrogate escape pairs joined), otherwise "".
    std::string string(bool key);

    // Consumes the byte c, or fails with "expected 'c'".
    void require(char c);

    void skipWhitespace() noexcept;

    // Throws the error for the current position.
    [[noreturn]] void fail(std::string_view message) const;

    std::string_view text; // the UTF-8 bytes of the whole document
    size_t position = 0;

private:
    friend class OutsideJson;

    std::size_t keyLimit = noKeyLimit;
    std::unordered_set<std::string> documentKeys; // only counted under a key limit
    // Under OutsideJson::parse: the value of every number with a fraction or an exponent, in
    // document order.
    bool readsNumbers = false;
    std::vector<double> exactNumbers;

    [[noreturn]] void failAt(size_t offset, std::string_view message) const;
    void container(char close, int depth);
    void number();
    bool literal(std::string_view word) noexcept;
    std::string decodeKey(size_t begin, size_t end) const;
};

// Text from outside whose size and encoding have been checked, once, where it arrives: 1 to a
// maximum number of bytes of well-formed UTF-8. Only check makes one, so what takes it checks
// neither again. It views the bytes where they are; they must outlive it.
class OutsideText
{
public:
    // Why a text was refused: its size (empty, or longer than the maximum), else its encoding
    // (not well-formed UTF-8 from the byte at `offset`, counted from 0).
    struct Fault
    {
        bool size = false;
        std::size_t offset = 0;
    };

    // The text, or what is wrong with it. Any thread.
    static std::variant<OutsideText, Fault> check(std::string_view utf8, std::size_t maximumBytes) noexcept;

    // check with the door's sentences: throws std::runtime_error "JSON: expected 1 to <n>
    // bytes" or "JSON byte <n>: invalid UTF-8" (n counting from 1). Any thread.
    static OutsideText require(std::string_view utf8, std::size_t maximumBytes);

    std::string_view bytes() const noexcept { return utf8; }

private:
    explicit OutsideText(std::string_view checked) noexcept : utf8(checked) {}

    std::string_view utf8;
};

// The one door for JSON text from outside the plug-in. Every function here takes outside text
// (or a value read through it) and refuses with the first problem; all of them on any thread.
class OutsideJson
{
public:
    // The framework's reader looks up every key among the object's keys before it and adds
    // every new key to a process-wide sorted table, so its time grows with the square of the
    // number of different keys; the door bounds them.
    static constexpr std::size_t defaultMaximumKeys = 1024;
    static constexpr std::size_t noKeyLimit = JsonScanner::noKeyLimit;

    // Scans the whole document (JsonScanner): one value, optional whitespace, nothing else. For
    // callers that then read the text themselves, by its spans or with JsonText::parseTrusted.
    static void check(std::string_view documentText);

    // The text must be 1 to maximumBytes bytes (JSON: "expected 1 to <n> bytes") of
    // well-formed UTF-8 ("JSON byte <n>: invalid UTF-8"), pass the strict scan with at most
    // maximumKeys different object keys in the whole document ("JSON byte <n>: more than <k>
    // different object keys"), and only then is it read by the framework's reader, with
    // escaped surrogate pairs joined. Numbers with a fraction or an exponent are not held to
    // what the framework reads: each becomes the double nearest to its text (read with
    // std::from_chars), so a number written with the shortest text that reads back exactly
    // comes back as the same double. Any root value is taken. Throws std::runtime_error with
    // the first problem.
    static juce::var parse(std::string_view utf8, std::size_t maximumBytes,
                           std::size_t maximumKeys = defaultMaximumKeys);
    static juce::var parse(const juce::String& text, std::size_t maximumBytes,
                           std::size_t maximumKeys = defaultMaximumKeys);

    // parse of a text whose size and encoding are checked already: the scan and the read.
    static juce::var parse(OutsideText text, std::size_t maximumKeys = defaultMaximumKeys);

    // parse for places that treat an unreadable text as absent: nothing instead of an error.
    static std::optional<juce::var> read(const juce::String& text, std::size_t maximumBytes,
                                         std::size_t maximumKeys = defaultMaximumKeys);

    // A text read as an object (the Live script's replies, the shared bridge file, saved
    // records): parse with an object at the root; nothing for anything else. The length is
    // bounded where the text arrives (a datagram, a file).
    static std::optional<juce::var> readObject(std::string_view utf8);

    // A whole number read from outside JSON that fits an int (an integer, or a double without a
    // fraction); nothing for anything else.
    static std::optional<int> wholeNumber(const juce::var& value);
};

} // namespace kestrova::tamberlin
