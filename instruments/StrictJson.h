#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrova::tamberlin
{

// A strict, checking-only pass over a JSON document, run before the framework's lenient reader
// sees it. It refuses what that reader would accept quietly or read as something else:
// duplicate keys, keys that are not strings, bad escapes, NUL, raw control characters in
// strings, numbers outside the JSON grammar or that the reader would change, nesting deeper
// than 24 levels below the root, and trailing content. It builds nothing.
//
// The framework's reader keeps at most 18 digits of a number with a fraction and counts the
// zeros after the point among them, so it cuts the shortest exact text of most doubles below
// 0.01 ("0.0016666666666666668") and reads a neighbouring double. check refuses such a
// number, for callers that hand the text to that reader; parse reads every such number itself
// and takes it.
//
// Failures throw std::runtime_error "JSON byte <n>: <message>", n counting UTF-8 bytes from 1.
class StrictJson
{
public:
    static constexpr int maximumDepth = 24;

    // The scanner reads the bytes where they are; they must outlive it.
    explicit StrictJson(std::string_view documentText) noexcept : text(documentText) {}

    // Scans the whole document: one value, optional whitespace, nothing else.
    static void check(std::string_view documentText);

    // The framework's reader looks up every key among the object's keys before it and adds
    // every new key to a process-wide sorted table, so its time grows with the square of the
    // number of different keys; the door bounds them.
    static constexpr std::size_t defaultMaximumKeys = 1024;
    static constexpr std::size_t noKeyLimit = static_cast<std::size_t>(-1);

    // The one door for JSON text from outside (saved properties, preset and definition files,
    // replies): the text must be 1 to maximumBytes bytes (JSON: "expected 1 to <n> bytes") of
    // well-formed UTF-8 ("JSON byte <n>: invalid UTF-8"), pass check with at most maximumKeys
    // different object keys in the whole document ("JSON byte <n>: more than <k> different
    // object keys"), and only then is it read by the framework's reader, with escaped
    // surrogate pairs joined (JsonText::parse). Numbers with a fraction or an exponent are not
    // held to what the framework reads: each becomes the double nearest to its text (read with
    // std::from_chars), so a number written with the shortest text that reads back exactly
    // comes back as the same double. Any root value is taken. Throws std::runtime_error with
    // the first problem. Any thread.
    static juce::var parse(std::string_view utf8, std::size_t maximumBytes,
                           std::size_t maximumKeys = defaultMaximumKeys);
    static juce::var parse(const juce::String& text, std::size_t maximumBytes,
                           std::size_t maximumKeys = defaultMaximumKeys);

    // parse for places that treat an unreadable text as absent: nothing instead of an error.
    static std::optional<juce::var> read(const juce::String& text, std::size_t maximumBytes,
                                         std::size_t maximumKeys = defaultMaximumKeys);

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
    std::size_t keyLimit = noKeyLimit;
    std::unordered_set<std::string> documentKeys; // only counted under a key limit
    // Under parse: the value of every number with a fraction or an exponent, in document order.
    bool readsNumbers = false;
    std::vector<double> exactNumbers;

    [[noreturn]] void failAt(size_t offset, std::string_view message) const;
    void container(char close, int depth);
    void number();
    bool literal(std::string_view word) noexcept;
    std::string decodeKey(size_t begin, size_t end) const;
};

} // namespace kestrova::tamberlin
