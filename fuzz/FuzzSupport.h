#pragma once

// What every fuzz target shares: the framework's runtime, in-process MIDI ports in place of the
// system's, user folders in a temporary place, and one master processor for the whole run.

#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// The entry point that libFuzzer calls with each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kestrova::tamberlin::fuzz
{

// Made on the first call and kept until the process ends.
Processor& master();

// A value tree in the binary form that getStateInformation writes, by the writer it uses.
juce::MemoryBlock binaryOf(const juce::ValueTree& tree);

// A master's saved tree with lane 1 in use and nothing else.
juce::ValueTree emptyMasterTree();

inline std::string_view bytesOf(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The bytes as a juce::String, kept as they are even when they are no UTF-8 (as a string made
// without checking holds them).
inline juce::String rawString(std::string_view bytes)
{
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
}

} // namespace kestrova::tamberlin::fuzz
