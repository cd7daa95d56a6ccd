#pragma once

#include "engine/timing/TimingTypes.h"
#include "ui/look/ShownChoice.h"
#include "ui/look/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace kestrova::tamberlin
{

class ArrangerView;

// The row of the master window that shows and edits the selected cue of the selected lane: its
// bar, pattern and name. It only shows what it is given (update) and reports the user's entries
// through its callbacks; while a field has the keyboard focus the refresh leaves its text alone
// unless another cue is shown. Message thread.
class CuePropertiesStrip : public juce::Component
{
public:
    CuePropertiesStrip();
    ~CuePropertiesStrip() override;

    std::function<void(const juce::String& text)> onBarChanged;  // Return in the bar field
    std::function<void(const juce::String& text)> onNameChanged; // Return in the name field
    std::function<void(int slot)> onPatternChanged;              // a pattern chosen in the box

    // Shows a cue of a lane (nothing: the hint), its bar counted from 1 with at most four decimals,
    // its pattern among the instrument's slots and its slot's name.
    void update(std::optional<ArrangementCue> cue, int profileIndex, double quarterNotesPerBar,
                const juce::String& name, int lane);

    void resized() override;

    // The bar text of a position: four decimals without trailing zeros ("1", "2.25"). A bar length
    // that is not above 0 counts as 4 quarter notes.
    static juce::String barText(double position, double quarterNotesPerBar);

    juce::Label hintLabel;
    juce::Label barCaption{{}, "Bar"};
    juce::Label patternCaption{{}, "Pattern"};
    juce::Label nameCaption{{}, "Name"};
    ui::TextField barEditor;
    ui::TextField nameEditor;
    juce::ComboBox patternBox;

private:
    int shownProfile = -1;
    int shownLane = -1;
    int shownSlot = -1;
    double shownPosition = -1.0;
    // The cue's pattern last put into the box.
    ui::ShownChoice shownPattern{patternBox};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CuePropertiesStrip)
};

// Fills the strip from the selected lane: its arranger's selected cue (at its pending bar while
// a cue drag has moved it) with its slot's name, for the lane's instrument and the master's bar
// length. No arranger or no lane selected (lane below 0) shows no cue for profile 0.
void syncCueProperties(CuePropertiesStrip& strip, const ArrangerView* arranger, int lane, int profileIndex,
                       double quarterNotesPerBar);

// The play or stop button that starts or stops Live: the embedded icon, green while pressed or on,
// grey while disabled.
class LiveTransportButton : public juce::DrawableButton
{
public:
    explicit LiveTransportButton(bool play);
};

} // namespace kestrova::tamberlin
