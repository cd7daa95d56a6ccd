// A lane's construction, its parameters and its own settings with their publication for the
// audio thread. Message thread.

#include "engine/lane/Lane.h"

#include "engine/lane/LaneBsp.h"
#include "engine/lane/LaneShared.h"
#include "engine/lane/LaneSupport.h"
#include "instruments/LanePalette.h"
#include "live/LiveTrackRecord.h"

namespace kestrova::tamberlin
{
using namespace lane_support;

namespace
{
constexpr const char* stateType = "TamberlinPrototype";

// An integer parameter that hosts see with its steps: without isDiscrete, JUCE's VST3 wrapper
// publishes it as continuous and automation ramps between whole values.
class DiscreteParameter final : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;
    bool isDiscrete() const override { return true; }
};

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

juce::AudioProcessorValueTreeState::ParameterLayout Lane::createParameterLayout()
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
                 createParameterLayout()),
      arrangementState(
          shared->arrangement, [this] { return profileIndex(); }, [this] { return openingPosition(); }),
      configurationNotes(Configuration::defaultNotes(0)), patternStore(std::make_unique<RytmPatternStore>(storeLane())),
      discoveryRun(*patternStore, discoveryLane())
{
    shared->channel = parameters.getRawParameterValue("channel");
    shared->lead = parameters.getRawParameterValue("lead");
    publishSettings();
    for (auto* parameterId : {"channel", "program", "lead"})
        parameters.addParameterListener(parameterId, this);
    LaneBsp::Hooks hooks;
    hooks.countStoreChange = [this] { ++bspTimingChanges; };
    hooks.rememberCopyMapping = [this](const juce::String& mapKey, const std::vector<int>& mapping, int program)
    {
        const juce::ScopedLock lock(liveTrackLock);
        auto record = readLiveTrackRecord(liveTrackText);
        rememberCopyMapping(record, mapKey, mapping, program);
        liveTrackText = liveTrackRecordText(record);
    };
    bspSide = std::make_unique<LaneBsp>(*this, *shared, neighbours, arrangementState, std::move(hooks));
}

Lane::~Lane()
{
    patternStore.reset();
    // The BeatStep Pro worker stops for good before anything it calls back into goes.
    bspSide->shutdown();
    for (auto* parameterId : {"channel", "program", "lead"})
        parameters.removeParameterListener(parameterId, this);
    // The members go next: the routing joins its ports' threads before it gives up its output
    // claim, and the ports call nothing of the lane.
}

RytmPatternStore::Lane Lane::storeLane()
{
    RytmPatternStore::Lane lane;
    lane.discoveryAwaitsReply = [this] { return discoveryRun.awaitsReply(); };
    lane.discoveryTakesReply = [this](const NativeRytm::Result& result) { return discoveryRun.takeReply(result); };
    lane.hostPosition = [this] { return shared->hostPosition.load(); };
    lane.auditionActive = [this] { return shared->routing.hardwarePort().auditionActive.load(); };
    lane.laneRevision = [this] { return shared->laneRevision.load(); };
    lane.restSlot = [this] { return restPatternSlot.load(); };
    lane.setRestIsOneBar = [this](bool rest) { restVerified.store(rest); };
    lane.logActivity = [this](const juce::String& category, const juce::String& code)
    { logSupportActivity(category, code); };
    lane.notifyHost = [this] { notifyHostOfStateChange(); };
    return lane;
}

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

Lane::StateChangeBatch::StateChangeBatch(Lane& lane) : set(lane.neighbours)
{
    set.holdStateChanges();
}

Lane::StateChangeBatch::~StateChangeBatch()
{
    set.releaseStateChanges();
}

void Lane::logSupportActivity(const juce::String& category, const juce::String& code)
{
    neighbours.logActivity(category, code, *this);
}

void Lane::parameterChanged(const juce::String&, float)
{
    // Lane 1's parameters are the host's own; those of lanes 2 to 8 are part of the saved state.
    if (!isPrimary())
        notifyHostOfStateChange();
}

