#pragma once

// The UI script of the headless host's GUI mode: one action a line on the plug-in's editor
// window (find a control by its accessible title, click it, type, choose a menu item, wait for
// a condition, take a picture of it or of the screen, close and reopen the editor, resize, scale,
// measure), mixed with
// the lines of the transport script, which keep their meaning.

#include "tools/TransportScript.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmarch::host
{

inline constexpr double defaultWaitSeconds = 10.0;

namespace ui
{
struct Click
{
    std::string title;
    int count = 1;                         // 2: a double-click
    bool right = false;                    // the right button
    std::optional<std::pair<int, int>> at; // from the control's top-left (negative: from its right or bottom
                                           // edge); its centre by default
    bool control = false;                  // with Ctrl held
};
struct Drag
{
    std::string title;
    int dx = 0; // from the control's centre, in pixels of the screen
    int dy = 0;
};
struct Type
{
    std::string text;
};
struct Key
{
    std::string name;
    bool shift = false;
    bool control = false;
    bool alt = false;
};
struct ChooseMenuItem
{
    std::string text;
    double seconds = defaultWaitSeconds;
};
struct Wait
{
    std::string title;
    bool shown = true; // false: wait until no showing control has the title
    double seconds = defaultWaitSeconds;
    std::optional<std::string> text; // and until the control shows this text for editing
    bool focused = false;            // and until the control has the keyboard focus
};
struct WaitMenu
{
    bool open = true;
    double seconds = defaultWaitSeconds;
};
// The plug-in's window painted through the plug-in's framework, whatever the screen shows.
struct Snapshot
{
    std::string file;
};
// The screen over the editor window read back from the X server as it shows it.
struct Screenshot
{
    std::string file;
};
struct OpenEditor
{
};
struct CloseEditor
{
};
struct ReopenEditor
{
    int times = 1;
};
struct Resize
{
    int width = 0;
    int height = 0;
};
struct Scale
{
    double factor = 1.0;
};
// Lets the window and the audio run on for a while, as a user looks before a picture.
struct Pause
{
    double seconds = 1.0;
};
struct MeasureCpu
{
    double seconds = 10.0;
};
struct Controls
{
};
struct Release
{
};
} // namespace ui

using UiAction = std::variant<Command, ui::Click, ui::Drag, ui::Type, ui::Key, ui::ChooseMenuItem, ui::Wait,
                              ui::WaitMenu, ui::Snapshot, ui::Screenshot, ui::OpenEditor, ui::CloseEditor,
                              ui::ReopenEditor, ui::Resize, ui::Scale, ui::Pause, ui::MeasureCpu, ui::Controls, ui::Release>;

struct UiCommand
{
    int line = 0;
    std::string text;
    UiAction action;
};

// Parses a whole UI script; throws ScriptError for the first bad line.
std::vector<UiCommand> parseUiScript(const std::string& script);

const char* uiScriptHelp();

} // namespace quillmarch::host
