#pragma once

#include "engine/timing/TimingTypes.h"
#include "tests/support/TransportStream.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <optional>

namespace kestrova::tamberlin::test
{

// A host play head that reports what one HostBlock of a TransportStream says, as a DAW's would.
// Reading it allocates nothing, so it can stand in the audio thread's path of a counted region.
class ScriptedPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!present)
            return {};
        return info;
    }

    // meterWithoutBar: the time signature the host reports when the block carries no bar start.
    void set(const HostBlock& block, std::optional<std::pair<int, int>> meterWithoutBar = std::nullopt)
    {
        present = true;
        info = PositionInfo{};
        if (!block.transport.has_value())
            return; // the host reports no usable position
        const auto& t = *block.transport;
        info.setIsPlaying(t.playing);
        info.setIsLooping(t.looping);
        info.setPpqPosition(t.ppq);
        info.setBpm(t.tempo);
        if (t.barLength > 0.0)
        {
            const bool whole = std::abs(t.barLength - std::round(t.barLength)) < 1e-9;
            info.setTimeSignature(whole ? TimeSignature{static_cast<int>(std::round(t.barLength)), 4}
                                        : TimeSignature{static_cast<int>(std::round(t.barLength * 2.0)), 8});
            info.setPpqPositionOfLastBarStart(t.lastBarStart);
        }
        else if (meterWithoutBar.has_value())
        {
            info.setTimeSignature(TimeSignature{meterWithoutBar->first, meterWithoutBar->second});
        }
        if (t.sampleTime.has_value())
            info.setTimeInSamples(*t.sampleTime);
        if (t.loop.has_value())
            info.setLoopPoints(LoopPoints{t.loop->start, t.loop->end});
    }

    void absent() { present = false; }

private:
    bool present = false;
    PositionInfo info;
};

} // namespace kestrova::tamberlin::test
