/*
 * Edits a drum pattern as a grid that shows one page of steps at a time. The pattern is a draft
 * string with one character per step: 0 for off, 1 for on, 2 for accented. selectSlot loads it
 * through readDraft; editStep and editAccent change one character, hand the whole string to
 * writeDraft and end in selectStep, which refreshes the grid. Button indexes count visible cells,
 * so characterOf must turn them into draft positions. The buttons share one store of drawn faces,
 * so cells that look alike are painted once and then copied.
 */
#include "ui/views/PatternEditorView.h"

#include "ui/look/Palette.h"
#include "ui/views/ArrangerView.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tamberlin
{
namespace
{
// The order matters: row r's steps start at r * stepsPerRow in the draft, so moving a name here
// would label another track's steps.
constexpr const char* tracks[PatternEditorView::rows] = {"CB", "CY", "OH", "CH", "HT", "MT",
                                                         "LT", "BT", "CP", "RS", "SD", "BD"};

juce::String emptyDraft()
{
    return juce::String::repeatedString("0", PatternEditorView::draftLength);
}

// Ctrl with a click counts as a popup click on every platform, so such a double-click does not
// edit.
bool popupClick(const juce::MouseEvent& e)
{
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}
} // namespace

// The length check keeps every index from characterOf inside the draft, and the character check
// leaves refresh with just three cases to tell apart.
bool validPatternDraft(const juce::String& draft)
{
    return draft.length() == PatternEditorView::draftLength && draft.containsOnly("012");
}

void PatternEditorView::StepButton::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!popupClick(e) && onActivate)
        onActivate();
}

const ui::ShortcutTable& PatternEditorView::StepButton::shortcuts()
{
    static const ui::ShortcutTable table{
        {activateKey, juce::KeyPress::returnKey, 0, 0, "Return"},
        {removeKey, juce::KeyPress::deleteKey, 0, 0, "Delete"},
        {removeKey, juce::KeyPress::backspaceKey, 0, 0, "Backspace"},
    };
    return table;
}

// Return is taken here before juce::Button can treat it as a click, which would only select the
// step. A matching key counts as handled even if no callback is set.
bool PatternEditorView::StepButton::keyPressed(const juce::KeyPress& key)
{
    const auto command = ui::commandFor(shortcuts(), key);
    if (!command)
        return juce::Button::keyPressed(key);
    if (const auto& callback = *command == activateKey ? onActivate : onRemove)
        callback();
    return true;
}

// Compares all but the image. Whatever affects the drawing has to be compared here, or a button
// would be shown with an outdated face.
bool PatternEditorView::StepFaces::Face::sameAs(const Face& other) const
{
    return look == other.look && width == other.width && height == other.height && scale == other.scale &&
           edges == other.edges && fill == other.fill && text == other.text && outline == other.outline &&
           highlighted == other.highlighted && down == other.down && focused == other.focused &&
           enabled == other.enabled && label == other.label;
}

