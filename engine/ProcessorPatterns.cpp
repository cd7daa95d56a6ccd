// The lane's pattern store operations, kept by its PatternStore: native records read from the
// Rytm, grid drafts, the timing library, the undo history, the pattern names and the
// pattern-library discovery.

#include "engine/PluginProcessor.h"
#include "engine/ProcessorSupport.h"

namespace kestrova::tamberlin
{
using namespace processor_support;

void Processor::rememberPatternEdit()
{
    patternStore->rememberPatternEdit();
}

void Processor::setPatternDraft(int slot, const juce::String& text)
{
    patternStore->setPatternDraft(slot, text);
}

NativePattern Processor::workingNative(int slot)
{
    return patternStore->workingNative(slot);
}

std::optional<double> Processor::patternCycle(int slot)
{
    // A BeatStep Pro row's cycles come from its timing cache; only the Rytm's are known here, and
    // every other instrument's are unknown.
    if (isBsp())
        return bspPatternCycle(slot);
    if (!isRytm(profileIndex()))
        return std::nullopt;
    return patternStore->patternCycle(slot);
}

void Processor::startDiscovery(const std::vector<int>& slots, int device)
{
    patternStore->startDiscovery(slots, device);
}

void Processor::cancelDiscovery()
{
    patternStore->cancelDiscovery();
}

int Processor::takeDiscoverySlot()
{
    return patternStore->takeDiscoverySlot();
}

void Processor::stepDiscovery()
{
    patternStore->stepDiscovery();
}

juce::String Processor::patternNames() const
{
    return patternStore->patternNames();
}

void Processor::setPatternNames(const juce::String& json)
{
    patternStore->setPatternNames(json);
}

std::map<int, juce::String> Processor::patternDrafts() const
{
    return patternStore->patternDrafts();
}

std::map<int, Processor::NativeRecord> Processor::nativePatterns() const
{
    return patternStore->nativePatterns();
}

std::map<int, Processor::LibraryInfo> Processor::patternLibrary() const
{
    return patternStore->patternLibrary();
}

std::vector<Processor::PatternSnapshot> Processor::patternUndo() const
{
    return patternStore->patternUndo();
}

bool Processor::validPatternDraft(const juce::String& text)
{
    return PatternStore::validPatternDraft(text);
}

Processor::LibraryInfo Processor::libraryRecordOf(const NativePattern& pattern)
{
    return PatternStore::libraryRecordOf(pattern);
}

} // namespace kestrova::tamberlin
