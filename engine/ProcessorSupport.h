#pragma once

// Small functions and constants shared by the processor's source files.

#include "engine/TimingTypes.h"
#include "instruments/InstrumentProfile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kestrova::tamberlin::processor_support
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

// A profile index a lane may take: a built-in profile or a published custom profile.
inline bool selectableProfile(int index) noexcept
{
    if (index >= 0 && index < builtInProfileCount)
        return true;
    return index >= firstCustomProfileIndex && index <= lastProfileIndex && profileAt(index).custom != nullptr;
}

inline bool isRytm(int index) noexcept
{
    return index == 0;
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

inline constexpr int sq1ProfileIndex = 8;
inline constexpr int bspSeq1ProfileIndex = 9;
inline constexpr int bspSeq2ProfileIndex = 10;
inline constexpr int bspDrumProfileIndex = 11;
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

// A saved number clamped to low..high; fallback when it is absent or not finite.
inline int clampedInt(const juce::var& value, int fallback, int low, int high)
{
    if (value.isVoid())
        return fallback;
    const double number = static_cast<double>(value);
    if (!std::isfinite(number))
        return fallback;
    return static_cast<int>(juce::jlimit(static_cast<double>(low), static_cast<double>(high), number));
}

// The largest JSON text read from a saved property: an instrument definition's canonical text is
// at most 1 MiB, and every other saved JSON text is far smaller.
inline constexpr std::size_t maxSavedJsonBytes = std::size_t{1} << 20;
// "nativePortSettings" holds two port ids and a device number.
inline constexpr std::size_t maxPortSettingsBytes = 16384;

} // namespace kestrova::tamberlin::processor_support
