#pragma once

#include "transfer/copy/TransferPattern.h"
#include "ui/look/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kestrova::tamberlin
{

// The mapping rows of the copy window: one label and one box per source track. A box offers
// "Skip" (id 1) and then every destination track j (id j + 2), so its selected id minus 2 is the
// track's mapping entry. Message thread.
class CopyMappingRows : public juce::Component
{
public:
    static constexpr int rowHeight = 30;

    std::function<void()> onChange; // the user chose another entry in a row's box

    // One row per source track, labelled after it, each box filled from `destination` and set to
    // its entry of `selected` (-1 or a missing entry: "Skip"), without notification. Rows that
    // exist already are kept; a new row's box is titled "Map " and its track's label.
    void show(const std::vector<TransferTrack>& source, const std::vector<TransferTrack>& destination,
              const std::vector<int>& selected);

    // Sets each row's box to its entry (entry + 2), without notification.
    void select(const std::vector<int>& entries);

    // One entry per row: the box's selected id minus 2 (-1 for "Skip").
    std::vector<int> mapping() const;

    size_t size() const noexcept { return boxes.size(); }
    juce::Label& label(size_t row) { return *labels.at(row); }
    juce::ComboBox& box(size_t row) { return *boxes.at(row); }

    // Lays the rows out for a width: 30 pixels per row.
    void layOut(int width);
    void resized() override;

private:
    std::vector<std::unique_ptr<juce::Label>> labels;
    std::vector<std::unique_ptr<juce::ComboBox>> boxes;
};

// The content of the copy window: what is copied where, the destination slot when there is a
// choice, one mapping row per source track, the optional Live Drum Rack that supplies the sounds,
// the live preview with the conversion report and the mapping warnings, and the copy and cancel
// buttons. It knows no device and no Live Set: the owner gives it the pattern, the destination
// tracks and the functions that preview and copy; a copy that runs elsewhere reports back
// through the completion it is handed. A second form only explains why a copy cannot start.
// Message thread.
class PatternCopyView : public juce::Component, private juce::Timer
{
public:
    static constexpr int defaultWidth = 700;
    static constexpr int defaultHeight = 680;
    static constexpr int heightWithKits = 710;
    static constexpr int messageHeight = 340;
    static constexpr int statusPollHz = 10;

    // (slot, mapping, apply): the preview text, or with apply true the copy itself (its text is
    // not shown). Refusals are thrown as std::exception with a user sentence.
    using PreviewOrCopy = std::function<juce::String(int slot, const std::vector<int>& mapping, bool apply)>;
    // Must call done later, on the message thread: an empty text for success, else a user sentence.
    using AsyncCopy = std::function<void(juce::String kitId, juce::String kitSnapshot, int slot,
                                         std::vector<int> mapping, std::function<void(juce::String)> done)>;

    // The copy view. `slotCount` is 0 (no slot choice), 16 ("Pattern 1".."Pattern 16") or 128
    // ("A01".."H16"); `initialSlot` is selected among them.
    PatternCopyView(TransferPattern pattern, std::vector<TransferTrack> destination, juce::String title,
                    juce::String subtitle, int slotCount, int initialSlot, PreviewOrCopy previewOrCopy);

    // The message-only view: the message and a Close button.
    explicit PatternCopyView(const juce::String& message);

    ~PatternCopyView() override;

    // Told the chosen sound destination after the mapping was rebuilt: -1 for the external
    // hardware entry, k for kit choice k.
    std::function<void(int)> onKitChanged;
    // Set when the copy runs elsewhere (on a device, or after a check in Live).
    AsyncCopy asyncCopy;

    // The entry of every row: the destination track index, -1 to skip the track.
    std::vector<int> mapping() const;

    // Recomputes the preview for the chosen slot and mapping; a refusal is shown instead and
    // disables copying until a preview succeeds again.
    void refresh();

    // The copy runs on a device: the copy button reads "Copy to BSP", and while it runs the
    // preview shows status() ten times a second; cancelling calls cancel().
    void useHardwareFlow(std::function<juce::String()> status, std::function<void()> cancel);

    // Offers Live Drum Racks as the sound destination. `selected` is 0 for the external hardware
    // entry or k for the k-th choice counted from 1. A chosen rack's tracks replace the source
    // tracks (kitAppliesToSource) or the destination tracks; the rows follow.
    void setKitChoices(std::vector<TransferKitChoice> choices, int selected, const juce::String& info,
                       bool kitAppliesToSource);

    // Applies a mapping saved for this window: an array of one integer per row, each from -1 to
    // the number of destination tracks minus 1. Anything else changes nothing.
    void restoreMapping(const juce::var& saved);

    // The cancel button and the window's close button: while a copy runs, asks the owner to
    // cancel and waits for its completion; otherwise closes the window.
    void cancel();

    // A copy handed to asyncCopy has not completed yet.
    bool busy() const noexcept { return copyRunning; }
    // The user cancelled while a copy ran; owners read it before their next step.
    bool cancelled() const noexcept { return cancelAsked; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

    juce::Label titleLabel;
    juce::Label subtitleLabel;
    juce::Label destinationLabel;
    juce::ComboBox slotBox;
    juce::Label kitLabel;
    juce::ComboBox kitBox;
    juce::Viewport viewport;
    CopyMappingRows rows;
    ui::TextField preview;
    juce::TextButton copyButton;
    juce::TextButton cancelButton;

private:
    void timerCallback() override;
    void copy();
    void finishAsync(const juce::String& failure);
    void changeKit();
    void setCopyControlsEnabled(bool enabled);
    void showPreview(const juce::String& text);
    void close();
    bool shownInItsWindow() const;
    juce::Font font(float height) const;

    const bool messageOnly;
    TransferPattern pattern;
    std::vector<TransferTrack> destination;
    PreviewOrCopy previewOrCopy;

    std::vector<TransferKitChoice> kitChoices;
    std::vector<TransferTrack> givenDestination;
    std::vector<TransferTrack> givenSource;
    bool kitAppliesToSource = false;
    juce::String kitInfo;

    bool hardwareFlow = false;
    bool copyRunning = false;
    bool cancelAsked = false;
    std::function<juce::String()> transferStatus;
    std::function<void()> cancelTransfer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatternCopyView)
};

} // namespace kestrova::tamberlin
