// A lane's arrangement, configuration presets and the questions the windows ask while drawing.
// Message thread.

#include "engine/lane/Lane.h"
#include "engine/lane/LaneSupport.h"
#include "engine/lane/SavedInstrument.h"
#include "instruments/LanePalette.h"
#include "platform/ExactlyEqual.h"

#include <cmath>

namespace kestrova::tamberlin
{
using namespace lane_support;

int Lane::setArrangement(const juce::String& text)
{
    const auto source = text.toStdString();
    const auto parsed = std::make_unique<ParsedArrangement>(parseArrangement(source));
    if (parsed->errorLine != 0)
        return static_cast<int>(parsed->errorLine);

    const int index = profileIndex();
    if (!isRytm(index))
    {
        const int slots = profileAt(index).patternCount;
        for (size_t i = 0; i < parsed->arrangement.count; ++i)
            if (parsed->arrangement.cues[i].program >= slots)
                return static_cast<int>(i) + 1;
    }

    auto installed = std::make_shared<const juce::String>(text);
    const juce::SpinLock::ScopedLockType lock(arrangementLock);
    pendingArrangement = parsed->arrangement;
    currentArrangementText = std::move(installed);
    ++arrangementGeneration;
    arrangementCueCount.store(static_cast<int>(parsed->arrangement.count));
    return 0;
}

juce::String copyCueText(const Arrangement& arrangement)
{
    return writeArrangement(arrangement, CuePositionForm::tenDecimals);
}

void Lane::removeCopiedCue(ArrangementCue cue)
{
    const auto text = arrangementText();
    const auto parsed = std::make_unique<ParsedArrangement>(parseArrangement(text.toStdString()));
    if (parsed->errorLine != 0)
        return;

    // A copy placed its cue in the ten-decimal text form, which reads back at that position.
    const double placed = writtenPosition(cue.position, CuePositionForm::tenDecimals);
    const auto& cues = parsed->arrangement;
    Arrangement remaining;
    for (size_t i = 0; i < cues.count; ++i)
        if ((!exactlyEqual(cues.cues[i].position, cue.position) && !exactlyEqual(cues.cues[i].position, placed)) ||
            cues.cues[i].program != cue.program)
            remaining.cues[remaining.count++] = cues.cues[i];
    if (remaining.count == cues.count || setArrangement(writeArrangement(remaining)) != 0)
        return;
    ++arrangementEdits;
}

Arrangement Lane::parsedArrangement() const
{
    const juce::SpinLock::ScopedLockType lock(arrangementLock);
    return pendingArrangement;
}

std::shared_ptr<const juce::String> Lane::arrangementTextVersion() const
{
    const juce::SpinLock::ScopedLockType lock(arrangementLock);
    return currentArrangementText;
}

juce::String Lane::arrangementText() const
{
    return *arrangementTextVersion();
}

int Lane::openingProgram() const
{
    const auto* owner = clockGroupSize() > 0 ? bspOwner() : this;
    const juce::SpinLock::ScopedLockType lock(arrangementLock);
    const bool delayed = owner->delayedRytmStart();
    const int bar = owner->rytmStartCueBar();
    if (delayed && bar == 0)
        return -1;
    double opening = 0.0;
    if (delayed)
    {
        opening = lastBarLength.load() * (bar - 1);
        if (const double host = lastHostPpq.load(); std::isfinite(host) && host > opening)
            opening = host;
    }
    int program = -1;
    for (size_t i = 0; i < pendingArrangement.count; ++i)
        if (pendingArrangement.cues[i].position <= opening)
            program = pendingArrangement.cues[i].program;
    return program;
}

bool Lane::canChangeInstrument() const
{
    if (arrangementCueCount.load() != 0)
        return false;
    return !patternStore->holdsPatternData();
}

Configuration Lane::configuration() const
{
    Configuration preset;
    {
        const juce::ScopedLock lock(instrumentLock);
        preset.name = configurationName;
        preset.notes = configurationNotes;
    }
    preset.profileIndex = profileIndex();
    const bool grouped = clockGroupSize() > 0;
    preset.direct = grouped || (profileAt(preset.profileIndex).hardware() && directRouting());
    const auto* owner = bspOwner();
    preset.output = owner->midiOutputId();
    const auto settings = patternStore->nativeSettings();
    preset.nativeInput = settings["input"].toString();
    preset.nativeOutput = settings["output"].toString();
    preset.device = static_cast<int>(settings["device"]);
    preset.channel = channelParameter();
    preset.lead = leadParameter();
    preset.delayedStart = (grouped ? owner : this)->delayedRytmStart();
    return preset;
}

void Lane::applyConfiguration(const Configuration& given)
{
    if (neighbours.playPosition() >= 0.0 || hostPlayPosition.load() >= 0.0 || rytmTransferBusy())
        refuse("Stop Live and finish the transfer before switching configurations.");
    const auto preset = Configuration::parse(given.toJSON());
    if (profileAt(preset.profileIndex).custom != nullptr && preset.profileIndex != profileIndex())
        refuse("Load the matching instrument JSON before applying this preset.");

    selectInstrument(preset.profileIndex);
    setRouting(preset.direct, preset.output);
    patternStore->saveNativeSettings(preset.nativeInput, preset.nativeOutput, preset.device);
    setParameterValue("channel", static_cast<float>(preset.channel));
    setParameterValue("lead", static_cast<float>(preset.lead));
    {
        const juce::ScopedLock lock(instrumentLock);
        configurationName = preset.name;
        configurationNotes = preset.notes;
    }
    const auto* owner = clockGroupSize() > 0 ? bspOwner() : this;
    setDelayedStart(preset.delayedStart, owner->rytmStartCueBar());
}

juce::Colour Lane::displayLaneColour() const
{
    if (const int row = colourRow.load(); row >= 0 && row < static_cast<int>(lanePalette.size()))
        return juce::Colour(lanePalette[static_cast<size_t>(row)].argb);
    const int index = profileIndex();
    if (const auto* custom = profileAt(index).custom)
        return juce::Colour(custom->colour);
    switch (index)
    {
    case bspSeq1ProfileIndex:
        return juce::Colour(0xFF67C878);
    case bspSeq2ProfileIndex:
        return juce::Colour(0xFFF0D552);
    case bspDrumProfileIndex:
        return juce::Colour(0xFFBD83ED);
    default:
        return juce::Colour(0xFF35C4D4);
    }
}

} // namespace kestrova::tamberlin
