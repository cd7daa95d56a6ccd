#pragma once

#include "engine/Master.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrova::tamberlin
{

// The plug-in as the host sees it: its buses, lane 1's parameters "channel", "program" and
// "lead", its state chunks and its editor, over one Master that does the work. The host creates
// it through createPluginFilter.
class Processor : public juce::AudioProcessor
{
public:
    Processor();
    ~Processor() override;

    // The engine: lanes, lane set, monitor and saved state.
    Master& master() noexcept { return engine; }
    const Master& master() const noexcept { return engine; }

    const juce::String getName() const override;
    // Host threads as the framework calls them: prepareToPlay and releaseResources on the message
    // thread, processBlock on the audio thread, the state chunks on any thread the host uses.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    // Neither lets an exception out: the master logs it and refuses.
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

private:
    Master engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Processor)
};

} // namespace kestrova::tamberlin
