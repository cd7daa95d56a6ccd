/*
 * Maps each cue status to the short English text that tells the user what a cue is waiting for,
 * what became of it or what to change.
 */
#include "engine/timing/TimingTypes.h"

namespace kestrova::tamberlin
{

juce::String statusText(CueStatus status)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // status added without a text.
    switch (status)
    {
    case CueStatus::noRequest:
        return "No playback request sent";
    case CueStatus::waitingForPlayback:
        return "Waiting for playback";
    case CueStatus::waitingForHostTiming:
        return "Waiting for host position, tempo and meter";
    case CueStatus::queuedForBar:
        return "Queued for a bar boundary";
    case CueStatus::sentToHost:
        return "Program Change sent to the host";
    case CueStatus::leadTooLong:
        return "Set cue lead shorter than one bar";
    case CueStatus::canceledByTransport:
        return "Cue canceled after a transport change";
    case CueStatus::loopingActive:
        return "Turn looping off to cue a program";
    case CueStatus::offlineRendering:
        return "Cues are disabled during offline rendering";
    case CueStatus::hostBufferRejected:
        return "The MIDI buffer rejected the Program Change";
    case CueStatus::queuedForPort:
        return "Program Change queued for the MIDI port";
    case CueStatus::portUnavailable:
        return "Cue missed: direct MIDI port unavailable";
    case CueStatus::portQueueFull:
        return "Cue missed: direct MIDI queue full";
    case CueStatus::followingHost:
        return "Following host transport";
    case CueStatus::leadRequired:
        return "Set a positive cue lead for the arrangement";
    case CueStatus::waitingForTempo:
        return "Waiting for host position and tempo";
    case CueStatus::waitingForLoop:
        return "Waiting for host loop boundaries";
    }
    // Reached only by a value that matches no case, such as one cast from an integer; the caller
    // then gets an empty string.
    return {};
}

} // namespace kestrova::tamberlin
