#pragma once

// Text that the headless host prints about a hosted plug-in: its description, buses and
// parameters, and MIDI messages in readable form.

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>
#include <string>

namespace quillmarch::host
{

// A number with at most six decimals, trailing zeros dropped ("15", "0.053333", "-2.5").
std::string formatNumber(double value);

// The shortest text that reads back as the same float.
std::string formatExact(float value);

// One MIDI message, for example "program-change ch 1 program 0", "note-on ch 10 note 36
// velocity 100", "clock" or "sysex 6 bytes F0 7E 7F 06 01 F7".
std::string midiText(const juce::MidiMessage& message);

// The parameter's VST3 id as the host knows it, or its index when the format gives none.
juce::String parameterId(const juce::AudioProcessorParameter& parameter);

// True for the parameters that a plug-in wrapper adds to stand for incoming MIDI controllers
// ("MIDI CC 0|7"): they cannot be automated and carry no state of the plug-in.
bool isMidiControllerParameter(const juce::AudioProcessorParameter& parameter);

void printDescription(std::ostream& out, const juce::PluginDescription& description);
void printBuses(std::ostream& out, juce::AudioPluginInstance& instance);

// The plug-in's program list as a host's preset menu shows it.
void printPrograms(std::ostream& out, juce::AudioPluginInstance& instance);

// Prints a heading and one line per parameter; MIDI-controller parameters are counted but
// left out unless showMidiControllers is set.
void printParameters(std::ostream& out, juce::AudioPluginInstance& instance, int instanceNumber,
                     bool showMidiControllers);

} // namespace quillmarch::host
