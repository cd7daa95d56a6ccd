// A lane's construction, its parameters and its own settings with their publication for the
// audio thread. Message thread.

#include "engine/lane/Lane.h"

#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneCommands.h"
#include "engine/lane/LaneLifecycle.h"
#include "engine/lane/LanePatterns.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/LaneTexts.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
// Builds a lane by creating its parts in dependency order and joining them with references and
// callbacks that capture the lane. The parts work on state held here: the switches, the shared
// block that the audio side reads, and the parameters. Their callbacks lead back into
// publishSettings, which copies the current state into one snapshot for the audio thread.
// Saved-state changes go the other way, through notifyHostOfStateChange to the lane set.
// Destruction ends the pattern store and the BeatStep Pro worker first, while everything their
// callbacks use still exists.
constexpr const char* stateType = "TamberlinPrototype";

// An integer parameter that hosts see with its steps: without isDiscrete, JUCE's VST3 wrapper
// publishes it as continuous and automation ramps between whole values.
class DiscreteParameter final : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;
    bool isDiscrete() const override { return true; }
};

// Returns the given processor, or fills own with a new holder and returns that. The result is a
// plain reference, so own must outlive the parameter state built on it; Lane declares
// ownParameterHost before parameters for this reason, which also means it is constructed before
// this call writes to it.
juce::AudioProcessor& parameterOwnerOf(juce::AudioProcessor* given, std::unique_ptr<LaneParameterHost>& own)
{
    if (given != nullptr)
        return *given;
    own = std::make_unique<LaneParameterHost>();
    return *own;
}
} // namespace

DirectMidiOutput::Sender openHardwarePort(const juce::String& portId)
{
    if (portId.startsWith("virtual:"))
        return {};
    return DirectMidiOutput::openPort(portId);
}

// The constructor and destructor look these ids up again as strings, so a renamed id must change
// in all three places. Channel and program count from 1. The lead moves in steps of 1/96 quarter
// note, so its range of 8 holds 768 steps and the default of 1.0 lies 96 steps up.
juce::AudioProcessorValueTreeState::ParameterLayout createLaneParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<DiscreteParameter>(juce::ParameterID{"channel", 1}, "MIDI channel", 1, 16, 1));
    layout.add(std::make_unique<DiscreteParameter>(juce::ParameterID{"program", 1}, "MIDI program", 1, 128, 1));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{"lead", 1}, "Cue lead", juce::NormalisableRange<float>(0.0f, 8.0f, 1.0f / 96.0f), 1.0f));
    return layout;
}

Lane::Lane(LaneNeighbours& laneNeighbours, juce::AudioProcessor* parameterOwner)
    : neighbours(laneNeighbours),
      shared(std::make_unique<LaneShared>(DirectMidiOutput::openPort, openHardwarePort, laneNeighbours.laneClock())),
      parameters(parameterOwnerOf(parameterOwner, ownParameterHost), nullptr, juce::Identifier(stateType),
                 createLaneParameterLayout()),
      arrangementState(
          shared->arrangement, [this] { return profileIndex(); }, [this] { return openingPosition(); }),
      textPart(std::make_unique<LaneTexts>(*this, *shared, switches)),
      patternStore(std::make_unique<RytmPatternStore>(storeLane())), discoveryRun(*patternStore, discoveryLane())
{
    // These pointers must be set before publishSettings runs, because channelParameter and
    // leadParameter dereference them without a check.
    shared->channel = parameters.getRawParameterValue("channel");
    shared->lead = parameters.getRawParameterValue("lead");
    programValue = parameters.getRawParameterValue("program");
    // At this point bspSide, patternPart, commandPart and lifecyclePart are still null, so
    // publishSettings must not reach for them.
    publishSettings();
    for (auto* parameterId : {"channel", "program", "lead"})
        parameters.addParameterListener(parameterId, this);
    LaneBsp::Hooks hooks;
    hooks.countStoreChange = [this] { ++bspTimingChanges; };
    hooks.rememberCopyMapping = [this](const juce::String& mapKey, const std::vector<int>& mapping, int program)
    { textPart->rememberCopyMapping(mapKey, mapping, program); };
    bspSide = std::make_unique<LaneBsp>(*this, *shared, neighbours, arrangementState, std::move(hooks));
    patternPart = std::make_unique<LanePatterns>(*this, *patternStore, arrangementState);
    commandPart = std::make_unique<LaneCommands>(*this, neighbours, *shared, switches, *textPart, arrangementState,
                                                 [this] { publishSettings(); });
    LaneLifecycle::Hooks lifecycleHooks;
    lifecycleHooks.publishSettings = [this] { publishSettings(); };
    lifecycleHooks.takeProfile = [this](int index) { takeProfile(index); };
    // The bool becomes an engaged optional in applyRouting, so a routing that comes from the
    // lifecycle part states the port's presence even when it is false.
    lifecycleHooks.route = [this](bool direct, const juce::String& outputId, bool present)
    { applyRouting(direct, outputId, present); };
    // Built last because it takes references to the other parts, and dereferencing bspSide or
    // patternStore before they exist would be undefined.
    lifecyclePart =
        std::make_unique<LaneLifecycle>(LaneLifecycle::Parts{*this, neighbours, *shared, switches, *textPart,
                                                             arrangementState, *patternStore, discoveryRun, *bspSide},
                                        std::move(lifecycleHooks));
}

