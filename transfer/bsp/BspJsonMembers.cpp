/*
 * Builds a flat JSON object as an ordered list of keys and value texts, with a hash index from
 * each key to its place in the list. The setters all end in setText, which expects a value already
 * in one-line JSON form, so text() has no values to check and just joins what it finds. Members
 * are replaced or appended but not removed, which keeps the stored indexes right.
 */
#include "transfer/bsp/BspJsonMembers.h"

#include "platform/Json.h"
#include "transfer/bsp/BspProjectText.h"

#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{

// A key of printable ASCII other than quote and backslash, which JsonText::write would copy as
// it stands; every other key goes through the writer.
bool plainKey(const std::string& key) noexcept
{
    for (const auto c : key)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte > 0x7E)
            return false;
    }

    return true;
}

void appendKey(std::string& out, const std::string& key)
{
    if (plainKey(key))
    {
        out += '"';
        out += key;
        out += '"';
        return;
    }

    out += JsonText::write(juce::var(juce::String::fromUTF8(key.data(), static_cast<int>(key.size())))).toStdString();
}

// A value text of a project member on one line: integers as they stand, anything else parsed
// and written again.
std::string oneLineValue(const std::string& valueText)
{
    // An integer such as 64 returns here without the cost of building a var.
    if (jsonInteger(valueText))
        return valueText;

    juce::var parsed;

    if (!JsonText::parseTrusted(juce::CharPointer_UTF8(valueText.c_str()), parsed).wasOk())
        throw std::runtime_error("Invalid MCC field");

    return JsonText::write(parsed).toStdString();
}

} // namespace

BspJsonMembers BspJsonMembers::fromProjectText(std::string_view utf8Text)
{
    const auto text = BspProjectText::read(utf8Text);
    BspJsonMembers object;

    for (const auto& [key, value] : text.membersInOrder())
        object.setFromJson(key, value);

    return object;
}

void BspJsonMembers::setText(const std::string& key, std::string valueText)
{
    // A key set again keeps its first place: setting a, b and then a leaves the order a, b with
    // the new value for a.
    if (const auto found = positions.find(key); found != positions.end())
    {
        members[found->second].second = std::move(valueText);
        return;
    }

    // size() is read before the append, so it is the index the new member is about to take.
    positions.emplace(key, members.size());
    members.emplace_back(key, std::move(valueText));
}

void BspJsonMembers::set(const std::string& key, int value)
{
    setText(key, std::to_string(value));
}

void BspJsonMembers::set(const std::string& key, const juce::var& value)
{
    setText(key, JsonText::write(value).toStdString());
}

void BspJsonMembers::set(const std::string& key, const BspJsonMembers& object)
{
    // The nested object is stored as its text at this moment; later changes to it do not show
    // here.
    setText(key, object.text());
}

void BspJsonMembers::setFromJson(const std::string& key, const std::string& valueText)
{
    setText(key, oneLineValue(valueText));
}

void BspJsonMembers::setAll(const BspJsonMembers& other)
{
    for (const auto& [key, value] : other.members)
        setText(key, value);
}

bool BspJsonMembers::contains(const std::string& key) const
{
    return positions.count(key) != 0;
}

std::optional<int> BspJsonMembers::integer(const std::string& key) const
{
    const auto found = positions.find(key);

    if (found == positions.end())
        return std::nullopt;

    return jsonInteger(members[found->second].second);
}

std::string BspJsonMembers::text() const
{
    std::string out = "{";

    for (const auto& [key, value] : members)
    {
        // A length above 1 means a member already follows the brace, so the separator is due.
        if (out.size() > 1)
            out += ", ";

        appendKey(out, key);
        out += ": ";
        out += value;
    }

    out += '}';
    return out;
}

juce::String BspJsonMembers::jsonText() const
{
    const auto bytes = text();
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace kestrova::tamberlin
