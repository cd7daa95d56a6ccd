#pragma once

// The failures of BeatStep Pro transfer jobs: every refusal or failure a user sees is one
// complete sentence of the system's own. Any thread.

#include <juce_core/juce_core.h>

#include <exception>

namespace kestrova::tamberlin
{

// Throws a std::runtime_error carrying the sentence.
[[noreturn]] void failBsp(const juce::String& sentence);

// The user sentence of an exception that ends a job or refuses one: the text of the system's own
// errors (a plain std::runtime_error); for any other exception, whose text is the standard
// library's or the platform's and not written for users, a fixed sentence of ours.
juce::String bspUserSentence(const std::exception& error);

} // namespace kestrova::tamberlin