void Lane::setParameterValue(const char* parameterId, float value)
{
    if (auto* parameter = parameters.getParameter(parameterId))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

int Lane::channelParameter() const noexcept
{
    return static_cast<int>(shared->channel->load(std::memory_order_relaxed));
}

double Lane::leadParameter() const noexcept
{
    return static_cast<double>(shared->lead->load(std::memory_order_relaxed));
}

bool Lane::rytmTransferBusy() const noexcept
{
    return rytmTransfer().busy();
}

void Lane::publishSettings()
{
    LaneSettings settings;
    settings.profileIndex = profileIndex();
    settings.profile = &profileAt(settings.profileIndex);
    settings.kind = profileKind(settings.profileIndex);
    settings.channel = channelParameter();
    settings.lead = leadParameter();
    settings.direct = directRouting();
    settings.delayedStart = delayedRytmStart();
    settings.startBar = rytmStartCueBar();
    settings.stopBar = songStopCueBar();
    settings.enabled = enabledOn.load();
    settings.solo = laneSolo();
    settings.group = bspGroup();
    settings.groupSize = clockGroupSize();
    settings.groupPart = clockPart();
    settings.ownsGroup = ownsClockGroup();
    settings.groupFamily = clockFamily(settings.profileIndex);
    shared->settings.publish(settings);
}

void Lane::setLaneEnabled(bool on)
{
    if (enabledOn.exchange(on) == on)
        return;
    publishSettings();
    notifyHostOfStateChange();
}

void Lane::setLaneSolo(bool on)
{
    soloOn.store(on);
    publishSettings();
}

bool Lane::setLaneColourOverride(int row)
{
    const int kept = row >= 0 && row < static_cast<int>(lanePalette.size()) ? row : -1;
    return colourRow.exchange(kept) != kept;
}

juce::String Lane::liveTrackAssignment() const
{
    const juce::ScopedLock lock(liveTrackLock);
    return liveTrackText;
}

void Lane::setLiveTrackAssignment(const juce::String& json)
{
    {
        const juce::ScopedLock lock(liveTrackLock);
        if (liveTrackText == json)
            return;
        liveTrackText = json;
    }
    notifyHostOfStateChange();
}

Lane::EditorView Lane::editorView() const
{
    const juce::ScopedLock lock(editorViewLock);
    return editorViewState;
}

void Lane::setEditorView(EditorView view)
{
    const juce::ScopedLock lock(editorViewLock);
    editorViewState = view;
}

double Lane::hostPosition() const noexcept
{
    return shared->hostPosition.load();
}

CueStatus Lane::cueStatus() const noexcept
{
    return static_cast<CueStatus>(shared->report.cueStatus.load());
}

bool Lane::directRouting() const noexcept
{
    return shared->routing.direct();
}

int Lane::bspGroup() const noexcept
{
    return shared->routing.groupId();
}

bool Lane::outputOwnedElsewhere() const noexcept
{
    return shared->routing.outputElsewhere();
}

const DirectMidiOutput& Lane::lanePort() const noexcept
{
    return shared->routing.lanePort();
}

DirectMidiOutput& Lane::hardwarePort() noexcept
{
    return shared->routing.hardwarePort();
}

const DirectMidiOutput& Lane::hardwarePort() const noexcept
{
    return shared->routing.hardwarePort();
}

const LaneSettings& Lane::laneSettings() const noexcept
{
    return shared->settings.published();
}

void Lane::queueManualCue(uint32_t word) noexcept
{
    shared->manualCue.store(word);
}

void Lane::queueSendNow(uint32_t word) noexcept
{
    shared->sendNow.store(word);
}

uint32_t Lane::queuedCueWord() const noexcept
{
    return shared->manualCue.load();
}

uint32_t Lane::sendNowWord() const noexcept
{
    return shared->sendNow.load();
}

void Lane::requestPreparePlayback() noexcept
{
    shared->preparePlayback.store(true);
}

bool Lane::preparePlaybackPending() const noexcept
{
    return shared->preparePlayback.load();
}

double Lane::barLength() const noexcept
{
    return shared->barLength.load();
}

double Lane::hostPpq() const noexcept
{
    return shared->hostPpq.load();
}

double Lane::hostTempo() const noexcept
{
    return shared->hostTempo.load();
}

int Lane::lastSendStatus() const noexcept
{
    return shared->report.lastSendStatus.load();
}

bool Lane::transportStarted() const noexcept
{
    return shared->report.transportStarted.load();
}

bool Lane::startBlocked() const noexcept
{
    return shared->report.startBlocked.load();
}

bool Lane::clockGroupBlocked() const noexcept
{
    return shared->groupBlocked.load();
}

int Lane::cuesSent() const noexcept
{
    return shared->cueAttempts.load();
}

int Lane::lastCue() const noexcept
{
    return shared->lastCueWord.load();
}

double Lane::lastDirectDueMs() const noexcept
{
    return shared->routing.lastDirectDue();
}

int Lane::laneRevision() const noexcept
{
    return shared->laneRevision.load();
}

juce::String Lane::midiOutputId() const
{
    return shared->routing.outputId();
}

juce::String Lane::lanePortName() const
{
    return shared->routing.lanePortName();
}

const BspPortLease& Lane::bspLease() const noexcept
{
    return shared->routing.lease();
}

} // namespace kestrova::tamberlin