// Draws the button from a stored image if an equal face was painted before, and otherwise paints
// and stores one.
void PatternEditorView::StepFaces::paint(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto scale = static_cast<int>(std::round(physical));
    // Images are used only at whole scales from 1 to 4, where their pixels match the screen's. At
    // a scale of 1.25, for example, the button is painted directly.
    if (scale < 1 || scale > 4 || std::abs(physical - static_cast<float>(scale)) > 1.0e-4f || button.getWidth() <= 0 ||
        button.getHeight() <= 0)
    {
        // The qualified call skips StepButton's override, which would lead straight back here.
        button.juce::TextButton::paintButton(g, highlighted, down);
        return;
    }
    // Everything TextButton::paintButton reads.
    const auto on = button.getToggleState();
    Face wanted{&button.getLookAndFeel(),
                button.getWidth(),
                button.getHeight(),
                scale,
                button.getConnectedEdgeFlags(),
                button.findColour(on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId).getARGB(),
                button.findColour(on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId).getARGB(),
                button.findColour(juce::ComboBox::outlineColourId).getARGB(),
                highlighted,
                down,
                button.hasKeyboardFocus(true),
                button.isEnabled(),
                button.getButtonText(),
                {}};
    const auto kept = std::find_if(faces.begin(), faces.end(), [&](const Face& face) { return face.sameAs(wanted); });
    if (kept != faces.end())
    {
        g.drawImageTransformed(kept->image, juce::AffineTransform::scale(1.0f / static_cast<float>(scale)));
        return;
    }
    // Far more faces than a grid shows means something keeps changing: start again.
    if (faces.size() >= 256)
        faces.clear();
    // The image has the size in physical pixels: a 40 by 21 button at scale 2 gets 80 by 42, and
    // is drawn back at half size. It starts out transparent, so what lies behind rounded corners
    // still shows.
    wanted.image = juce::Image(juce::Image::ARGB, wanted.width * scale, wanted.height * scale, true);
    {
        // The inner block ends this Graphics, and with it the drawing into the image, before the
        // image is used.
        juce::Graphics face(wanted.image);
        face.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        button.juce::TextButton::paintButton(face, highlighted, down);
    }
    g.drawImageTransformed(wanted.image, juce::AffineTransform::scale(1.0f / static_cast<float>(scale)));
    // Moved only after drawing, since wanted gives up its image and label here.
    faces.push_back(std::move(wanted));
}

void PatternEditorView::StepButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    if (faces != nullptr)
        faces->paint(g, *this, highlighted, down);
    else
        juce::TextButton::paintButton(g, highlighted, down);
    // The selection frame is drawn over the face and is not part of it, so selecting a step needs
    // no further stored image.
    if (!selected)
        return;
    const auto inner = juce::Rectangle<float>(1.0f, 1.0f, std::max(static_cast<float>(getWidth()) - 2.0f, 0.0f),
                                              std::max(static_cast<float>(getHeight()) - 2.0f, 0.0f));
    g.setColour(ui::accentColour);
    g.drawRoundedRectangle(inner, 3.0f, 2.0f);
}

PatternEditorView::PatternEditorView()
{
    setName("Pattern Editor");
    configureSlots(slotBox);
    for (int p = 0; p < 4; ++p)
        pageBox.addItem(juce::String(p * columns + 1) + "-" + juce::String(p * columns + columns), p + 1);
    pageBox.setTitle("Step page");
    pageBox.setSelectedId(1);
    hintLabel.setText("Local draft | click to select; double-click to insert / remove", juce::dontSendNotification);
    hintLabel.setColour(juce::Label::textColourId, ui::mutedColour);

    for (auto* child :
         std::initializer_list<juce::Component*>{&slotBox, &pageBox, &accentButton, &hintLabel, &selectionLabel})
        addAndMakeVisible(child);
    for (int r = 0; r < rows; ++r)
    {
        auto& label = trackLabels[static_cast<std::size_t>(r)];
        label.setText(tracks[r], juce::dontSendNotification);
        label.setColour(juce::Label::textColourId, ui::mutedColour);
        addAndMakeVisible(label);
    }
    for (auto& label : stepLabels)
    {
        label.setJustificationType(juce::Justification::centred);
        label.setColour(juce::Label::textColourId, ui::mutedColour);
        addAndMakeVisible(label);
    }
    for (int i = 0; i < rows * columns; ++i)
    {
        auto& button = stepButtons[static_cast<std::size_t>(i)];
        button.faces = &faces;
        button.setTooltip(
            "Click to select. Double-click or " + ui::shortcutText(StepButton::shortcuts(), StepButton::activateKey) +
            " inserts/removes a note. " + ui::shortcutText(StepButton::shortcuts(), StepButton::removeKey) +
            " removes it. Accent changes the selected note.");
        button.onClick = [this, i] { selectStep(i); };
        // Selecting comes first and leaves the accent button alone on an empty step, so editStep
        // inserts with the accent the user has set.
        button.onActivate = [this, i]
        {
            selectStep(i);
            editStep(i, false);
        };
        button.onRemove = [this, i]
        {
            selectStep(i);
            editStep(i, true);
        };
        addAndMakeVisible(button);
    }

    slotBox.onChange = [this] { selectSlot(slotBox.getSelectedId() - 1); };
    pageBox.onChange = [this]
    {
        page = std::clamp(pageBox.getSelectedId() - 1, 0, 3);
        // An index names a visible cell, so after a page change the same index would mean another
        // step. The selection is dropped instead.
        selectedStep.reset();
        selectionLabel.setText({}, juce::dontSendNotification);
        refresh();
    };
    accentButton.onClick = [this] { editAccent(); };
    selectionLabel.setTitle("Selected step");
    // Comes last: it gives the draft its full length and makes the first refresh, which writes to
    // the labels and buttons set up above.
    selectSlot(0);
}

