/*
 * Checks the values of an instrument definition one at a time and hands them back as plain C++
 * types. The readers build on each other: choices calls array and choice, choice and key call
 * string, and each failure ends in invalid, which puts the path before the message. They keep no
 * state between calls, and the first fault ends the check by exception. References returned by
 * object and array point into the value passed in, so that value must outlive them.
 */
#include "instruments/DefinitionSchema.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrova::tamberlin::definition_schema
{
namespace
{

std::string_view nameOf(const juce::Identifier& name)
{
    // The view borrows the identifier's own characters and is valid only as long as they are.
    return name.getCharPointer().getAddress();
}

// The member of an object by name, without going through the framework's pool of identifiers:
// the objects of a definition have a handful of members each.
const juce::var* find(const juce::var& value, std::string_view name)
{
    // Null for arrays, texts and void values, so a lookup in them finds nothing instead of
    // failing.
    if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();

        for (int i = 0; i < properties.size(); ++i)
            if (nameOf(properties.getName(i)) == name)
                return properties.getVarPointerAt(i);
    }

    return nullptr;
}

} // namespace

void invalid(const std::string& path, std::string_view message)
{
    throw std::runtime_error(path + ": " + std::string(message));
}

juce::var member(const juce::var& value, std::string_view name)
{
    // A member that is present but void gives the same result as an absent one; has tells the two
    // apart.
    const auto* found = find(value, name);
    return found != nullptr ? *found : juce::var();
}

bool has(const juce::var& value, std::string_view name)
{
    return find(value, name) != nullptr;
}

bool contains(Keys keys, std::string_view key)
{
    // Keys only refers to its array, which for a braced list in a call ends with that call's full
    // expression, so it is searched here and not stored.
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool contains(const std::vector<std::string>& texts, std::string_view text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Arrays are objects too as far as juce::var is concerned; only a DynamicObject counts here.
const juce::DynamicObject& object(const juce::var& value, const std::string& path, Keys allowed)
{
    auto* dynamic = value.getDynamicObject();

    if (dynamic == nullptr)
        invalid(path, "expected an object");

    const auto& properties = dynamic->getProperties();

    // Unknown names are refused rather than skipped, so a misspelt optional field is reported with
    // its path, such as "parts[0].nmae".
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto name = nameOf(properties.getName(i));

        if (!contains(allowed, name))
            invalid(path + "." + std::string(name), "unknown field");
    }

    return *dynamic;
}

void required(const juce::var& value, const std::string& path, Keys keys)
{
    // Tests presence only; a void or mistyped value passes here and is left to the reader of that
    // member.
    for (auto key : keys)
        if (!has(value, key))
            invalid(path + "." + std::string(key), "required field is missing");
}

std::string string(const juce::var& value, const std::string& path, int maximum)
{
    if (!value.isString())
        invalid(path, "expected text");

    const auto text = value.toString();

    // The limit counts characters, so the returned UTF-8 can have more bytes than maximum.
    // Trimming serves the blank test only: outer spaces stay in the result.
    if (text.length() > maximum || text.trim().isEmpty())
        invalid(path, "text is empty or too long");

    return text.toStdString();
}

std::string choice(const juce::var& value, const std::string& path, Keys allowed)
{
    // The limit of 80 also bounds the text quoted in the message below.
    auto text = string(value, path, 80);

    if (!contains(allowed, text))
        invalid(path, "unsupported value '" + text + "'");

    return text;
}

bool isNumber(const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

int32_t integer(const juce::var& value, const std::string& path, double minimum, double maximum)
{
    if (!isNumber(value))
        invalid(path, "expected a number");

    const auto number = static_cast<double>(value);

    // The range comes first, so the final cast fits as long as the caller's bounds lie within
    // int32_t. With bounds 0 and 127, 300.5 is reported as out of range and 7.5 as not whole,
    // while 7.0 is accepted as 7.
    if (number < minimum || number > maximum)
        invalid(path, "number out of range");

    // This also stops NaN, which passes both range comparisons but is unequal to itself.
    if (number != std::floor(number))
        invalid(path, "expected a whole number");

    return static_cast<int32_t>(number);
}

bool isLowercaseId(std::string_view text)
{
    if (text.empty() || text.front() < 'a' || text.front() > 'z')
        return false;

    // "kick-2" and "kick-" pass; "2kick" has already failed on its first character.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool isNamespacedId(std::string_view text)
{
    int segments = 0;

    for (size_t begin = 0;;)
    {
        // For "a.b.c" begin moves 0, 2, 4 and three segments are counted. "a..c" and "a.b.c."
        // fail, because an empty segment is no id.
        const auto dot = text.find('.', begin);
        const auto segment = text.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);

        if (!isLowercaseId(segment))
            return false;

        ++segments;

        if (dot == std::string_view::npos)
            break;

        begin = dot + 1;
    }

    return segments >= 3;
}

std::string key(const juce::var& value, const std::string& path, bool namespaced)
{
    auto text = string(value, path, namespaced ? 128 : 32);

    if (namespaced ? !isNamespacedId(text) : !isLowercaseId(text))
        invalid(path, namespaced ? "expected a namespaced ID" : "expected a lowercase ID");

    return text;
}

const juce::Array<juce::var>& array(const juce::var& value, const std::string& path, int maximum)
{
    auto* items = value.getArray();

    // An empty array fails like a value that is no array, so callers can rely on a first item.
    if (items == nullptr || items->isEmpty() || items->size() > maximum)
        invalid(path, "expected an array with 1\xE2\x80\x93" + std::to_string(maximum) + " items");

    return *items;
}

std::vector<std::string> choices(const juce::var& value, const std::string& path, int maximum, Keys allowed)
{
    std::vector<std::string> texts;

    for (const auto& item : array(value, path, maximum))
    {
        // Faults in an item carry the path of the whole array, without an index. The order of the
        // items is kept.
        auto text = choice(item, path, allowed);

        if (contains(texts, text))
            invalid(path, "duplicate value");

        texts.push_back(std::move(text));
    }

    return texts;
}

} // namespace kestrova::tamberlin::definition_schema
