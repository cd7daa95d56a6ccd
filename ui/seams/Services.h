#pragma once

#include "ui/seams/Clipboard.h"
#include "ui/seams/FileChooser.h"
#include "ui/seams/MenuPresenter.h"
#include "ui/seams/UrlOpener.h"

namespace kestrova::tamberlin::ui
{

// What a window needs of the desktop: pop-up menus, the clipboard, file choosers and the
// browser. Each top-level window is handed one bundle and hands it on to what it holds, so a
// window and its views all use the same seams (the framework's in the plug-in, doubles in tests).
// The bundle refers to seams that outlive every window given it. Message thread.
struct Services
{
    MenuPresenter& menus;
    Clipboard& clipboard;
    FileChooser& files;
    UrlOpener& urls;
};

// The framework's seams, for the plug-in's windows.
class FrameworkServices
{
public:
    FrameworkServices() = default;

    const Services& services() const noexcept { return bundle; }

private:
    JuceMenuPresenter menus;
    JuceClipboard clipboard;
    JuceFileChooser files;
    JuceUrlOpener urls;
    Services bundle{menus, clipboard, files, urls};

    JUCE_DECLARE_NON_COPYABLE(FrameworkServices)
};

} // namespace kestrova::tamberlin::ui
