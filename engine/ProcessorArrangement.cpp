// A lane's arrangement, configuration presets and the questions the windows ask while drawing.
// Message thread.

#include "engine/PluginProcessor.h"
#include "engine/ProcessorSupport.h"
#include "instruments/LanePalette.h"

#include <charconv>
#include <cmath>

namespace kestrova::tamberlin
{
using namespace processor_support;

// Returns 0 once the arrangement is published. Any other value is a 1-based place of refusal: the
// parser's error line, or the number of the first cue whose slot the profile lacks. A refusal
// leaves the current arrangement as it was.
int Processor::setArrangement(const juce::String& text)
{
    const auto source = text.toStdString();
    const auto parsed = std::make_unique<ParsedArrangement>(parseArrangement(source));
    if (parsed->errorLine != 0)
        return static_cast<int>(parsed->errorLine);

    const int index = profileIndex();
    if (!isRytm(index))
    {
        // With a patternCount of 16, programs 0 to 15 pass; a third cue with program 16 returns 3.
        const int slots = profileAt(index).patternCount;
        for (size_t i = 0; i < parsed->arrangement.count; ++i)
            if (parsed->arrangement.cues[i].program >= slots)
                return static_cast<int>(i) + 1;
    }

    // Text, cues and generation change under one lock, so a reader holding it sees a matching set.
    // The audio thread only tries this lock and compares the generation; without the increment it
    // would go on playing the old cues.
    const juce::SpinLock::ScopedLockType lock(arrangementLock);
    pendingArrangement = parsed->arrangement;
    currentArrangementText = text;
    ++arrangementGeneration;
    arrangementCueCount = static_cast<int>(parsed->arrangement.count);
    return 0;
}

// Rebuilds the whole text from the parsed cues and feeds it back through setArrangement, so the
// usual checks and the hand-over to the audio thread apply. The layout of the previous text is not
// kept.
void Processor::removeCopiedCue(ArrangementCue cue)
{
    const auto text = arrangementText();
    const auto parsed = std::make_unique<ParsedArrangement>(parseArrangement(text.toStdString()));
    if (parsed->errorLine != 0)
        return;

    // The remaining cues, each position written as the shortest text that reads back to it.
    juce::String remaining;
    bool removed = false;
    for (size_t i = 0; i < parsed->arrangement.count; ++i)
    {
        const auto& kept = parsed->arrangement.cues[i];
        // The positions are compared exactly, so the caller must pass the parsed value unrounded.
        // Duplicates of the cue are all removed.
        if (kept.position == cue.position && kept.program == cue.program)
        {
            removed = true;
            continue;
        }
        char number[64];
        const auto written = std::to_chars(number, number + sizeof(number), kept.position);
        // std::to_chars writes no terminating zero, hence the explicit length.
        remaining << juce::String(number, static_cast<size_t>(written.ptr - number)) << " " << slotLabel(kept.program)
                  << "\n";
    }
    // When nothing matched, the text stays untouched and no new generation reaches the audio
    // thread.
    if (!removed || setArrangement(remaining) != 0)
        return;
    ++arrangementEdits;
}

juce::String Processor::copyCueText(const Arrangement& arrangement)
{
    juce::String text;
    for (size_t i = 0; i < arrangement.count && i < arrangement.cues.size(); ++i)
    {
        const auto& cue = arrangement.cues[i];
        // Slots are written as a bank letter and a two-digit number: slot 37 gives bank 2 and 37 %
        // 16 + 1 = 6, so "C06". The clamp keeps the result within A01 to H16.
        const int slot = juce::jlimit(0, 127, cue.program);
        text << juce::String(cue.position, 10, false) << " " << juce::String::charToString('A' + slot / 16)
             << juce::String(slot % 16 + 1).paddedLeft('0', 2) << "\n";
    }
    return text;
}

Arrangement Processor::parsedArrangement() const
{
    const juce::SpinLock::ScopedLockType lock(arrangementLock);
    return pendingArrangement;
}

juce::String Processor::arrangementText() const
{
    const juce::SpinLock::ScopedLockType lock(arrangementLock);
    return currentArrangementText;
}

// Finds the program in force where playback will begin, or -1 when no cue lies at or before that
// point. A lane in a clock group takes its delayed start from the group's owner, but its cues from
// itself.
int Processor::openingProgram() const
{
    const auto* owner = clockGroupSize() > 0 ? bspOwner() : this;
    const juce::SpinLock::ScopedLockType lock(arrangementLock);
    const bool delayed = owner->delayedStartOn.load();
    const int bar = owner->startCueBar.load();
    if (delayed && bar == 0)
        return -1;
    double opening = 0.0;
    if (delayed)
    {
        // Bars count from 1: bar 5 with a bar length of 4.0 opens at 16.0. A host already at 20.0
        // moves the opening to 20.0.
        opening = lastBarLength.load() * (bar - 1);
        if (const double host = lastHostPpq.load(); std::isfinite(host) && host > opening)
            opening = host;
    }
    // The last match in list order wins: cues at 0, 16 and 32 with an opening of 20 give the cue
    // at 16.
    int program = -1;
    for (size_t i = 0; i < pendingArrangement.count; ++i)
        if (pendingArrangement.cues[i].position <= opening)
            program = pendingArrangement.cues[i].program;
    return program;
}

bool Processor::canChangeInstrument() const
{
    if (arrangementCueCount != 0)
        return false;
    return !patternStore->holdsPatternData();
}

Configuration Processor::configuration() const
{
    Configuration preset;
    {
        const juce::ScopedLock lock(instrumentLock);
        preset.name = configurationName;
        preset.notes = configurationNotes;
    }
    preset.profileIndex = profileIndex();
    const bool grouped = clockGroupSize() > 0;
    // Membership of a clock group forces direct routing, whatever the lane's own switch says.
    preset.direct = grouped || (profileAt(preset.profileIndex).hardware() && directRouting());
    const auto* owner = bspOwner();
    preset.output = owner->midiOutputId();
    const auto settings = nativeSettings();
    preset.nativeInput = settings["input"].toString();
    preset.nativeOutput = settings["output"].toString();
    preset.device = static_cast<int>(settings["device"]);
    preset.channel = channelParameter();
    preset.lead = leadParameter();
    preset.delayedStart = (grouped ? owner : this)->delayedStartOn.load();
    return preset;
}

// The checks stand before the first setter, so that a refused preset leaves the lane as it was.
void Processor::applyConfiguration(const Configuration& given)
{
    if (master().hostPlayPosition.load() >= 0.0 || hostPlayPosition.load() >= 0.0 || rytmTransferBusy())
        refuse("Stop Live and finish the transfer before switching configurations.");
    // The round trip through JSON puts a preset built in memory through the same parser as one
    // read from text.
    const auto preset = Configuration::parse(given.toJSON());
    if (profileAt(preset.profileIndex).custom != nullptr && preset.profileIndex != profileIndex())
        refuse("Load the matching instrument JSON before applying this preset.");

    selectInstrument(preset.profileIndex);
    setRouting(preset.direct, preset.output);
    saveNativeSettings(preset.nativeInput, preset.nativeOutput, preset.device);
    setParameterValue("channel", static_cast<float>(preset.channel));
    setParameterValue("lead", static_cast<float>(preset.lead));
    {
        const juce::ScopedLock lock(instrumentLock);
        configurationName = preset.name;
        configurationNotes = preset.notes;
    }
    // The preset holds only the delayed-start switch; the start bar in force is passed back
    // unchanged.
    const auto* owner = clockGroupSize() > 0 ? bspOwner() : this;
    setDelayedStart(preset.delayedStart, owner->startCueBar.load());
}

juce::Colour Processor::displayLaneColour() const
{
    // A chosen palette row wins over the instrument's colour; a row outside the palette falls
    // through to it.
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
