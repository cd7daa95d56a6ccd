#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace kestrova::tamberlin
{

// JSON text from outside the plug-in (the Live script's replies, the shared bridge file, saved
// texts) read as an object: the bytes must be well-formed UTF-8 and pass the strict scan
// (StrictJson::parse: no NUL, no duplicate keys, bounded nesting, numbers read exactly) with an
// object at the root; only then does the framework's reader see them.
// Nothing for anything else. Any thread.
std::optional<juce::var> parseOutsideObject(std::string_view utf8);

// A whole number read from outside JSON that fits an int (an integer, or a double without a
// fraction); nothing for anything else. Any thread.
std::optional<int> wholeNumber(const juce::var& value);

} // namespace kestrova::tamberlin
