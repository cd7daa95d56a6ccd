#pragma once

// The flat JSON objects that BeatStep Pro transfer jobs build and compare: project values read
// from the device, pattern snapshots, note maps, receipts and the project text a write leaves
// behind. Members keep their order of insertion; each value is held as its one-line JSON text,
// so a whole project of some 75,000 members is built and written without a tree. A value type
// with no lock; any thread may use one it holds.

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrova::tamberlin
{

class BspJsonMembers
{
public:
    // The members of a project text (an MCC file or a text of the plug-in's own) in text order,
    // every value rewritten on one line. Throws the project reader's sentences for a text that
    // is not a JSON object.
    static BspJsonMembers fromProjectText(std::string_view utf8Text);

    // Replaces the value of a member of that key, or appends the member.
    void set(const std::string& key, int value);
    void set(const std::string& key, const juce::var& value);
    void set(const std::string& key, const BspJsonMembers& object);
    // The same from the value's JSON text (a member's value text of a project text), rewritten
    // on one line; an integer stays as it stands. Throws "Invalid MCC field" for a text that does
    // not parse.
    void setFromJson(const std::string& key, const std::string& valueText);
    // Every member of the other object, in its order, as set() does.
    void setAll(const BspJsonMembers& other);

    bool contains(const std::string& key) const;
    // The value of a member that is an integer, or nothing (absent, or not an integer).
    std::optional<int> integer(const std::string& key) const;

    std::size_t size() const noexcept { return members.size(); }
    bool empty() const noexcept { return members.empty(); }
    // Keys and one-line value texts in order.
    const std::vector<std::pair<std::string, std::string>>& items() const noexcept { return members; }

    // The object on one line in the framework's layout: {"a": 1, "b": [1, 2]}. Keys are written
    // as JsonText::write writes strings.
    std::string text() const;
    juce::String jsonText() const;

private:
    void setText(const std::string& key, std::string valueText);

    std::vector<std::pair<std::string, std::string>> members;
    std::unordered_map<std::string, std::size_t> positions;
};

} // namespace kestrova::tamberlin
