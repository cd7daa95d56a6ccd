#pragma once

#include "engine/Master.h"
#include "platform/HostInformation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace kestrova::tamberlin
{

// The support report "QuillmarchSupportReport": one JSON text with the plug-in and host versions,
// the machine, every lane in use with its instrument, route, port state and cue status, and the
// activity log of the last hour. Nothing is sent anywhere: the user copies the text. Text of the
// machine's (names, log entries) has the user's home folder written as "~", so that no account
// name or private folder leaves the plug-in with it. Message thread.

// What the report takes from the plug-in wrapper and the master window rather than the engine.
struct SupportReportSource
{
    juce::String pluginFormat;               // the framework's name of the wrapper ("VST3")
    juce::String hostName;                   // the framework's description of the host
    std::optional<juce::String> hostVersion; // the host bundle's short version, where it has one
    bool bridgeOnline = false;               // the last Live "tracks" reply was good
    juce::Time capturedAt = juce::Time::getCurrentTime();

    // The wrapper and host of a loaded plug-in, now.
    static SupportReportSource of(const juce::AudioProcessor& plugin, bool bridgeOnline);
};

// The "system" object: operating system, architecture, processor, cores, memory and the MIDI
// devices listed now.
juce::var supportSystemInfo();

// The "host" object; the sample rate and block size only when above 0, the version only when
// there is one.
juce::var supportHostInfo(const juce::String& hostName, double sampleRate, int blockSize, bool bridgeOnline,
                          std::optional<juce::String> version = hostBundleShortVersion());

// The object of lane `laneIndex` (0..7) of the master, which must be in use.
juce::var supportLaneInfo(const Master& master, int laneIndex);

// The whole report object. Runs the master's monitor tick first, so that the changes since its
// last tick are in the activity log the report reads.
juce::var supportReport(Master& master, const SupportReportSource& source);

// The report as the dialog shows it: indented over several lines.
juce::String supportReportText(Master& master, const SupportReportSource& source);

// A copy of the value in which every text (keys and strings, at any depth) has the user's home
// folder written as "~".
juce::var withoutHomeFolder(const juce::var& value);

} // namespace kestrova::tamberlin
