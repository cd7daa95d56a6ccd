#pragma once

#include <cstddef>
#include <string>

namespace kestrova::tamberlin
{

// Fills the buffer from the operating system's random source (getrandom on Linux, getentropy
// on macOS, /dev/urandom where neither answers). These bytes are fit for secrets; JUCE's
// juce::Random, which juce::Uuid uses, is not. False when no source could fill the buffer.
// Any thread.
bool fillFromSystemRandom(void* buffer, std::size_t size) noexcept;

// `bytes` bytes from the system random source as 2 x `bytes` lower-case hexadecimal digits,
// or an empty text when the source failed. Any thread.
std::string systemRandomHex(std::size_t bytes);

} // namespace kestrova::tamberlin
