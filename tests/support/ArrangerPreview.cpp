/*
 * Builds an arranger view in one of four fixed states for screenshots. The constructor does all
 * the work: the empty scene stops after the common setup, and the others share one song, to which
 * selection and then an unfinished drag are added.
 */
#include "tests/support/ArrangerPreview.h"

#include "tests/support/MouseEvents.h"
#include "ui/look/Palette.h"

namespace kestrova::tamberlin::test
{

ArrangerPreview::ArrangerPreview(Scene scene)
{
    setLookAndFeel(&look);
    setOpaque(true);
    addAndMakeVisible(arranger);
    // Calls resized(), which gives the arranger its bounds; the drag below measures its timeline.
    setSize(defaultWidth, defaultHeight);
    arranger.setRestPattern(127, true);
    arranger.setStartCueEditable(true);
    if (scene == Scene::empty)
    {
        arranger.statusLabel.setText("0 cues saved", juce::dontSendNotification);
        return;
    }

    Arrangement song;
    for (const auto& [position, slot] :
         {std::pair<double, int>{0.0, 0}, {8.0, 1}, {16.0, 16}, {32.0, 127}, {40.0, 17}, {48.0, 36}})
        song.cues[song.count++] = {position, slot};
    arranger.setArrangement(song);
    arranger.setNames(R"({"A01": "Intro", "B01": "Chorus", "B02": "Chorus fill", "H16": "REST"})");
    arranger.setStartBar(1);
    arranger.setStopBar(15);
    arranger.setStartCueEditable(true);
    arranger.setPlayhead(21.5);
    arranger.statusLabel.setText("6 cues saved", juce::dontSendNotification);

    if (scene == Scene::cues)
        return;
    arranger.select(2);
    if (scene == Scene::dragging)
    {
        // Grab the cue at bar 5 and carry it two bars on.
        const auto band = arranger.timeline();
        const auto barWidth = static_cast<float>(band.getWidth()) / 16.0f;
        // With four beats to a bar, cue 2 at position 16.0 starts 4 bars in, so 4.5 bar widths is
        // mid-bar; the drag ends at 6.5.
        const juce::Point<float> down(4.5f * barWidth, static_cast<float>(band.getCentreY()));
        arranger.mouseDownOnCue(mouseAt(arranger, down, down), 2);
        arranger.mouseDrag(mouseAt(arranger, down.translated(2.0f * barWidth, 0.0f), down));
    }
}

ArrangerPreview::~ArrangerPreview()
{
    // The look member is destroyed before the Component base, which must not keep pointing to it.
    setLookAndFeel(nullptr);
}

void ArrangerPreview::resized()
{
    arranger.setBounds(getLocalBounds());
}

void ArrangerPreview::paint(juce::Graphics& g)
{
    g.fillAll(ui::backgroundColour);
}

} // namespace kestrova::tamberlin::test
