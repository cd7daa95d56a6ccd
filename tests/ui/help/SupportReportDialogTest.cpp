// The support window: its panel and controls, modal inside the master window, the two copy
// buttons through the clipboard seam and the support page through the URL seam.

#include "ui/help/SupportReportDialog.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSeams.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::tamberlin::test::support_report_dialog_test
{
namespace
{

// Has line breaks and indents on purpose: the window has to show and copy the text exactly as it
// was given, not a reformatted one.
const juce::String report = "{\n  \"format\": \"QuillmarchSupportReport\",\n  \"schemaVersion\": 1\n}";

// Owns what the dialog refers to, so it has to be declared before the dialog in a test and is then
// destroyed after it.
struct Window
{
    // The parent gets its size first because the dialog centres itself in it when it opens.
    Window() { parent.setSize(1100, 760); }

    std::unique_ptr<SupportReportDialog> open()
    {
        // The dialog gets the test's clipboard and URL opener, so a test can read back what was
        // copied and which page was asked for.
        return std::make_unique<SupportReportDialog>(parent, report, seams.clipboard, seams.urls);
    }

    TestServices seams;
    juce::Component parent;
};

} // namespace

TEST(SupportReportDialog, ShowsTheReportModalInTheMasterWindow)
{
    Window w;
    auto dialog = w.open();
    EXPECT_EQ(dialog->getParentComponent(), &w.parent);
    EXPECT_FALSE(dialog->isOnDesktop());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isCurrentlyModal());
    EXPECT_EQ(dialog->getName(), "Support report");
    EXPECT_FALSE(dialog->isResizable());
    // One pixel of tolerance, since halving an odd size rounds.
    EXPECT_NEAR(dialog->getBounds().getCentreX(), w.parent.getWidth() / 2, 1);
    EXPECT_NEAR(dialog->getBounds().getCentreY(), w.parent.getHeight() / 2, 1);

    auto& panel = dialog->panel();
    EXPECT_EQ(panel.getWidth(), SupportReportDialog::Panel::width);
    EXPECT_EQ(panel.getHeight(), SupportReportDialog::Panel::height);
    EXPECT_EQ(panel.hintLabel.getText(), "Review this report, then copy it into your customer portal ticket.");
    EXPECT_EQ(panel.hintLabel.findColour(juce::Label::textColourId), juce::Colour(0xffa3a3ab));
    EXPECT_EQ(panel.reportText.getText(), report);
    EXPECT_EQ(panel.reportText.getTitle(), "Support diagnostics JSON");
    EXPECT_TRUE(panel.reportText.isReadOnly());
    EXPECT_TRUE(panel.reportText.isMultiLine());
    // The caret at 0 means the report opens at its first line and is not scrolled to the end of
    // the text.
    EXPECT_EQ(panel.reportText.getCaretPosition(), 0);
    EXPECT_EQ(panel.copyButton.getButtonText(), "Copy report");
    EXPECT_EQ(panel.copyButton.getTitle(), "Copy support report");
    EXPECT_EQ(panel.portalButton.getButtonText(), "Copy and open portal");

    // Refers to the panel's own control, as a component cannot be copied, and pairs it with the
    // place it should have.
    struct Placed
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
    };
    // The column is 584 wide with 18 pixels on its left. The hint ends at 18 + 28 = 46, where the
    // text begins; the text ends at 328 and the buttons follow 12 below, at 340. The second button
    // starts 8 pixels after the first: 18 + 132 + 8 = 158.
    const Placed placed[] = {
        {panel.hintLabel, {18, 18, 584, 28}},
        {panel.reportText, {18, 46, 584, 282}},
        {panel.copyButton, {18, 340, 132, 32}},
        {panel.portalButton, {158, 340, 174, 32}},
    };
    for (const auto& p : placed)
        EXPECT_EQ(p.control.getBounds(), p.bounds) << p.control.getTitle();

    juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        // Lives in a scope of its own so that drawing is finished before the pixel is read.
        juce::Graphics g(image);
        panel.paintEntireComponent(g, false);
    }
    // The image starts out transparent and the controls begin 18 pixels in, so the colour at (4,
    // 4) can only come from the panel's own background.
    EXPECT_EQ(image.getPixelAt(4, 4), juce::Colour(0xff131417)) << "the window background";

    panel.reportText.keyPressed(juce::KeyPress('x', 0, 'x'));
    EXPECT_EQ(panel.reportText.getText(), report) << "read-only";
    EXPECT_TRUE(w.seams.clipboard.text.isEmpty()) << "nothing copied before the user asks";
}

TEST(SupportReportDialog, CopyButtonsPutTheReportOnTheClipboard)
{
    struct Case
    {
        const char* name;
        bool portal;
    };
    for (const auto& c : {Case{"Copy report", false}, Case{"Copy and open portal", true}})
    {
        // A new window for each case, so that the clipboard starts empty and the button texts are
        // unchanged. Otherwise the wait below could end on the text copied by the case before.
        Window w;
        auto dialog = w.open();
        auto& panel = dialog->panel();
        (c.portal ? panel.portalButton : panel.copyButton).triggerClick();
        // triggerClick only posts the click, so the handler has not run until the message loop is
        // pumped.
        ASSERT_TRUE(pumpUntil([&] { return w.seams.clipboard.text.isNotEmpty(); })) << c.name;
        EXPECT_EQ(w.seams.clipboard.text, report) << c.name;
        // The copy button confirms the copy whichever button was clicked, while the portal button
        // keeps its text.
        EXPECT_EQ(panel.copyButton.getButtonText(), "Report copied") << c.name;
        EXPECT_EQ(panel.portalButton.getButtonText(), "Copy and open portal") << c.name;
        if (c.portal)
        {
            // The wait ended on the clipboard alone, so the same click must have opened the page
            // too. The count is asserted first, as front() needs an entry.
            ASSERT_EQ(w.seams.urls.opened.size(), 1u);
            EXPECT_EQ(w.seams.urls.opened.front().toString(false), "https://kestrova.com/portal/support");
        }
        else
        {
            EXPECT_TRUE(w.seams.urls.opened.empty()) << "only the portal button opens the page";
        }
    }
}

// Both ways of closing only hide the dialog and end its modal state. The unique_ptr in the test
// stays the owner, so a dialog that deleted itself would be destroyed twice.
TEST(SupportReportDialog, EscapeAndCloseHideTheWindowAndLeaveItToItsOwner)
{
    Window w;
    auto dialog = w.open();
    EXPECT_TRUE(static_cast<juce::Component&>(*dialog).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->isCurrentlyModal());
    EXPECT_EQ(dialog->getParentComponent(), &w.parent) << "hidden, not deleted";

    // Opened while the first dialog still exists, hidden, in the same parent: a closed dialog must
    // not get in the way of a new one.
    auto second = w.open();
    second->closeButtonPressed();
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(second->isCurrentlyModal());
    second.reset();
    dialog.reset();
    // Destroying the dialogs takes them out of the parent, which would otherwise be left with
    // hidden children.
    EXPECT_EQ(w.parent.getNumChildComponents(), 0);
}

} // namespace kestrova::tamberlin::test::support_report_dialog_test
