/*
 * Shows the contents of the copy window: a mapping row for each source track, the slot and sound
 * choices, a text preview and the buttons. Changing a slot, row or kit leads to refresh, which
 * asks previewOrCopy for a text without applying anything, and a thrown refusal becomes the
 * preview text and disables Copy. Copying either calls the same function with apply set and
 * closes, or hands over to asyncCopy, polls the status on a timer and ends in finishAsync. Mapping
 * entries are destination indexes with -1 for skip, held in the boxes as id minus 2. A second
 * constructor builds a view that only shows a message.
 */
#include "ui/copy/PatternCopyView.h"

#include "engine/timing/TimingTypes.h"
#include "transfer/copy/TransferMapping.h"
#include "ui/look/BrandLookAndFeel.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <stdexcept>

namespace kestrova::tamberlin
{
namespace
{
const juce::Colour viewBackground{0xff111315};
const juce::String cancellingText = "Cancelling transfer; waiting for the device operation to finish...";
const juce::String externalKitText = "External hardware / BSP MIDI map";

constexpr float titleFontHeight = 22.0f;
constexpr float textFontHeight = 16.0f;
constexpr float previewFontHeight = 15.0f;

constexpr int copyViewMargin = 16;
constexpr int titleHeight = 30;
constexpr int subtitleHeight = 40;
constexpr int lineHeight = 30;
constexpr int captionWidth = 160;
constexpr int slotBoxWidth = 220;
constexpr int kitGap = 6;
constexpr int copyViewGap = 8;
constexpr int buttonHeight = 32;
constexpr int copyButtonWidth = 190;
constexpr int cancelButtonWidth = 100;
constexpr int previewHeight = 150;
// A row's label holds the longest General MIDI role with its track and note, as
// "Drum 13 / GM High-mid tom (note 48)".
constexpr int rowLabelWidth = 240;
constexpr int rowControlHeight = 26;
constexpr int rowBoxX = 250;
// At this width the stretching box would be 357 - 256 = 101 pixels wide; below it the box keeps a
// fixed 100, so under 350 its right end passes the edge of the rows.
constexpr int narrowRows = 357;
constexpr int narrowBoxWidth = 100;

juce::String copyViewMessageOf(const std::exception& error)
{
    return juce::String::fromUTF8(error.what());
}

// A strip taken off the top or bottom of an area, never more than is left.
juce::Rectangle<int> takeTop(juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop(std::clamp(height, 0, area.getHeight()));
}

juce::Rectangle<int> takeBottom(juce::Rectangle<int>& area, int height)
{
    return area.removeFromBottom(std::clamp(height, 0, area.getHeight()));
}

juce::Rectangle<int> takeLeft(juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft(std::clamp(width, 0, area.getWidth()));
}

juce::Rectangle<int> takeRight(juce::Rectangle<int>& area, int width)
{
    return area.removeFromRight(std::clamp(width, 0, area.getWidth()));
}

void fillMappingBox(juce::ComboBox& box, const std::vector<TransferTrack>& destination)
{
    box.clear(juce::dontSendNotification);
    // A combo box uses id 0 for "nothing selected", so Skip takes 1 and destination j takes j + 2.
    // Subtracting 2 gives the mapping entry: Skip becomes -1 and the first track 0.
    box.addItem("Skip", 1);
    for (size_t j = 0; j < destination.size(); ++j)
        box.addItem(transferTrackLabel(destination[j]), static_cast<int>(j) + 2);
}

void styleCaption(juce::Label& label)
{
    label.setColour(juce::Label::textColourId, ui::mutedColour);
    label.setJustificationType(juce::Justification::centredLeft);
}
} // namespace

void CopyMappingRows::show(const std::vector<TransferTrack>& source, const std::vector<TransferTrack>& destination,
                           const std::vector<int>& selected)
{
    // Existing rows are reused: surplus ones come off the end and missing ones are added there,
    // then all are refilled. Labels and boxes must grow and shrink together, since one index
    // serves both.
    while (boxes.size() > source.size())
    {
        removeChildComponent(boxes.back().get());
        removeChildComponent(labels.back().get());
        boxes.pop_back();
        labels.pop_back();
    }
    while (boxes.size() < source.size())
    {
        // The current count is the index of the next missing row: with two rows and five tracks
        // this adds rows 2, 3 and 4.
        const auto& track = source[boxes.size()];
        auto label = std::make_unique<juce::Label>();
        label->setColour(juce::Label::textColourId, ui::textColour);
        label->setMinimumHorizontalScale(0.8f);
        auto box = std::make_unique<juce::ComboBox>();
        box->setTitle("Map " + track.label);
        // Reads the rows' onChange when a choice is made, so the owner may set it before or after
        // the rows exist.
        box->onChange = [this]
        {
            if (onChange)
                onChange();
        };
        addAndMakeVisible(*label);
        addAndMakeVisible(*box);
        labels.push_back(std::move(label));
        boxes.push_back(std::move(box));
    }
    for (size_t i = 0; i < source.size(); ++i)
    {
        labels[i]->setText(transferTrackLabel(source[i]), juce::dontSendNotification);
        fillMappingBox(*boxes[i], destination);
    }
    // Must follow the refill, which clears each box's selection.
    select(selected);
    layOut(getWidth());
}

void CopyMappingRows::select(const std::vector<int>& entries)
{
    // Missing entries and anything below -1 become Skip, so an empty list skips every track, while
    // entry 3 selects id 5. No notification is sent; callers refresh the preview themselves.
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setSelectedId((i < entries.size() ? std::max(entries[i], -1) : -1) + 2, juce::dontSendNotification);
}

std::vector<int> CopyMappingRows::mapping() const
{
    std::vector<int> entries;
    entries.reserve(boxes.size());
    for (const auto& box : boxes)
        entries.push_back(box->getSelectedId() - 2);
    return entries;
}

void CopyMappingRows::layOut(int width)
{
    // setSize calls resized only when the size changes. Adding or removing rows changes the
    // height, so new rows do get their bounds.
    setSize(std::max(width, 0), rowHeight * static_cast<int>(boxes.size()));
}

void CopyMappingRows::resized()
{
    const auto width = getWidth();
    // At a width of 400 the box is 400 - 256 = 144 wide and ends at 394, leaving 6 pixels on the
    // right.
    const auto boxWidth = width < narrowRows ? narrowBoxWidth : width - (rowBoxX + 6);
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const auto y = rowHeight * static_cast<int>(i);
        labels[i]->setBounds(0, y, std::min(rowLabelWidth, width), rowControlHeight);
        boxes[i]->setBounds(rowBoxX, y, std::max(0, boxWidth), rowControlHeight);
    }
}

