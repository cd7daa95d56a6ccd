/*
 * Shows a finished report in a fixed-size modal window inside its parent and hands it to the
 * clipboard and, on request, the support page to the URL opener. The dialog owns its Panel, which
 * holds the text and both buttons; the clipboard and opener are held by reference and must outlive
 * it. The title bar's close button and Escape end in closeButtonPressed, which hides the window
 * without deleting it.
 */
#include "ui/help/SupportReportDialog.h"

#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"

#include <QuillmarchAssets.h>

#ifndef QUILLMARCH_SUPPORT_PORTAL
#error "The build sets QUILLMARCH_SUPPORT_PORTAL, the address of the maker's customer portal."
#endif

namespace kestrova::tamberlin
{

juce::URL supportPortalPage()
{
    // Slashes at the end of the setting are trimmed first, so the joined address has exactly one
    // before "portal".
    return juce::URL(juce::String(QUILLMARCH_SUPPORT_PORTAL).trimCharactersAtEnd("/") + "/portal/support");
}

SupportReportDialog::Panel::Panel(const juce::String& report, ui::Clipboard& clipboardSeam, ui::UrlOpener& urlOpener,
                                  juce::URL page)
    : clipboard(clipboardSeam), opener(urlOpener), supportPage(std::move(page)),
      mono(juce::Typeface::createSystemTypefaceFor(QuillmarchAssets::JetBrainsMonoMedium_ttf,
                                                   QuillmarchAssets::JetBrainsMonoMedium_ttfSize))
{
    // This lays out the children through resized() and gives the dialog the size it later fits
    // itself to.
    setSize(width, height);

    hintLabel.setText("Review this report, then copy it into your customer portal ticket.", juce::dontSendNotification);
    hintLabel.setFont(fonts.font(15.0f));
    hintLabel.setColour(juce::Label::textColourId, ui::mutedColour);
    hintLabel.setBorderSize({});
    hintLabel.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(hintLabel);

    reportText.setTitle("Support diagnostics JSON");
    reportText.setMultiLine(true, true);
    reportText.setReadOnly(true);
    reportText.setScrollbarsShown(true);
    reportText.setCaretVisible(true);
    reportText.setFont(ui::makeFont(mono, 13.0f));
    reportText.setColour(juce::TextEditor::backgroundColourId, ui::panelColour);
    reportText.setColour(juce::TextEditor::textColourId, ui::textColour);
    reportText.setColour(juce::TextEditor::outlineColourId, ui::lineColour);
    reportText.setColour(juce::TextEditor::focusedOutlineColourId, ui::accentColour);
    reportText.setText(report, false);
    // Puts the caret at the start, so the report opens at its first line.
    reportText.setCaretPosition(0);
    addAndMakeVisible(reportText);

    copyButton.setButtonText("Copy report");
    copyButton.setTitle("Copy support report");
    copyButton.onClick = [this] { copyReport(); };
    addAndMakeVisible(copyButton);

    portalButton.setButtonText("Copy and open portal");
    portalButton.setColour(juce::TextButton::buttonColourId, ui::accentColour);
    portalButton.setColour(juce::TextButton::textColourOffId, ui::backgroundColour);
    portalButton.onClick = [this]
    {
        // The copy comes first, so the report is already on the clipboard when the page opens.
        copyReport();
        opener.open(supportPage);
    };
    addAndMakeVisible(portalButton);
}

void SupportReportDialog::Panel::copyReport()
{
    clipboard.copyText(reportText.getText());
    // Either button changes this caption, and it stays changed as long as the panel lives.
    copyButton.setButtonText("Report copied");
}

void SupportReportDialog::Panel::paint(juce::Graphics& g)
{
    g.fillAll(ui::backgroundColour);
}

void SupportReportDialog::Panel::resized()
{
    // The fixed bounds fill the 620 by 390 panel: 18 + 584 + 18 = 620 across, and the buttons end
    // at 340 + 32 = 372, 18 above the bottom. A change of size needs new numbers here.
    hintLabel.setBounds(18, 18, 584, 28);
    reportText.setBounds(18, 46, 584, 282);
    copyButton.setBounds(18, 340, 132, 32);
    portalButton.setBounds(158, 340, 174, 32);
}

SupportReportDialog::SupportReportDialog(juce::Component& parent, const juce::String& report, ui::Clipboard& clipboard,
                                         ui::UrlOpener& opener, juce::URL supportPage)
    : juce::DialogWindow("Support report", ui::backgroundColour, true, false)
{
    setUsingNativeTitleBar(false);
    // The window takes ownership of the panel and resizes to fit it, which centreWithSize below
    // relies on.
    setContentOwned(new Panel(report, clipboard, opener, std::move(supportPage)), true);
    setResizable(false, false);
    // The parent must be set before centring, which is relative to it.
    parent.addAndMakeVisible(this);
    centreWithSize(getWidth(), getHeight());
    toFront(isShowing());
    enterModalState(isShowing()); // focus only where the window is on screen
}

SupportReportDialog::~SupportReportDialog()
{
    // A window that was closed earlier has already left the modal state.
    if (isCurrentlyModal())
        exitModalState(0);
}

SupportReportDialog::Panel& SupportReportDialog::panel()
{
    // The cast holds because the constructor sets a Panel as content and nothing here replaces it.
    return *static_cast<Panel*>(getContentComponent());
}

void SupportReportDialog::closeButtonPressed()
{
    exitModalState(0);
    setVisible(false);
}

bool SupportReportDialog::escapeKeyPressed()
{
    closeButtonPressed();
    // Reports the key as handled.
    return true;
}

} // namespace kestrova::tamberlin
