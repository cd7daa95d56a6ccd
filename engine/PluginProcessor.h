#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace kestrova::tamberlin
{

// The plug-in processor, and at the same time one instrument lane. The host creates the master
// (lane 1) through createPluginFilter; the master owns lanes 2 to 8 as secondary processors.
class Processor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener, public juce::Timer
{
public:
    explicit Processor(bool secondary);
    ~Processor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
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
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void timerCallback() override;

    // Takes id as this master's id unless another live master holds it.
    void claimMasterID(juce::String id);

    // Restores a saved lane state; returns false when the data holds no state of ours.
    bool restoreState(const void* data, int sizeInBytes, bool notifyHost);

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Members in declaration order; the lane set, routing, clocks and stores join them.
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<uint32_t> queuedCueWord{0};
    std::atomic<uint32_t> sendNowWord{0};
    std::atomic<int> cuesSent{0};
    std::atomic<int> lastCue{0};
    std::atomic<int> lastSendStatus{0};
    juce::CriticalSection liveTrackLock;
    juce::String liveTrackAssignment;
    Processor* parent = nullptr;
    std::array<std::unique_ptr<Processor>, 7> lanes;
    std::array<std::atomic<bool>, 7> laneActive{};
    std::array<std::atomic<bool>, 7> laneBusy{};
    int removedLane = -1;
    std::atomic<bool> laneEnabled{true};
    std::atomic<bool> laneSolo{false};
    bool laneWasEnabled = true;
    std::atomic<bool> primaryLaneCreated{false};
    std::atomic<bool> primaryBusy{false};
    std::atomic<int> laneLayoutRevision{0};
    std::atomic<int> laneRevision{0};
    juce::String masterId;
    juce::MemoryBlock blankState;
    int audioBlockSize = 512;
    double audioSampleRate = 48000.0;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

private:
    bool isMaster() const noexcept { return parent == nullptr; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Processor)
};

} // namespace kestrova::tamberlin
