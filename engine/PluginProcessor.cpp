#include "engine/PluginProcessor.h"

#include "engine/ProcessorSupport.h"
#include "instruments/InstrumentProfile.h"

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

// An integer parameter that hosts see with its steps: without isDiscrete, JUCE's VST3 wrapper
// publishes it as continuous and automation ramps between whole values.
class DiscreteParameter final : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;
    bool isDiscrete() const override { return true; }
};
} // namespace

DirectMidiOutput::Sender openHardwarePort(const juce::String& portId)
{
    if (portId.startsWith("virtual:"))
        return {};
    return DirectMidiOutput::openPort(portId);
}

juce::AudioProcessorValueTreeState::ParameterLayout Processor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<DiscreteParameter>(juce::ParameterID{"channel", 1}, "MIDI channel", 1, 16, 1));
    layout.add(std::make_unique<DiscreteParameter>(juce::ParameterID{"program", 1}, "MIDI program", 1, 128, 1));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{"lead", 1}, "Cue lead", juce::NormalisableRange<float>(0.0f, 8.0f, 1.0f / 96.0f), 1.0f));
    return layout;
}

Processor::Processor(bool secondary)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      routing(DirectMidiOutput::openPort, openHardwarePort),
      parameters(*this, nullptr, juce::Identifier(stateType), createParameterLayout()),
      configurationNotes(Configuration::defaultNotes(0)), patternStore(std::make_unique<PatternStore>(storeLane()))
{
    channelValue = parameters.getRawParameterValue("channel");
    leadValue = parameters.getRawParameterValue("lead");
    publishSettings();

    if (!secondary)
    {
        claimMasterID(juce::Uuid().toString().substring(0, 8));
        holdLaneSet(std::make_unique<LaneSet>(*this));
    }

    for (auto* id : {"channel", "program", "lead"})
        parameters.addParameterListener(id, this);
    connectBspTransfer();

    if (!secondary)
    {
        getStateInformation(blankState);
        activity.add("plugin", "instance initialized", 0);
        startTimerHz(4);
    }
}

Processor::~Processor()
{
    patternStore.reset();
    stopTimer();
    // The BeatStep Pro worker stops for good before anything it calls back into goes.
    bspLaneData.shutdown();
    for (auto* id : {"channel", "program", "lead"})
        parameters.removeParameterListener(id, this);

    if (isMaster())
    {
        const juce::ScopedLock registryLock(masterRegistryLock());
        auto& registry = masterRegistry();
        if (auto found = registry.find(masterId); found != registry.end() && found->second == this)
            registry.erase(found);
    }
    // The members go next, the master's own ports among them: each lane's routing joins its ports'
    // threads before it gives up its output claim, and the ports call nothing of the processor. The
    // lane set, held by a base, destroys the secondary lanes only after them.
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

juce::String Processor::currentMasterId() const
{
    const juce::ScopedLock registryLock(masterRegistryLock());
    return master().masterId;
}

Processor& Processor::master() noexcept
{
    auto* lane = this;
    while (lane->parentLane != nullptr)
        lane = lane->parentLane;
    return *lane;
}

const Processor& Processor::master() const noexcept
{
    auto* lane = this;
    while (lane->parentLane != nullptr)
        lane = lane->parentLane;
    return *lane;
}

PatternStore::Lane Processor::storeLane()
{
    PatternStore::Lane lane;
    lane.hostPosition = [this] { return hostPlayPosition.load(); };
    lane.auditionActive = [this] { return routing.hardwarePort().auditionActive.load(); };
    lane.laneRevision = [this] { return laneRevisionCount.load(); };
    lane.restSlot = [this] { return restPatternSlot.load(); };
    lane.setRestIsOneBar = [this](bool rest) { restVerified.store(rest); };
    lane.logActivity = [this](const juce::String& category, const juce::String& code)
    { logSupportActivity(category, code); };
    lane.notifyHost = [this] { notifyHostOfStateChange(); };
    return lane;
}

void Processor::notifyHostOfStateChange()
{
    master().updateHostDisplay(ChangeDetails{}.withNonParameterStateChanged(true));
}

void Processor::setParameterValue(const char* id, float value)
{
    if (auto* parameter = parameters.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

int Processor::channelParameter() const noexcept
{
    return static_cast<int>(channelValue->load(std::memory_order_relaxed));
}

double Processor::leadParameter() const noexcept
{
    return static_cast<double>(leadValue->load(std::memory_order_relaxed));
}

const juce::String Processor::getName() const
{
    return pluginName;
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

const juce::String Processor::getProgramName(int index)
{
    return index == 0 ? juce::String("Default") : juce::String();
}

void Processor::changeProgramName(int, const juce::String&) {}

void Processor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes, true);
}

bool Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void Processor::parameterChanged(const juce::String&, float)
{
    // A secondary lane's parameters are not host parameters but part of the master's state.
    if (isMaster())
        return;
    notifyHostOfStateChange();
}

bool Processor::rytmTransferBusy() const noexcept
{
    return rytmTransfer().busy();
}

} // namespace kestrova::tamberlin

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kestrova::tamberlin::Processor(false);
}