PatternCopyView::PatternCopyView(TransferPattern source, std::vector<TransferTrack> destinationTracks,
                                 juce::String title, juce::String subtitle, int slotCount, int initialSlot,
                                 PreviewOrCopy previewFunction)
    : messageOnly(false), pattern(std::move(source)), destination(std::move(destinationTracks)),
      previewOrCopy(std::move(previewFunction))
{
    setName("Copy pattern preview");
    setOpaque(true);
    // This already calls resized, while there are no rows and no children; the call at the end of
    // the constructor lays out the finished view.
    setSize(defaultWidth, defaultHeight);

    titleLabel.setText(pattern.name + juce::String(juce::CharPointer_UTF8(" \xe2\x86\x92 ")) + title,
                       juce::dontSendNotification);
    subtitleLabel.setText(subtitle + ". Copies notes; sounds stay with the destination instrument.",
                          juce::dontSendNotification);
    destinationLabel.setText(slotCount > 0 ? "Destination pattern" : "Destination", juce::dontSendNotification);
    styleCaption(subtitleLabel);
    styleCaption(destinationLabel);
    styleCaption(kitLabel);

    // Only a count of exactly 128 uses slotLabel; other counts are numbered from 1. Box ids are
    // the slot plus 1, because id 0 means no selection.
    if (slotCount == 128)
        for (int slot = 0; slot < 128; ++slot)
            slotBox.addItem(slotLabel(slot), slot + 1);
    else
        for (int slot = 0; slot < slotCount; ++slot)
            slotBox.addItem("Pattern " + juce::String(slot + 1), slot + 1);
    slotBox.setTitle("Copy destination pattern");
    slotBox.setSelectedId(initialSlot + 1, juce::dontSendNotification);
    slotBox.onChange = [this] { refresh(); };
    addChildComponent(slotBox);
    // With no slots, as for a Live clip, the box is empty and hidden, its selected id is 0 and
    // previewOrCopy receives slot -1.
    slotBox.setVisible(slotCount > 0);

    std::vector<int> defaults;
    try
    {
        defaults = defaultTransferMapping(pattern, destination);
    }
    catch (const std::exception&)
    {
        // Every track stays skipped; the preview shows why the pattern cannot be copied.
    }
    rows.onChange = [this] { refresh(); };
    // The false keeps ownership here: rows is a member, so the viewport must not delete it.
    viewport.setViewedComponent(&rows, false);
    viewport.setScrollBarsShown(true, false);

    preview.setMultiLine(true, true);
    preview.setReadOnly(true);
    preview.setScrollbarsShown(true);
    preview.setCaretVisible(false);
    preview.setTitle("Copy preview and conversion warnings");

    copyButton.setButtonText("Copy pattern and cue");
    copyButton.setTitle("Copy pattern and cue");
    copyButton.setColour(juce::TextButton::buttonColourId, ui::accentColour);
    copyButton.setColour(juce::TextButton::textColourOffId, ui::backgroundColour);
    copyButton.onClick = [this] { copy(); };
    cancelButton.setButtonText("Cancel");
    cancelButton.setTitle("Cancel");
    cancelButton.onClick = [this] { cancel(); };

    kitLabel.setText("Sound destination", juce::dontSendNotification);
    kitBox.setTitle("Copy sound destination");
    kitBox.onChange = [this] { changeKit(); };
    addChildComponent(kitLabel);
    addChildComponent(kitBox);

    for (auto* child : std::initializer_list<juce::Component*>{&titleLabel, &subtitleLabel, &destinationLabel,
                                                               &viewport, &preview, &copyButton, &cancelButton})
        addAndMakeVisible(child);
    // The rows' boxes go in once the rows are in place: a box sets its colours again whenever its
    // parents change.
    rows.show(pattern.tracks, destination, defaults);

    lookAndFeelChanged();
    // Calls previewOrCopy from inside the constructor, so the function passed in must be ready to
    // run by then.
    refresh();
    resized();
}

