#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrova::tamberlin
{

// The two base-64 forms of the saved state, written and read sixteen characters at a time where
// the processor can, rather than a bit or a stream byte at a time. What they write is what the
// framework's own functions write, character for character, and the RFC 4648 reader takes what
// the framework's reader takes, so a state written here reads wherever the framework's form was
// read and the other way round. Any thread.

// The text that juce::MemoryBlock::toBase64Encoding writes: the byte count in decimal, a '.',
// then one character of ".ABC...xyz0123456789+" per six bits, from the least significant bit of
// the first byte upwards.
juce::String memoryBlockBase64Text(const void* data, std::size_t size);
juce::String memoryBlockBase64Text(const juce::MemoryBlock& block);

// The bytes of a text that juce::MemoryBlock::toBase64Encoding wrote, or nothing when the text
// is not exactly of that form: the count must be at most maximumBytes and the number of
// characters the one the count gives. The framework's own reader allocates whatever count the
// text names, a negative one included.
std::optional<juce::MemoryBlock> memoryBlockFromBase64Text(std::string_view text, std::size_t maximumBytes);

// RFC 4648 base 64 with '=' padding, as juce::Base64::toBase64 writes it; an empty text for no
// bytes.
juce::String base64Text(const void* data, std::size_t size);

// The bytes of a text in RFC 4648 base 64, or nothing, accepting exactly the texts that
// juce::Base64::convertFromBase64 accepts and giving the same bytes: groups of four characters
// of the alphabet or '=', no '=' among a group's first two, nothing else (no blanks, no
// unpadded tail). A '=' in a group's third place ends that group after one byte, whatever comes
// fourth.
std::optional<std::vector<uint8_t>> bytesFromBase64Text(const juce::String& text);

} // namespace kestrova::tamberlin
