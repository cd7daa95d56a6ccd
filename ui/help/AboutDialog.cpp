/*
 * Builds the About panel and runs the modal dialog around it. A click on the check button starts
 * the update check and returns at once; the dialog's timer then polls updateStatus(), which moves
 * a finished result into the label and the buttons. The check button also carries state: it is
 * disabled from a successful start until a result is taken. show() polls once before the window
 * appears, and closing ends the timer and the modal state together.
 */
#include "ui/help/AboutDialog.h"

#include "ui/look/Palette.h"
#include "ui/look/SvgAsset.h"

#include <QuillmarchAssets.h>

namespace kestrova::tamberlin
{

AboutDialog::Panel::Panel(ui::UrlOpener& urlOpener, UpdateCheckSettings settings)
    : logo(ui::drawableFromSvg(QuillmarchAssets::kestrovaquillmarchlockupondark_svg,
                               static_cast<size_t>(QuillmarchAssets::kestrovaquillmarchlockupondark_svgSize))),
      updateCheck(settings), opener(urlOpener), downloadPage(settings.page.toString(true) + "#next-title")
{
    // Calls resized() at once and fixes the size that the dialog later fits its window to.
    setSize(width, height);

    versionLabel.setTitle("Installed version");
    versionLabel.setText(juce::String("Installed version ") + installedVersion, juce::dontSendNotification);
    versionLabel.setFont(fonts.font(16.0f));
    versionLabel.setColour(juce::Label::textColourId, ui::mutedColour);
    versionLabel.setBorderSize({});
    addAndMakeVisible(versionLabel);

    updateStatusLabel.setTitle("Update status");
    updateStatusLabel.setFont(fonts.font(15.0f));
    updateStatusLabel.setColour(juce::Label::textColourId, ui::accentColour);
    updateStatusLabel.setBorderSize({});
    addAndMakeVisible(updateStatusLabel);

    checkButton.setButtonText("Check for updates");
    checkButton.setTitle("Check for updates");
    checkButton.onClick = [this] { checkForUpdates(); };
    addAndMakeVisible(checkButton);

    downloadButton.setButtonText("View download");
    downloadButton.setColour(juce::TextButton::buttonColourId, ui::accentColour);
    downloadButton.setColour(juce::TextButton::textColourOffId, ui::backgroundColour);
    downloadButton.onClick = [this] { opener.open(downloadPage); };
    // Added hidden; updateStatus() reveals it when a result says a download is available.
    addChildComponent(downloadButton);

    updateStatus();
}

AboutDialog::Panel::~Panel() = default;

void AboutDialog::Panel::checkForUpdates()
{
    // While a check runs, the first test fails and start() is not called again.
    if (!updateCheck.isRunning() && updateCheck.start())
    {
        checkButton.setEnabled(false);
        downloadButton.setVisible(false);
        setStatus("Checking for updates...");
        return;
    }
    // An enabled button means no check is under way, so start() has refused; otherwise the
    // "Checking" text stays.
    if (checkButton.isEnabled())
        setStatus("Couldn't start the update check. Try again.");
}

void AboutDialog::Panel::updateStatus()
{
    if (updateCheck.isRunning())
        return;
    // Without a result the controls keep what they show, so the last message survives later polls.
    const auto result = updateCheck.takeResult();
    if (!result)
        return;
    setStatus(result->message);
    downloadButton.setVisible(result->downloadAvailable);
    checkButton.setEnabled(true);
}

void AboutDialog::Panel::setStatus(const juce::String& text)
{
    updateStatusLabel.setText(text, juce::dontSendNotification);
}

void AboutDialog::Panel::paint(juce::Graphics& g)
{
    g.fillAll(ui::backgroundColour);
    // A logo that could not be loaded is left out; a loaded one is shrunk to fit but not enlarged.
    if (logo != nullptr)
        logo->drawWithin(g, {20.0f, 14.0f, 390.0f, 52.0f},
                         juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid |
                             juce::RectanglePlacement::onlyReduceInSize,
                         1.0f);
    g.setColour(ui::lineColour);
    g.drawHorizontalLine(108, 20.0f, static_cast<float>(getWidth() - 20));
}

void AboutDialog::Panel::resized()
{
    versionLabel.setBounds(20, 72, 430, 24);
    updateStatusLabel.setBounds(20, 165, 430, 21);
    // Its right edge is 20 + 146 = 166, which leaves 8 pixels before the download button at 174.
    checkButton.setBounds(20, 186, 146, 30);
    downloadButton.setBounds(174, 186, 140, 30);
}

AboutDialog::AboutDialog(juce::Component& parent, ui::UrlOpener& opener, UpdateCheckSettings settings)
    : juce::DialogWindow("About Quillmarch", ui::backgroundColour, true, false)
{
    setUsingNativeTitleBar(false);
    // The window owns the panel and takes its size from it. panel() casts the content back to
    // Panel, so no other content may be set.
    setContentOwned(new Panel(opener, std::move(settings)), true);
    setResizable(false, false);
    parent.addChildComponent(this);
}

AboutDialog::~AboutDialog()
{
    stopTimer();
}

AboutDialog::Panel& AboutDialog::panel()
{
    return *static_cast<Panel*>(getContentComponent());
}

void AboutDialog::show()
{
    if (isVisible())
    {
        toFront(isShowing());
        return;
    }
    panel().updateStatus();
    setVisible(true);
    centreWithSize(getWidth(), getHeight());
    toFront(isShowing());
    enterModalState(isShowing()); // focus only where the window is on screen
    startTimerHz(5);
}

void AboutDialog::timerCallback()
{
    panel().updateStatus();
}

void AboutDialog::closeButtonPressed()
{
    stopTimer();
    exitModalState(0);
    setVisible(false);
}

bool AboutDialog::escapeKeyPressed()
{
    // Escape takes the close button's path, so the timer and the modal state end too, not just the
    // visibility.
    closeButtonPressed();
    return true;
}

} // namespace kestrova::tamberlin
