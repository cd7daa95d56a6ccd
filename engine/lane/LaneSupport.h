// clang-format off
#if defined(QUILLMARCH_WINDOW_CODE)
#error "engine/lane/LaneSupport.h is the engine's inside; windows reach a lane through LaneStatus, LaneCommands and its role objects"
#endif
// clang-format on

#pragma once

// Small functions and constants shared by the engine's source files.

#include "engine/timing/TimingTypes.h"
#include "instruments/InstrumentProfile.h"
#include "instruments/ProfileFacts.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestrova::tamberlin::lane_support
{

// Puts a clock back into its initial state where it lies; some clocks hold large fixed arrays, so
// no temporary copy is made on the audio thread's stack.
template <typename T> void resetInPlace(T& value) noexcept
{
    std::destroy_at(&value);
    std::construct_at(&value);
}

[[noreturn]] inline void refuse(const char* sentence)
{
    throw std::runtime_error(sentence);
}

// The MIDI value that selects a slot on a lane's profile, or -1 when the slot cannot be sent.
inline int cueValue(const InstrumentProfile& profile, int slot) noexcept
{
    if (slot < 0 || slot >= profile.patternCount)
        return -1;
    if (profile.custom != nullptr)
        return slotValue(profile, slot);
    return slot;
}

// When a message sampleOffset samples into a block that starts at nowMs is due, on the
// high-resolution millisecond clock.
inline double dueTime(double nowMs, int sampleOffset, double sampleRate) noexcept
{
    return nowMs + static_cast<double>(sampleOffset) * 1000.0 / sampleRate;
}

// The Clock, Start or Stop of a transport event kind.
inline juce::MidiMessage transportMessage(int kind) noexcept
{
    switch (kind)
    {
    case midiStop:
        return juce::MidiMessage::midiStop();
    case midiStart:
        return juce::MidiMessage::midiStart();
    default:
        return juce::MidiMessage::midiClock();
    }
}

// Sets a lane parameter to a value in its own range, telling the host (message thread).
inline void setParameterValue(juce::AudioProcessorValueTreeState& parameters, const char* parameterId, float value)
{
    if (auto* parameter = parameters.getParameter(parameterId))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline constexpr int maxGroupId = 1000000;
inline constexpr int maxCueBar = 32768;

// Reads a property of a saved state and removes it from the tree.
inline juce::var take(juce::ValueTree& tree, const juce::Identifier& name, const juce::var& fallback = {})
{
    if (!tree.hasProperty(name))
        return fallback;
    auto value = tree.getProperty(name);
    tree.removeProperty(name, nullptr);
    return value;
}

// The one rule by which every saved number is read: XML gives a property back as text, which
// must then be a decimal number as a whole ("abc" and "12abc" are none), finite; a number kept as
// a number is taken as it is. Empty when the value is absent or no such number.
inline std::optional<double> savedNumber(const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        const double number = static_cast<double>(value);
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value.isString())
        return std::nullopt;
    const auto text = value.toString().trim().toStdString();
    double number = 0.0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// A saved number clamped to low..high; fallback when it is absent or not a number by savedNumber.
inline int clampedInt(const juce::var& value, int fallback, int low, int high)
{
    const auto number = savedNumber(value);
    if (!number)
        return fallback;
    return static_cast<int>(juce::jlimit(static_cast<double>(low), static_cast<double>(high), *number));
}

// The largest JSON text read from a saved property: an instrument definition's canonical text is
// at most 1 MiB, and every other saved JSON text is far smaller.
inline constexpr std::size_t maxSavedJsonBytes = std::size_t{1} << 20;
// "nativePortSettings" holds two port ids and a device number.
inline constexpr std::size_t maxPortSettingsBytes = 16384;

// The value tree of a saved lane or master state, or why there is none. Only the form that the
// plug-in writes is read (XmlText), so no damaged or foreign state reaches the framework's readers.
struct StateReading
{
    juce::ValueTree tree;
    juce::String refusal;
};
StateReading readSavedState(const void* data, size_t size, const juce::Identifier& type);

} // namespace kestrova::tamberlin::lane_support
