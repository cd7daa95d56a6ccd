#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 2)
        return 2;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]).getFullPathName());
    for (auto* description : found)
        std::cout << description->name << " | " << description->manufacturerName << " | " << description->version
                  << " | " << description->category << "\n";
    return found.isEmpty() ? 1 : 0;
}
