#include "engine/PluginProcessor.h"

#include <map>

namespace kestrova::tamberlin
{
namespace
{
constexpr const char* pluginName = "Quillmarch by Kestrova";
constexpr const char* stateType = "TamberlinPrototype";

// Master ids of the live masters of this process; shared by every instance the host loads.
juce::CriticalSection& masterRegistryLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::map<juce::String, const Processor*>& masterRegistry()
{
    static std::map<juce::String, const Processor*> registry;
    return registry;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout Processor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{"channel", 1}, "MIDI channel", 1, 16, 1));
    layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{"program", 1}, "MIDI program", 1, 128, 1));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{"lead", 1}, "Cue lead", juce::NormalisableRange<float>(0.0f, 8.0f, 1.0f / 96.0f), 1.0f));
    return layout;
}

Processor::Processor(bool secondary)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, juce::Identifier(stateType), createParameterLayout())
{
    primaryLaneCreated.store(secondary, std::memory_order_release);

    if (!secondary)
    {
        claimMasterID(juce::Uuid().toString().substring(0, 8));
        for (size_t k = 0; k < lanes.size(); ++k)
        {
            lanes[k] = std::make_unique<Processor>(true);
            lanes[k]->parent = this;
            lanes[k]->getStateInformation(lanes[k]->blankState);
        }
    }

    for (auto* id : {"channel", "program", "lead"})
        parameters.addParameterListener(id, this);

    if (!secondary)
        getStateInformation(blankState);
}

Processor::~Processor()
{
    stopTimer();
    for (auto* id : {"channel", "program", "lead"})
        parameters.removeParameterListener(id, this);

    if (lanes[0] != nullptr)
    {
        const juce::ScopedLock registryLock(masterRegistryLock());
        auto& registry = masterRegistry();
        if (auto found = registry.find(masterId); found != registry.end() && found->second == this)
            registry.erase(found);
    }

    for (auto lane = lanes.rbegin(); lane != lanes.rend(); ++lane)
        lane->reset();
}

void Processor::claimMasterID(juce::String id)
{
    const juce::ScopedLock registryLock(masterRegistryLock());
    auto& registry = masterRegistry();
    if (auto held = registry.find(id); held != registry.end() && held->second != this)
        return;
    if (masterId.isNotEmpty())
        registry.erase(masterId);
    masterId = id;
    registry[id] = this;
}

const juce::String Processor::getName() const
{
    return pluginName;
}

void Processor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedSampleRate = sampleRate;
    preparedBlockSize = maximumExpectedSamplesPerBlock;
    audioSampleRate = sampleRate;
    audioBlockSize = maximumExpectedSamplesPerBlock;
}

void Processor::releaseResources() {}

void Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The plug-in makes no sound; the lanes write their cues into the host's MIDI buffer.
    buffer.clear();
    midi.clear();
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

juce::AudioProcessorEditor* Processor::createEditor()
{
    return nullptr;
}

bool Processor::hasEditor() const
{
    return false;
}

int Processor::getNumPrograms()
{
    return 1;
}

int Processor::getCurrentProgram()
{
    return 0;
}

void Processor::setCurrentProgram(int) {}

const juce::String Processor::getProgramName(int)
{
    return {};
}

void Processor::changeProgramName(int, const juce::String&) {}

void Processor::getStateInformation(juce::MemoryBlock& dest)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, dest);
}

void Processor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes, true);
}

bool Processor::restoreState(const void* data, int sizeInBytes, bool notifyHost)
{
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return false;
    parameters.replaceState(juce::ValueTree::fromXml(*xml));
    ++laneRevision;
    if (notifyHost)
        updateHostDisplay(ChangeDetails{}.withNonParameterStateChanged(true));
    return true;
}

bool Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void Processor::parameterChanged(const juce::String&, float)
{
    if (parent == nullptr)
        return;
    auto* master = parent;
    while (master->parent != nullptr)
        master = master->parent;
    master->updateHostDisplay(ChangeDetails{}.withNonParameterStateChanged(true));
}

void Processor::timerCallback() {}

} // namespace kestrova::tamberlin

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kestrova::tamberlin::Processor(false);
}