PatternEditorView::~PatternEditorView() = default;

// Gives the draft position of a visible cell. With 16 columns and 64 steps per row, cell 18 is row
// 1, column 2; on page 1 that gives 64 + 16 + 2 = 82.
int PatternEditorView::characterOf(int index) const noexcept
{
    return (index / columns) * stepsPerRow + page * columns + index % columns;
}

juce::String PatternEditorView::stepName(int index) const
{
    return juce::String(tracks[index / columns]) + " step " + juce::String(page * columns + index % columns + 1);
}

// Slots run from 0 to 127. A box without a selection gives -1, which is ignored here.
void PatternEditorView::selectSlot(int slot)
{
    if (slot < 0 || slot > 127)
        return;
    // Set without notification, because the box's onChange would call this method again.
    slotBox.setSelectedId(slot + 1, juce::dontSendNotification);
    auto text = readDraft ? readDraft(slot) : juce::String();
    // A text of the wrong length or with other characters is shown as an empty pattern. It is not
    // written back; the slot is written only by an edit.
    draft = validPatternDraft(text) ? text : emptyDraft();
    selectedStep.reset();
    selectionLabel.setText({}, juce::dontSendNotification);
    refresh();
}

void PatternEditorView::refresh()
{
    for (int c = 0; c < columns; ++c)
        stepLabels[static_cast<std::size_t>(c)].setText(juce::String(page * columns + c + 1),
                                                        juce::dontSendNotification);
    for (int i = 0; i < rows * columns; ++i)
    {
        auto& button = stepButtons[static_cast<std::size_t>(i)];
        const auto c = draft[characterOf(i)];
        const auto isSelected = selectedStep == i;
        // The eight colours repeat down the rows, so the ninth row has the colour of the first.
        const auto face =
            c == '0' ? ui::emptyStepColour : ui::trackColours[static_cast<std::size_t>((i / columns) % 8)];
        const auto text = c == '0' ? ui::textColour : ui::backgroundColour;
        const juce::String label = c == '0' ? "" : c == '1' ? "+" : "A";
        const auto title = stepName(i) + (c == '0' ? ", off" : c == '1' ? ", on" : ", accented");
        // Only what changed is set, so a refresh of an unchanged grid repaints nothing.
        if (button.selected != isSelected)
        {
            button.selected = isSelected;
            button.repaint();
        }
        if (button.findColour(juce::TextButton::buttonColourId) != face)
            button.setColour(juce::TextButton::buttonColourId, face);
        if (button.findColour(juce::TextButton::textColourOffId) != text)
            button.setColour(juce::TextButton::textColourOffId, text);
        if (button.getButtonText() != label)
            button.setButtonText(label);
        if (button.getTitle() != title)
            button.setTitle(title);
    }
}

