#pragma once

#include "ui/look/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kestrova::tamberlin
{

// The numbered list of settings the user makes outside the plug-in (in Live, in Overbridge, on the
// instrument) for a lane's instrument and route. The rows are rebuilt only when the list's text
// changed, so the lane editor's 12 Hz refresh costs one string comparison otherwise. Message
// thread.
class ExternalSettingsChecklist : public juce::Component
{
public:
    struct Item
    {
        juce::String place;   // the application, device or track where the setting is made
        juce::String setting; // what to set
        juce::String how;     // where to find it; may be empty
    };

    // One item of the list; draws its place heading when it differs from the previous row's.
    class Row : public juce::Component
    {
    public:
        Row(const Item& item, const juce::Font& font, int number);

        void paint(juce::Graphics& g) override;
        juce::TextLayout layout(int width) const;

        const juce::String place;
        const juce::String setting;
        const juce::String how;
        const juce::Font font;
        const int number;
        bool showPlace = true;
    };

    ExternalSettingsChecklist();
    ~ExternalSettingsChecklist() override;

    // Shows the items; key names the situation the list was made for.
    void setItems(const juce::String& key, const std::vector<Item>& items);

    void resized() override;
    void paint(juce::Graphics& g) override;

    // The height at which the list shows every row without scrolling: the title and note above
    // it, its rows as they are laid out at the panel's width, and the count line under it.
    int wholeHeight() const noexcept;

    const std::vector<std::unique_ptr<Row>>& rows() const noexcept { return items; }
    juce::Viewport& scroller() noexcept { return viewport; }

private:
    juce::Font rowFont = ui::makeFont(16.0f);
    juce::Font titleFont = ui::makeFont(18.0f);
    juce::Viewport viewport{"Required settings scroll"};
    juce::Component content;
    std::vector<std::unique_ptr<Row>> items;
    juce::String shownText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExternalSettingsChecklist)
};

// What the list of a lane is made from, read from the lane by its editor.
struct ChecklistFacts
{
    int profileIndex = 0;
    std::vector<juce::String> setupLines; // the lane's setup notes, one item each
    bool secondaryLane = false;           // lanes 2 to 8 (with a master)
    juce::String lanePortName;            // the virtual port of lanes 2 to 8
    bool directRouting = false;           // the lane sends to its hardware port
    bool inClockGroup = false;
    bool ownsClockGroup = false;
    bool ownerMissing = false;      // the group's owner is not present
    juce::String ownerProfileName;  // the clock owner's instrument
    bool delayedStart = false;      // of the clock owner (or the lane)
    juce::String ownerOutputId;     // the clock owner's hardware output
    int channel = 1;                // the lane's "channel" parameter
    juce::String definitionProblem; // why an unresolved instrument is unavailable
};

struct ExternalChecklist
{
    juce::String key;
    std::vector<ExternalSettingsChecklist::Item> items;
};

// The list of a lane: its setup lines, then the settings its instrument and route need.
ExternalChecklist externalChecklist(const ChecklistFacts& lane);

} // namespace kestrova::tamberlin
