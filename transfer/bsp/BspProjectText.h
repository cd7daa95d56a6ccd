#pragma once

// The text layer of BeatStep Pro project files: MCC writes JSON with a comma before closing
// braces and brackets, and a whole project holds some 75,000 top-level members. A project text
// is checked once by the strict scanner and then read member by member from byte spans over
// the text; no tree of the whole project is ever built. Every function may be called from any
// thread.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{

// Begin and end (exclusive) byte offsets of the value text of each top-level member, by the
// member's decoded key.
using BspSpans = std::map<std::string, std::pair<size_t, size_t>>;

// The spans of the top-level members of an object text. White space is that of isspace in the C
// locale; values end at a comma or closing brace outside strings and brackets and lose their
// trailing white space; a missing closing brace is accepted. Throws "Invalid MCC project",
// "Invalid MCC field", "Unclosed MCC string" or "Duplicate MCC field: " and the key.
BspSpans indexBspMembers(std::string_view text);

// The text without the commas that stand (after blanks, tabs and line ends) before a closing
// brace or bracket outside strings; nothing else changes.
std::string normaliseMccJSON(std::string_view text);
juce::String normaliseMccJSON(const juce::String& text);

// The numbers joined by "_", the form of every project key ("26_105_5_2_33").
std::string bspKey(std::initializer_list<int> numbers);

// The value of a JSON number token without fraction or exponent that fits an int.
std::optional<int> jsonInteger(std::string_view token) noexcept;

// A project text that passed the strict scanner, with the spans of its members. It reads the
// bytes where they are: they must outlive it.
class BspProjectText
{
public:
    static constexpr size_t maximumBytes = 8 * 1024 * 1024;

    // Checks the size ("BSP project exceeds 8 MiB"), the UTF-8 form and, after normalising,
    // the JSON of a top-level object (otherwise "Choose an MCC BeatStep Pro project
    // (.beatsteppro), not a settings export or another device"), and indexes the members.
    static BspProjectText read(std::string_view utf8Text);

    std::string_view bytes() const noexcept { return text; }
    const BspSpans& spans() const noexcept { return memberSpans; }
    BspSpans takeSpans() && { return std::move(memberSpans); }

    // The value text of a member as it stands in the text.
    std::optional<std::string_view> member(const std::string& key) const;

    std::optional<int> integer(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    bool isNullOrAbsent(const std::string& key) const;

    // The elements of an array member, each its integer value or nothing; nothing at all when
    // the member is not an array.
    std::optional<std::vector<std::optional<int>>> integerArray(const std::string& key) const;

    // The members in the order of the text: key and value text with its commas normalised.
    std::vector<std::pair<std::string, std::string>> membersInOrder() const;

private:
    BspProjectText(std::string_view bytes, BspSpans spans) : text(bytes), memberSpans(std::move(spans)) {}

    std::string_view text;
    BspSpans memberSpans;
};

// The text of a JSON string token decoded to UTF-8, or nothing when the text is not exactly one
// well-formed string token.
std::optional<std::string> decodeJsonString(std::string_view token);

} // namespace kestrova::tamberlin
