#pragma once

// The headless host's GUI mode: the plug-in's editor in a top-level window of the host, the
// audio running meanwhile, and a UI script carried out against the window.

#include "tools/DesktopInput.h"
#include "tools/HostSession.h"
#include "tools/PluginDesktop.h"
#include "tools/UiScript.h"

#include <functional>
#include <memory>

namespace quillmarch::host
{

class GuiSession
{
public:
    // Opens the editor window at the editor's default size and starts the audio; throws
    // std::runtime_error when the plug-in has no editor or there is no display.
    GuiSession(HostSession& session, DesktopInput& input);
    // Closes the window and stops the audio.
    ~GuiSession();

    // Carries out the commands in order; throws ScriptError for the first that fails.
    void execute(const std::vector<UiCommand>& commands);

private:
    class EditorWindow;

    void perform(const UiCommand& command);
    void openEditor();
    void closeEditor();
    EditorWindow& window();
    // Throws what and the time when the condition does not hold in time, followed by the
    // controls' states when withStates is set.
    void waitUntil(const std::function<bool()>& condition, double seconds, const std::string& what,
                   bool withStates = false);
    FoundControl waitForControl(const std::string& title, double seconds);
    void waitForInput(const FoundControl& control, juce::Point<int> point);
    void click(const ui::Click& request);
    void drag(const ui::Drag& request);
    void waitForRelease();
    void waitForPostedMessages();
    void settle();
    void chooseMenuItem(const ui::ChooseMenuItem& request);
    juce::Component& pluginWindow();
    void snapshot(const std::string& file);
    void screenshot(const std::string& file);
    juce::File writePicture(const juce::Image& image, const std::string& file);
    void measureCpu(double seconds);
    void printWindowSize(const char* what);

    HostSession& session;
    DesktopInput& input;
    std::unique_ptr<PluginDesktop> pluginDesktop;
    std::unique_ptr<EditorWindow> editorWindow;
};

} // namespace quillmarch::host
