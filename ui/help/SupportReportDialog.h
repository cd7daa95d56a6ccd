#pragma once

#include "ui/look/EmbeddedFonts.h"
#include "ui/look/TextField.h"
#include "ui/seams/Clipboard.h"
#include "ui/seams/UrlOpener.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrova::tamberlin
{

// The support page of the maker's customer portal ("/portal/support" on the build's portal
// address, the CMake setting QUILLMARCH_SUPPORT_PORTAL).
juce::URL supportPortalPage();

// The support window: a report to read and copy, and the maker's support page to open. A modal
// dialog inside the master window, shown at once; closing hides it and leaves it to its owner.
// The report is never refreshed while the window stays. Message thread.
class SupportReportDialog : public juce::DialogWindow
{
public:
    class Panel : public juce::Component
    {
    public:
        static constexpr int width = 620;
        static constexpr int height = 390;

        Panel(const juce::String& report, ui::Clipboard& clipboard, ui::UrlOpener& opener, juce::URL supportPage);

        void paint(juce::Graphics& g) override;
        void resized() override;

        juce::Label hintLabel;
        ui::TextField reportText;
        juce::TextButton copyButton;
        juce::TextButton portalButton;

    private:
        void copyReport();

        ui::Clipboard& clipboard;
        ui::UrlOpener& opener;
        const juce::URL supportPage;
        EmbeddedFonts fonts;
        juce::Typeface::Ptr mono; // JetBrains Mono Medium, for the report

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Panel)
    };

    // Adds the window to the parent (the master window) visible, centred, in front and modal.
    SupportReportDialog(juce::Component& parent, const juce::String& report, ui::Clipboard& clipboard,
                        ui::UrlOpener& opener, juce::URL supportPage = supportPortalPage());

    ~SupportReportDialog() override;

    Panel& panel();

    // Leaves the modal state and hides the window; the object stays with its owner.
    void closeButtonPressed() override;
    bool escapeKeyPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SupportReportDialog)
};

} // namespace kestrova::tamberlin
