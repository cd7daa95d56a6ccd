// The overview's timeline members for a tree without the timeline's own source: it draws nothing
// and hands on no event, so the rows can be tested alone. tests/CMakeLists.txt links this file
// only while ui/master/OverviewTimeline.cpp is absent.

#include "ui/master/Overview.h"

namespace kestrova::tamberlin
{

void Overview::mouseMove(const juce::MouseEvent&) {}
void Overview::mouseDown(const juce::MouseEvent&) {}
void Overview::mouseDrag(const juce::MouseEvent&) {}
void Overview::mouseUp(const juce::MouseEvent&) {}
void Overview::mouseDoubleClick(const juce::MouseEvent&) {}
void Overview::paint(juce::Graphics&) {}
bool Overview::keyPressed(const juce::KeyPress&)
{
    return false;
}

} // namespace kestrova::tamberlin
