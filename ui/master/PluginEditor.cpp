#include "engine/PluginProcessor.h"
#include "ui/master/MasterEditor.h"

namespace kestrova::tamberlin
{

// The plug-in's window is defined with the windows, so that the engine includes none of them.
juce::AudioProcessorEditor* Processor::createEditor()
{
    return new MasterEditor(*this);
}

bool Processor::hasEditor() const
{
    return true;
}

} // namespace kestrova::tamberlin
