#include "tests/support/ArrangerPreview.h"

#include "ui/master/Drawing.h"
#include "ui/master/Palette.h"

#include <cmath>

namespace kestrova::tamberlin::test
{

ArrangerPreview::ArrangerPreview()
{
    setLookAndFeel(&look);
    setOpaque(true);
    addAndMakeVisible(arranger);

    Arrangement song;
    for (const auto& [position, slot] : {std::pair<double, int>{0.0, 0}, {16.0, 2}, {32.0, 16}, {48.0, 36}})
        song.cues[song.count++] = {position, slot};
    arranger.setArrangement(song);
    arranger.setNames("{\"A01\": \"Intro\", \"B01\": \"Chorus with a long name\"}");
    arranger.setStartBar(3);
    arranger.setStopBar(15);
    arranger.setStartCueEditable(true);
    arranger.setPlayhead(21.5);
    arranger.select(2);
    arranger.statusLabel.setText("4 cues saved", juce::dontSendNotification);
    arranger.onArrangementChanged = [this](const juce::String&) { repaint(); };
}

ArrangerPreview::~ArrangerPreview()
{
    setLookAndFeel(nullptr);
}

void ArrangerPreview::resized()
{
    arranger.setBounds(getLocalBounds().withHeight(bandTop - 8).reduced(8, 0));
}

juce::Rectangle<int> ArrangerPreview::band() const
{
    return getLocalBounds().withTrimmedTop(bandTop).reduced(8, 8);
}

int ArrangerPreview::xOf(double position) const
{
    const auto area = band();
    const auto visible = arranger.barsVisible() * arranger.quarterNotesInBar();
    const auto fraction = (position - arranger.firstVisiblePosition()) / visible;
    return area.getX() + static_cast<int>(std::round(fraction * area.getWidth()));
}

juce::Rectangle<int> ArrangerPreview::cueBox(std::size_t index) const
{
    const auto& cues = arranger.cues();
    const auto area = band();
    const auto x = xOf(cues.cues[index].position);
    const auto next = index + 1 < cues.count ? xOf(cues.cues[index + 1].position) : area.getRight();
    return {x, area.getY() + 22, std::max(next - x - 4, 8), 30};
}

void ArrangerPreview::paint(juce::Graphics& g)
{
    g.fillAll(ui::backgroundColour);
    const auto area = band();
    g.setColour(ui::panelColour);
    g.fillRoundedRectangle(area.toFloat(), 4.0f);

    // Bar lines and numbers of the visible bars.
    const auto bars = static_cast<int>(arranger.barsVisible());
    const auto firstBar = static_cast<int>(arranger.firstVisiblePosition() / arranger.quarterNotesInBar());
    g.setFont(look.text(11.0f));
    for (int i = 0; i <= bars; ++i)
    {
        const auto x = xOf((firstBar + i) * arranger.quarterNotesInBar());
        g.setColour(ui::lineColour);
        g.drawVerticalLine(x, static_cast<float>(area.getY() + 16), static_cast<float>(area.getBottom()));
        g.setColour(ui::mutedColour);
        g.drawText(juce::String(firstBar + i + 1), x + 3, area.getY() + 2, 30, 12, juce::Justification::left);
    }

    const auto& cues = arranger.cues();
    for (std::size_t i = 0; i < cues.count; ++i)
    {
        const auto slot = cues.cues[i].program;
        auto label = arranger.cueLabel(slot);
        if (arranger.patternNames()[static_cast<std::size_t>(slot)].isNotEmpty())
            label << " " << arranger.patternNames()[static_cast<std::size_t>(slot)];
        const auto box = cueBox(i);
        ui::drawEvent(g, box.getX(), box, area.getBottom() - 4, label, ui::accentColour, arranger.selection() == i);
    }

    const auto marker = [&](int bar, const char* text, juce::Colour colour)
    {
        if (bar <= 0)
            return;
        const auto x = xOf((bar - 1) * arranger.quarterNotesInBar());
        ui::drawEvent(g, x, {x, area.getBottom() - 30, 60, 22}, area.getBottom() - 4, text, colour, false);
    };
    marker(arranger.startMarkerBar(), "Start", ui::startColour);
    marker(arranger.stopMarkerBar(), "Stop", ui::stopColour);

    if (arranger.playheadPosition() >= 0.0)
    {
        g.setColour(ui::accentColour);
        const auto x = static_cast<float>(xOf(arranger.playheadPosition()));
        g.drawLine(x, static_cast<float>(area.getY()), x, static_cast<float>(area.getBottom()), 1.5f);
    }
    g.setColour(ui::goldColour);
    g.setFont(look.text(12.0f));
    g.drawText(ui::songPosition(arranger.playheadPosition(), arranger.quarterNotesInBar()),
               area.withTrimmedRight(8).withHeight(14).translated(0, 2), juce::Justification::right);
}

} // namespace kestrova::tamberlin::test