// The slot box, rows and Copy button are never added in this form, and refresh and copy return
// early on messageOnly.
PatternCopyView::PatternCopyView(const juce::String& message) : messageOnly(true)
{
    setName("Copy pattern preview");
    setOpaque(true);
    setSize(defaultWidth, messageHeight);

    titleLabel.setText("Copy pattern needs attention", juce::dontSendNotification);
    preview.setMultiLine(true, true);
    preview.setReadOnly(true);
    preview.setScrollbarsShown(true);
    preview.setCaretVisible(false);
    preview.setTitle("Copy preview and conversion warnings");
    cancelButton.setButtonText("Close");
    cancelButton.setTitle("Close copy instructions");
    cancelButton.onClick = [this] { close(); };
    for (auto* child : std::initializer_list<juce::Component*>{&titleLabel, &preview, &cancelButton})
        addAndMakeVisible(child);

    lookAndFeelChanged();
    showPreview(message);
    resized();
}

PatternCopyView::~PatternCopyView()
{
    // The view can be deleted while a copy is running. The done function it handed out then finds
    // its SafePointer null and does nothing.
    stopTimer();
}

std::vector<int> PatternCopyView::mapping() const
{
    return rows.mapping();
}

void PatternCopyView::refresh()
{
    if (messageOnly)
        return;
    try
    {
        const auto slot = slotBox.getSelectedId() - 1;
        const auto entries = rows.mapping();
        // A refusal arrives as an exception from here, and its message takes the place of the
        // preview.
        auto text = previewOrCopy ? previewOrCopy(slot, entries, false) : juce::String();
        text << "\n" << kitInfo << transferMappingWarnings(pattern, destination, entries);
        showPreview(text);
        // A refresh during a running copy must not give the button back; finishAsync does that.
        copyButton.setEnabled(!copyRunning);
    }
    catch (const std::exception& error)
    {
        showPreview(copyViewMessageOf(error));
        copyButton.setEnabled(false);
    }
}

