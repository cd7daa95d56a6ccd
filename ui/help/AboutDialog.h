#pragma once

#include "ui/help/UpdateCheck.h"
#include "ui/look/EmbeddedFonts.h"
#include "ui/seams/UrlOpener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kestrova::tamberlin
{

// The About window: the product logo, the installed version and a check, by hand, for a newer
// published version. A modal dialog inside the master window, created hidden and shown by show();
// closing hides it and leaves a running check running, whose result the next show() presents.
// Message thread.
class AboutDialog : public juce::DialogWindow, private juce::Timer
{
public:
    class Panel : public juce::Component
    {
    public:
        static constexpr int width = 470;
        static constexpr int height = 238;

        Panel(ui::UrlOpener& opener, UpdateCheckSettings settings);
        ~Panel() override;

        // Hands a finished check's result to the controls.
        void updateStatus();

        void paint(juce::Graphics& g) override;
        void resized() override;

        std::unique_ptr<juce::Drawable> logo;
        juce::Label versionLabel;
        juce::Label updateStatusLabel;
        juce::TextButton checkButton;
        juce::TextButton downloadButton;
        UpdateCheck updateCheck;

    private:
        void checkForUpdates();
        void setStatus(const juce::String& text);

        ui::UrlOpener& opener;
        const juce::URL downloadPage;
        EmbeddedFonts fonts;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Panel)
    };

    // Adds the dialog, hidden, to the parent (the master window).
    AboutDialog(juce::Component& parent, ui::UrlOpener& opener,
                UpdateCheckSettings settings = UpdateCheckSettings::shipped());
    ~AboutDialog() override;

    // Shows the dialog centred in its parent, modal, and polls the check five times a second;
    // only brings it to the front when it is already shown.
    void show();

    // Whether the dialog polls the check now: from show() until it is closed.
    bool isPolling() const { return isTimerRunning(); }

    Panel& panel();

    void closeButtonPressed() override;
    bool escapeKeyPressed() override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutDialog)
};

} // namespace kestrova::tamberlin