Lane::~Lane()
{
    // The store's callbacks use discoveryRun, shared and switches, so it ends while those are
    // alive. The parts that were given a reference to the store must not touch it from here on,
    // their destructors included.
    patternStore.reset();
    // The BeatStep Pro worker stops for good before anything it calls back into goes.
    bspSide->shutdown();
    // Done while the lane is still whole, so that a late parameter change cannot call
    // parameterChanged on a half-destroyed object.
    for (auto* parameterId : {"channel", "program", "lead"})
        parameters.removeParameterListener(parameterId, this);
    // The members go next: the routing joins its ports' threads before it gives up its output
    // claim, and the ports call nothing of the lane.
}

// Runs in the constructor's initialiser list, before discoveryRun is constructed. The callbacks
// capture only the lane and read its members when called, so the store must not call the two
// discovery ones until construction has passed that member.
RytmPatternStore::Lane Lane::storeLane()
{
    RytmPatternStore::Lane lane;
    lane.discoveryAwaitsReply = [this] { return discoveryRun.awaitsReply(); };
    lane.discoveryTakesReply = [this](const NativeRytm::Result& result) { return discoveryRun.takeReply(result); };
    lane.hostPosition = [this] { return shared->hostPosition.load(); };
    lane.auditionActive = [this] { return shared->routing.hardwarePort().auditionActive.load(); };
    lane.laneRevision = [this] { return shared->laneRevision.load(); };
    lane.restSlot = [this] { return switches.restSlot.load(); };
    lane.setRestIsOneBar = [this](bool rest) { switches.restVerified.store(rest); };
    lane.logActivity = [this](const juce::String& category, const juce::String& code)
    { logSupportActivity(category, code); };
    lane.notifyHost = [this] { notifyHostOfStateChange(); };
    return lane;
}

// Host position, audition and lane revision come from the same sources as in storeLane, so the
// store and the discovery judge the lane by the same values.
PatternDiscovery::Lane Lane::discoveryLane()
{
    PatternDiscovery::Lane lane;
    lane.hostPosition = [this] { return shared->hostPosition.load(); };
    lane.auditionActive = [this] { return shared->routing.hardwarePort().auditionActive.load(); };
    lane.laneRevision = [this] { return shared->laneRevision.load(); };
    lane.notifyHost = [this] { notifyHostOfStateChange(); };
    return lane;
}

void Lane::notifyHostOfStateChange()
{
    neighbours.stateChanged();
}

// Keeps the lane set and not the lane, so batches opened on two different lanes nest in the same
// hold.
Lane::StateChangeBatch::StateChangeBatch(Lane& lane) : set(lane.neighbours)
{
    set.holdStateChanges();
}

Lane::StateChangeBatch::~StateChangeBatch()
{
    // Being in the destructor, the release also happens when a command refuses by throwing;
    // otherwise the host's notifications would stay held.
    set.releaseStateChanges();
}

void Lane::logSupportActivity(const juce::String& category, const juce::String& code)
{
    neighbours.logActivity(category, code, *this);
}

// Which parameter changed does not matter, since the whole state is saved again. A lane that the
// set does not know has index -1 and counts as one of the others here.
void Lane::parameterChanged(const juce::String&, float)
{
    // Lane 1's parameters are the host's own; those of lanes 2 to 8 are part of the saved state.
    if (!isPrimary())
        notifyHostOfStateChange();
}

// The raw value is a float holding a whole number, so 10.0 becomes channel 10, still counted from
// 1. Relaxed order is enough because no other data is read on the strength of this value.
int Lane::channelParameter() const noexcept
{
    return static_cast<int>(shared->channel->load(std::memory_order_relaxed));
}

double Lane::leadParameter() const noexcept
{
    return static_cast<double>(shared->lead->load(std::memory_order_relaxed));
}

// Must run again after a switch, the routing or the profile changes, because the snapshot does not
// follow them by itself. It is filled completely before the single publish call, so no half-filled
// settings are handed over.
void Lane::publishSettings()
{
    LaneSettings settings;
    // Read once and reused for the profile, kind and group family, so these three describe the
    // same instrument.
    settings.profileIndex = profileIndex();
    settings.profile = &profileAt(settings.profileIndex);
    settings.kind = profileKind(settings.profileIndex);
    settings.channel = channelParameter();
    settings.lead = leadParameter();
    settings.direct = shared->routing.direct();
    settings.delayedStart = switches.delayedStart.load();
    settings.startBar = switches.startBar.load();
    settings.stopBar = switches.stopBar.load();
    settings.enabled = switches.enabled.load();
    settings.solo = switches.solo.load();
    settings.group = shared->routing.groupId();
    settings.groupSize = clockGroupSize();
    settings.groupPart = clockPart();
    settings.ownsGroup = ownsClockGroup();
    settings.groupFamily = clockFamily(settings.profileIndex);
    shared->settings.publish(settings);
}

double Lane::hostPosition() const noexcept
{
    return shared->hostPosition.load();
}

int Lane::bspGroup() const noexcept
{
    return shared->routing.groupId();
}

} // namespace kestrova::tamberlin
