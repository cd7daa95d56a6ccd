#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrova::tamberlin
{

// One task of the lane editor's help: its list entry, its article and the button that takes the
// user to where the task is done.
struct HelpTopic
{
    juce::String id;    // short lowercase key, unique within one list
    juce::String title; // list entry and article title
    juce::String body;  // article text: paragraphs, steps, checklists, headings, result boxes
    juce::String actionLabel;
    int action = 0; // a help action code, handed to the lane editor by the action button
};

// Where the lane editor goes for each help action code. Codes 5 and 6 belong to no topic.
namespace helpAction
{
inline constexpr int arranger = 0;
inline constexpr int playback = 1;
inline constexpr int connections = 2;
inline constexpr int configurations = 3;
inline constexpr int restSetup = 4;
inline constexpr int liveClipTools = 7;
inline constexpr int patternEditor = 8;
inline constexpr int transferTools = 9;
} // namespace helpAction

// The button caption that goes with an action code ("Go to Arranger" for 0), empty for a code no
// topic uses.
juce::String helpActionLabel(int code);

// The ordered topics of the topic set of a lane's instrument profile (any index: one without a
// profile gives the set of the unresolved profile), decision parts already in front, without the
// "live-transport" topic. Key names and folders are this platform's.
std::vector<HelpTopic> helpTopics(int profileIndex);

// The "when to choose this" text of a topic id, in the Roland wording where an id has two;
// empty for an id that has none.
juce::String helpDecision(const juce::String& id, bool roland);

// The topic that the help view appends to every list: Play and Stop Ableton from the top bar.
HelpTopic liveTransportTopic();

} // namespace kestrova::tamberlin
