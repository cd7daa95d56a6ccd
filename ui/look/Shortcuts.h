#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

// Keyboard shortcuts of the views, each view's in one table that both its key handler and the
// texts naming its keys (menu items, tooltips, help) read. Keys are matched on their key code and
// modifier flags, never on the text character a key press carries: under X11 a Ctrl+letter press
// carries a control character (Ctrl+C gives character 3). Command is juce's commandModifier: the
// Cmd key on macOS, Ctrl on Linux. Message thread.
namespace kestrova::tamberlin::ui
{

// One shortcut: the view's command it runs, the key (a juce::KeyPress key code; letters in upper
// case, matched without regard to case), the modifier flags that must be held and those that must
// not be (any other modifier is not looked at), and the key's own name as texts show it.
struct Shortcut
{
    int command = 0;
    int keyCode = 0;
    int modifiers = 0;
    int refused = 0;
    const char* keyName = "";
};

using ShortcutTable = std::vector<Shortcut>;

// How a shortcut is written: words ("Cmd+Option+L", "Shift+F10") or, on macOS, the menu glyphs
// ("⌘C"). Elsewhere both are written in words ("Ctrl+C").
enum class ShortcutStyle
{
    words,
    glyphs
};

// The platform's names of the command and option modifier keys: "Cmd" and "Option" on macOS,
// "Ctrl" and "Alt" elsewhere.
juce::String commandKeyName();
juce::String optionKeyName();

// Whether a key press is the shortcut.
bool matches(const Shortcut& shortcut, const juce::KeyPress& key);

// The command of the first shortcut of the table that the key press is; none when it is none.
std::optional<int> commandFor(const ShortcutTable& table, const juce::KeyPress& key);

// The text of a shortcut: its modifiers named for this platform (Ctrl on macOS, then Cmd, Option
// and Shift; Ctrl, Alt and Shift elsewhere) and its key's name.
juce::String shortcutText(const Shortcut& shortcut, ShortcutStyle style = ShortcutStyle::words);

// The text of the first shortcut of a command in a table; empty when the table has none.
juce::String shortcutText(const ShortcutTable& table, int command, ShortcutStyle style = ShortcutStyle::words);

// A click with modifiers held, as tooltips name it: "Cmd-click" on macOS, "Ctrl-click" elsewhere.
juce::String clickText(int modifiers);

} // namespace kestrova::tamberlin::ui