void PatternEditorView::selectStep(int index)
{
    if (index < 0 || index >= rows * columns)
        return;
    selectedStep = index;
    const auto c = draft[characterOf(index)];
    // The accent button follows a step that holds a note. On an empty step it keeps its state,
    // which is the accent of the next note inserted.
    if (c != '0')
        accentButton.setToggleState(c == '2', juce::dontSendNotification);
    selectionLabel.setText(stepName(index) + (c == '0'   ? " selected (empty)"
                                              : c == '2' ? " selected (accented)"
                                                         : " selected (on)"),
                           juce::dontSendNotification);
    refresh();
}

// Turns a step on or off, or only off with removeOnly. With Accent on, an empty step becomes 2,
// and the next call makes it 0 again. Removing from an empty step writes nothing.
void PatternEditorView::editStep(int index, bool removeOnly)
{
    if (index < 0 || index >= rows * columns)
        return;
    const auto k = characterOf(index);
    const auto on = draft[k] != '0';
    if (removeOnly && !on)
        return;
    const auto replacement = on ? "0" : accentButton.getToggleState() ? "2" : "1";
    // One character replaces one, so the draft keeps its length and stays valid.
    draft = draft.replaceSection(k, 1, replacement);
    if (writeDraft)
        writeDraft(slotBox.getSelectedId() - 1, draft);
    selectStep(index);
}

// Applies the accent button to the selected note. With no selection or an empty step the draft
// stays as it is, and the button only sets the accent for the next insertion.
void PatternEditorView::editAccent()
{
    if (!selectedStep)
        return;
    const auto k = characterOf(*selectedStep);
    if (draft[k] == '0')
        return;
    const auto wanted = accentButton.getToggleState() ? "2" : "1";
    // Nothing is written if the note already has the wanted accent.
    if (draft.substring(k, k + 1) == wanted)
        return;
    draft = draft.replaceSection(k, 1, wanted);
    if (writeDraft)
        writeDraft(slotBox.getSelectedId() - 1, draft);
    selectStep(*selectedStep);
}

void PatternEditorView::resized()
{
    auto area = getLocalBounds();
    // These helpers take at most what is left and never go below 0, so a small view shrinks the
    // last parts instead of giving them negative sizes.
    const auto take = [](juce::Rectangle<int>& from, int height)
    { return from.removeFromTop(std::min(height, from.getHeight())); };
    const auto left = [](juce::Rectangle<int>& from, int width)
    { return from.removeFromLeft(std::min(width, from.getWidth())); };
    const auto inset = [](juce::Rectangle<int> cell, int dx, int dy)
    {
        return juce::Rectangle<int>(cell.getX() + dx, cell.getY() + dy, std::max(cell.getWidth() - 2 * dx, 0),
                                    std::max(cell.getHeight() - 2 * dy, 0));
    };

    auto top = take(area, 32);
    slotBox.setBounds(inset(left(top, 83), 3, 0));
    pageBox.setBounds(inset(left(top, 94), 3, 0));
    accentButton.setBounds(left(top, 104));
    hintLabel.setBounds(top);

    // The track names take 31 pixels and the steps share the rest equally. With 16 columns, a
    // width of 680 gives 649 / 16 = 40 each, and the 9 pixels over stay empty on the right.
    const auto column = std::max((area.getWidth() - 31) / columns, 0);
    auto header = take(area, 25);
    // Skips the width of the track names, so the step numbers stand above their columns.
    left(header, 31);
    for (auto& label : stepLabels)
        label.setBounds(left(header, column));

    for (int r = 0; r < rows; ++r)
    {
        auto row = take(area, 23);
        trackLabels[static_cast<std::size_t>(r)].setBounds(left(row, 31));
        // The index runs along the rows, as characterOf and stepName expect.
        for (int c = 0; c < columns; ++c)
            stepButtons[static_cast<std::size_t>(r * columns + c)].setBounds(inset(left(row, column), 2, 1));
    }
    selectionLabel.setBounds(take(area, 25));
}

} // namespace kestrova::tamberlin
