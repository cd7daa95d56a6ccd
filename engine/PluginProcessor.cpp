/*
 * Adapts the host's plug-in calls to the engine: preparation, release, audio blocks and state
 * chunks are passed straight on, while the answers about MIDI, programs, tail and buses are fixed
 * here. Each block is handed over together with the play head and the offline flag. In the other
 * direction, the callback given to the engine in the constructor turns its state changes into a
 * host display update.
 */
#include "engine/PluginProcessor.h"

namespace kestrova::tamberlin
{
namespace
{
constexpr const char* pluginName = "Quillmarch by Kestrova";
} // namespace

Processor::Processor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      engine(this, [this] { updateHostDisplay(ChangeDetails{}.withNonParameterStateChanged(true)); })
{
}

Processor::~Processor() = default;

const juce::String Processor::getName() const
{
    return pluginName;
}

void Processor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare(sampleRate, maximumExpectedSamplesPerBlock);
}

void Processor::releaseResources()
{
    engine.release();
}

void Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    engine.process(buffer, midi, getPlayHead(), isNonRealtime());
}

double Processor::getTailLengthSeconds() const
{
    return 0.0;
}

bool Processor::acceptsMidi() const
{
    return true;
}

bool Processor::producesMidi() const
{
    return true;
}

bool Processor::isMidiEffect() const
{
    return false;
}

int Processor::getNumPrograms()
{
    // One program is reported, not none, because some hosts cope badly with a count of zero.
    return 1;
}

int Processor::getCurrentProgram()
{
    return 0;
}

void Processor::setCurrentProgram(int) {}

const juce::String Processor::getProgramName(int index)
{
    return index == 0 ? juce::String("Default") : juce::String();
}

void Processor::changeProgramName(int, const juce::String&) {}

void Processor::getStateInformation(juce::MemoryBlock& dest)
{
    engine.saveState(dest);
}

void Processor::setStateInformation(const void* data, int sizeInBytes)
{
    engine.restoreState(data, sizeInBytes);
}

bool Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Only the main output is tested; anything but stereo is refused.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

} // namespace kestrova::tamberlin

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the new object.
    return new kestrova::tamberlin::Processor();
}
