// The reference for the cost of a block as a host sees it: a VST3 plug-in with the plug-in's
// buses that does nothing in a block but clear its audio and put out one Program Change, the
// least a conducting plug-in does.

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrova::tamberlin::bench
{
namespace
{
class BlockReferenceProcessor final : public juce::AudioProcessor
{
public:
    BlockReferenceProcessor()
        : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    using juce::AudioProcessor::processBlock;

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}

    // Audio thread.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        midi.clear();
        midi.addEvent(juce::MidiMessage::programChange(1, program), 0);
        program = (program + 1) % 128;
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    const juce::String getName() const override { return "Quillmarch Block Reference"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    int program = 0;
};
} // namespace
} // namespace kestrova::tamberlin::bench

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kestrova::tamberlin::bench::BlockReferenceProcessor();
}