void PatternCopyView::useHardwareFlow(std::function<juce::String()> status, std::function<void()> cancelFunction)
{
    // Sends copies through asyncCopy even when no kit is chosen, provided asyncCopy is set;
    // without it, copy still takes the direct path.
    hardwareFlow = true;
    transferStatus = std::move(status);
    cancelTransfer = std::move(cancelFunction);
    copyButton.setButtonText("Copy to BSP");
    copyButton.setTitle("Copy to BSP");
    copyButton.setTooltip("Replace the selected saved Project 1 drum slot with automatic backup and verification. "
                          "Add its cue only after success.");
}

void PatternCopyView::setKitChoices(std::vector<TransferKitChoice> choices, int selected, const juce::String& info,
                                    bool appliesToSource)
{
    kitChoices = std::move(choices);
    // The tracks shown now are what the external choice goes back to, so call this before any kit
    // has replaced them.
    givenDestination = destination;
    givenSource = pattern.tracks;
    kitInfo = info;
    kitAppliesToSource = appliesToSource;

    // Without choices no sound row appears, but the info text still joins the preview.
    if (kitChoices.empty())
    {
        refresh();
        resized();
        return;
    }

    kitBox.clear(juce::dontSendNotification);
    kitBox.addItem(externalKitText, 1);
    for (size_t k = 0; k < kitChoices.size(); ++k)
        kitBox.addItem(kitChoices[k].label, static_cast<int>(k) + 2);
    // selected counts the external entry as 0, so 1 is the first kit, which has id 2.
    kitBox.setSelectedId(selected + 1, juce::dontSendNotification);
    kitLabel.setVisible(true);
    // Made visible before the layout, because resized reserves the sound row only when this box is
    // visible.
    kitBox.setVisible(true);
    setSize(defaultWidth, heightWithKits);

    // The selection above was set silently, so the chosen kit is applied by hand.
    changeKit();
    resized();
}

void PatternCopyView::changeKit()
{
    const auto chosen = kitBox.getSelectedId() - 2;
    // Either side can take the kit's tracks: the source when the kit describes the pattern,
    // otherwise the destination. Only the view's own pattern is altered.
    auto& affected = kitAppliesToSource ? pattern.tracks : destination;
    if (chosen >= 0 && static_cast<size_t>(chosen) < kitChoices.size())
        affected = kitChoices[static_cast<size_t>(chosen)].tracks;
    else
        affected = kitAppliesToSource ? givenSource : givenDestination;

    std::vector<int> defaults;
    try
    {
        defaults = defaultTransferMapping(pattern, destination);
    }
    catch (const std::exception&)
    {
        // Every track stays skipped; the preview shows the refusal.
    }
    // The rows are rebuilt with fresh defaults, so mapping choices made by hand are lost on a kit
    // change.
    rows.show(pattern.tracks, destination, defaults);
    resized();
    refresh();
    // Called last, with -1 for the external choice, so a handler that calls restoreMapping finds
    // the new rows and destination to check against.
    if (onKitChanged)
        onKitChanged(chosen);
}

void PatternCopyView::restoreMapping(const juce::var& saved)
{
    // Restores all or nothing. With two rows and 12 destinations, [0, 12] changes nothing, because
    // 12 is past the last index 11; neither does a value that is not an array or has the wrong
    // length.
    const auto* entries = saved.getArray();
    if (entries == nullptr || static_cast<size_t>(entries->size()) != rows.size())
        return;

    std::vector<int> restored;
    for (const auto& entry : *entries)
    {
        if (!entry.isInt() && !entry.isInt64())
            return;
        // The range is checked in 64 bits, before narrowing, so a large saved number cannot wrap
        // into a valid index.
        const auto value = static_cast<juce::int64>(entry);
        if (value < -1 || value >= static_cast<juce::int64>(destination.size()))
            return;
        restored.push_back(static_cast<int>(value));
    }
    rows.select(restored);
    refresh();
}

