#pragma once

// What the pattern-copy flows' source files share: the destination a copy window was built for
// and the small functions over lanes and messages they all use. Message thread.

#include "instruments/ProfileFacts.h"
#include "ui/copy/PatternCopyFlows.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <stdexcept>

namespace kestrova::tamberlin
{

struct PatternCopyFlows::Destination
{
    TransferPattern pattern;
    int lane = -1;
    double position = 0.0; // quarter notes: where the copied cue goes
    int profile = -1;
    int layoutRevision = 0;
    int laneRevision = 0;
    juce::String outputId; // the hardware output of the lane's clock-group owner
    // The destination state the last preview was computed against (a Rytm destination only).
    std::shared_ptr<juce::String> previewedState = std::make_shared<juce::String>();

    bool bsp() const noexcept { return profile == bspDrumProfileIndex; }
};

namespace copy_flows
{
[[noreturn]] inline void refuse(const juce::String& sentence)
{
    throw std::runtime_error(sentence.toStdString());
}

inline juce::String messageOf(const std::exception& error)
{
    return juce::String::fromUTF8(error.what());
}

// A lane that copies can read from and write to: an Analog Rytm or a BeatStep Pro DRUM row.
inline bool copyProfile(int profile) noexcept
{
    return profile == rytmProfileIndex || profile == bspDrumProfileIndex;
}

inline juce::var newObject()
{
    return juce::var(new juce::DynamicObject());
}

inline void put(juce::var& object, const juce::Identifier& name, const juce::var& value)
{
    object.getDynamicObject()->setProperty(name, value);
}
inline juce::var newObjectWith(const juce::Identifier& name, const juce::var& value)
{
    auto object = newObject();
    put(object, name, value);
    return object;
}
} // namespace copy_flows

} // namespace kestrova::tamberlin
