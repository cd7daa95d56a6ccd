#pragma once

// The readers an instrument definition's schema is checked with. Each takes a value read from the
// document and the path of that value ("parts[0].id"), and throws std::runtime_error
// "<path>: <message>" for a value the schema does not allow. Any thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::tamberlin::definition_schema
{

using Keys = std::initializer_list<std::string_view>;

// Throws std::runtime_error "<path>: <message>".
[[noreturn]] void invalid(const std::string& path, std::string_view message);

// The member of an object by name (void when absent or when the value is no object), and whether
// it is there.
juce::var member(const juce::var& value, std::string_view name);
bool has(const juce::var& value, std::string_view name);

bool contains(Keys keys, std::string_view key);
bool contains(const std::vector<std::string>& texts, std::string_view text);

// An object whose members all have one of the allowed names.
const juce::DynamicObject& object(const juce::var& value, const std::string& path, Keys allowed);
// Throws for the first of the keys that the object lacks.
void required(const juce::var& value, const std::string& path, Keys keys);
// Text of 1 to `maximum` characters, not only white space.
std::string string(const juce::var& value, const std::string& path, int maximum);
// Text that is one of the allowed values.
std::string choice(const juce::var& value, const std::string& path, Keys allowed);
bool isNumber(const juce::var& value);
// A whole number from minimum to maximum.
int32_t integer(const juce::var& value, const std::string& path, double minimum, double maximum);
// Lowercase letters, digits and '-', starting with a letter.
bool isLowercaseId(std::string_view text);
// Three or more lowercase ids joined by dots.
bool isNamespacedId(std::string_view text);
// A lowercase id (at most 32 characters), or with `namespaced` three or more lowercase ids
// joined by dots (at most 128 characters).
std::string key(const juce::var& value, const std::string& path, bool namespaced);
// An array of 1 to `maximum` items.
const juce::Array<juce::var>& array(const juce::var& value, const std::string& path, int maximum);
// An array of 1 to `maximum` different allowed values.
std::vector<std::string> choices(const juce::var& value, const std::string& path, int maximum, Keys allowed);

} // namespace kestrova::tamberlin::definition_schema