void PatternCopyView::copy()
{
    if (messageOnly || copyRunning)
        return;

    // A hidden box means no kits were offered and gives -1, the same as the external choice.
    const auto kitIndex = kitBox.isVisible() ? kitBox.getSelectedId() - 2 : -1;
    const auto slot = slotBox.getSelectedId() - 1;
    const auto entries = rows.mapping();

    // The external choice outside the hardware flow takes the direct path below, even when
    // asyncCopy is set.
    if (asyncCopy && (hardwareFlow || kitIndex >= 0))
    {
        TransferKitChoice kit;
        if (kitIndex >= 0 && static_cast<size_t>(kitIndex) < kitChoices.size())
            kit = kitChoices[static_cast<size_t>(kitIndex)];

        // A cancel belongs to the copy it was asked for, not to the next try.
        cancelAsked = false;
        // Set before asyncCopy is called, because done may be called from within it and
        // finishAsync ignores a result while no copy is marked as running.
        copyRunning = true;
        startTimerHz(statusPollHz);
        setCopyControlsEnabled(false);

        auto done = [safe = juce::Component::SafePointer<PatternCopyView>(this)](juce::String failure)
        {
            if (auto* view = safe.getComponent())
                view->finishAsync(failure);
        };
        try
        {
            asyncCopy(kit.id, kit.snapshot, slot, entries, std::move(done));
        }
        catch (const std::exception& error)
        {
            // A refusal thrown instead of reported ends the copy the same way.
            finishAsync(copyViewMessageOf(error));
        }
        return;
    }

    try
    {
        // The returned text is not needed here: returning without a throw means success and closes
        // the window. On a throw the window stays open for another try.
        if (previewOrCopy)
            previewOrCopy(slot, entries, true);
        close();
    }
    catch (const std::exception& error)
    {
        showPreview(copyViewMessageOf(error));
    }
}

void PatternCopyView::finishAsync(const juce::String& failure)
{
    // Once a copy has ended, a second call of done finds copyRunning false and is ignored. A
    // result for a window that is no longer shown is dropped as well.
    if (!copyRunning || !shownInItsWindow())
        return;

    copyRunning = false;
    stopTimer();
    // An empty text means success. A failure is shown after the timer has stopped, so no later
    // status poll overwrites it, and the controls come back for a retry.
    if (failure.isNotEmpty())
    {
        showPreview(failure);
        setCopyControlsEnabled(true);
        return;
    }
    close();
}

void PatternCopyView::cancel()
{
    if (copyRunning)
    {
        // A running copy is only asked to stop. The window stays open until done reports the end,
        // so the user sees how the device operation finished.
        cancelAsked = true;
        if (cancelTransfer)
            cancelTransfer();
        // When a transferStatus is set, the next timer tick replaces this text with the current
        // status.
        showPreview(cancellingText);
        return;
    }
    close();
}

void PatternCopyView::timerCallback()
{
    if (copyRunning && transferStatus)
        showPreview(transferStatus());
}

void PatternCopyView::setCopyControlsEnabled(bool enabled)
{
    // The Cancel button is left out on purpose of the call: it has to stay usable while a copy
    // runs.
    copyButton.setEnabled(enabled);
    kitBox.setEnabled(enabled);
    slotBox.setEnabled(enabled);
    rows.setEnabled(enabled);
}

void PatternCopyView::showPreview(const juce::String& text)
{
    // Polling often brings the same text again, and then the editor is left untouched.
    if (preview.getText() != text)
        preview.setText(text, false);
}

void PatternCopyView::close()
{
    // Hides the window without deleting the view, which is why finishAsync asks whether it is
    // still shown. Outside a DialogWindow this does nothing.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
    {
        dialog->exitModalState(0);
        dialog->setVisible(false);
    }
}

bool PatternCopyView::shownInItsWindow() const
{
    if (!isVisible())
        return false;
    const auto* dialog = findParentComponentOfClass<juce::DialogWindow>();
    // Without a dialog around it, a visible view counts as shown.
    return dialog == nullptr || dialog->isVisible();
}

juce::Font PatternCopyView::font(float height) const
{
    // The brand look supplies the font when it is in effect; under another look the shared font
    // function is used.
    if (auto* look = dynamic_cast<BrandLookAndFeel*>(&getLookAndFeel()))
        return look->text(height);
    return ui::makeFont(height);
}

void PatternCopyView::lookAndFeelChanged()
{
    titleLabel.setFont(font(titleFontHeight));
    for (auto* label : {&subtitleLabel, &destinationLabel, &kitLabel})
        label->setFont(font(textFontHeight));
    for (size_t i = 0; i < rows.size(); ++i)
        rows.label(i).setFont(font(textFontHeight));
    preview.setFont(font(previewFontHeight));
    // setFont affects only text entered afterwards, so the text already shown needs this call too.
    preview.applyFontToAllText(font(previewFontHeight));
}

void PatternCopyView::parentHierarchyChanged()
{
    lookAndFeelChanged(); // the fonts come from the window's look, which a new parent may bring
}

void PatternCopyView::paint(juce::Graphics& g)
{
    g.fillAll(viewBackground);
}

void PatternCopyView::resized()
{
    // Fixed strips come off the top, then the buttons and report off the bottom, and the mapping
    // list gets what is left. The take functions limit each strip to the remaining space, so a
    // small window yields empty strips rather than negative sizes.
    auto area = getLocalBounds().reduced(copyViewMargin);
    titleLabel.setBounds(takeTop(area, titleHeight));

    if (messageOnly)
    {
        auto buttons = takeBottom(area, buttonHeight);
        cancelButton.setBounds(takeRight(buttons, cancelButtonWidth));
        takeBottom(area, copyViewGap);
        takeTop(area, copyViewGap);
        preview.setBounds(area);
        return;
    }

    subtitleLabel.setBounds(takeTop(area, subtitleHeight));
    auto destinationRow = takeTop(area, lineHeight);
    destinationLabel.setBounds(takeLeft(destinationRow, captionWidth));
    slotBox.setBounds(takeLeft(destinationRow, slotBoxWidth));
    if (kitBox.isVisible())
    {
        takeTop(area, kitGap);
        auto kitRow = takeTop(area, lineHeight);
        kitLabel.setBounds(takeLeft(kitRow, captionWidth));
        kitBox.setBounds(kitRow);
    }
    takeTop(area, copyViewGap);

    auto buttons = takeBottom(area, buttonHeight);
    copyButton.setBounds(takeRight(buttons, copyButtonWidth));
    takeRight(buttons, copyViewGap);
    cancelButton.setBounds(takeRight(buttons, cancelButtonWidth));
    takeBottom(area, copyViewGap);
    auto report = takeBottom(area, previewHeight);
    takeBottom(area, copyViewGap);
    // A list that scrolls ends on a whole row: what a part of a row would take goes to the report.
    const auto rowsHeight = CopyMappingRows::rowHeight * static_cast<int>(rows.size());
    if (rowsHeight > area.getHeight() && area.getHeight() >= CopyMappingRows::rowHeight)
    {
        // If a row were 30 pixels high and 200 were left, part would be 20: the list shrinks to
        // 180 and the report's top moves up by 20 with its bottom fixed, which keeps the gap
        // between them.
        const auto part = area.getHeight() % CopyMappingRows::rowHeight;
        area.removeFromBottom(part);
        report.setTop(report.getY() - part);
    }
    preview.setBounds(report);
    viewport.setBounds(area);

    // Laid out twice: the full width lets the viewport decide whether it needs a vertical scroll
    // bar, then the rows are fitted to the width that remains beside it.
    rows.layOut(viewport.getWidth());
    rows.layOut(viewport.getMaximumVisibleWidth());
    // Rows added by a kit change have not had their font set yet, and changeKit calls resized
    // right after rebuilding them.
    for (size_t i = 0; i < rows.size(); ++i)
        rows.label(i).setFont(font(textFontHeight));
}

} // namespace kestrova::tamberlin
