/*
 * Reads shortcut tables in two directions: from a key press to a command, and from a command to
 * the text that names its keys. Both searches stop at the first hit, so the order of a table's
 * entries counts. The modifier names, and the order they are written in, come from one array
 * chosen per platform.
 */
#include "ui/look/Shortcuts.h"

namespace kestrova::tamberlin::ui
{
namespace
{
using Mods = juce::ModifierKeys;

// Leaves out the mouse button flags that a key press's modifiers can also carry.
constexpr int keyboardModifiers = Mods::shiftModifier | Mods::ctrlModifier | Mods::altModifier | Mods::commandModifier;

bool sameKeyCode(int pressed, int wanted)
{
    if (pressed == wanted)
        return true;
    // Case is folded only when both codes are below 256, so 'l' (108) matches 'L' (76); larger
    // codes have to be equal.
    return pressed < 256 && wanted < 256 &&
           juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(pressed)) ==
               juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(wanted));
}

// One modifier as shortcut texts write it, in the order they write them.
struct ModifierName
{
    int flag;
    const char* word;
    const char* glyph;
};

#if JUCE_MAC
const ModifierName shortcutModifierNames[] = {
    {Mods::ctrlModifier, "Ctrl", "\xe2\x8c\x83"},
    {Mods::commandModifier, "Cmd", "\xe2\x8c\x98"},
    {Mods::altModifier, "Option", "\xe2\x8c\xa5"},
    {Mods::shiftModifier, "Shift", "\xe2\x87\xa7"},
};
#else
// Command is Ctrl here: one flag, one name.
const ModifierName shortcutModifierNames[] = {
    {Mods::commandModifier, "Ctrl", nullptr},
    {Mods::altModifier, "Alt", nullptr},
    {Mods::shiftModifier, "Shift", nullptr},
};
#endif

const ModifierName& modifierNamed(int flag)
{
    for (const auto& name : shortcutModifierNames)
        if (name.flag == flag)
            return name;
    // Not reached by the callers here: both arrays hold the command and alt flags they ask for.
    jassertfalse;
    return shortcutModifierNames[0];
}
} // namespace

juce::String commandKeyName()
{
    return modifierNamed(Mods::commandModifier).word;
}

juce::String optionKeyName()
{
    return modifierNamed(Mods::altModifier).word;
}

bool matches(const Shortcut& shortcut, const juce::KeyPress& key)
{
    const auto held = key.getModifiers().getRawFlags() & keyboardModifiers;
    // With command required and shift refused, Command+Alt and the key match, while Command+Shift
    // and the key do not.
    return sameKeyCode(key.getKeyCode(), shortcut.keyCode) && (held & shortcut.modifiers) == shortcut.modifiers &&
           (held & shortcut.refused) == 0;
}

std::optional<int> commandFor(const ShortcutTable& table, const juce::KeyPress& key)
{
    // As extra modifiers do not stop a match, an entry that needs more of them must stand before a
    // looser one for the same key, unless the looser one refuses them.
    for (const auto& shortcut : table)
        if (matches(shortcut, key))
            return shortcut.command;
    return std::nullopt;
}

juce::String shortcutText(const Shortcut& shortcut, ShortcutStyle style)
{
    juce::String text;
    for (const auto& name : shortcutModifierNames)
    {
        if ((shortcut.modifiers & name.flag) == 0)
            continue;
        if (style == ShortcutStyle::glyphs && name.glyph != nullptr)
            text << juce::String(juce::CharPointer_UTF8(name.glyph));
        else
            text << name.word << "+";
    }
    return text + shortcut.keyName;
}

juce::String shortcutText(const ShortcutTable& table, int command, ShortcutStyle style)
{
    for (const auto& shortcut : table)
        if (shortcut.command == command)
            return shortcutText(shortcut, style);
    return {};
}

juce::String clickText(int modifiers)
{
    // The empty key name leaves "Ctrl+", whose last character is dropped before "-click" is added.
    // This relies on the default words style, as glyphs have no plus sign after them.
    return shortcutText(Shortcut{0, 0, modifiers, 0, ""}).dropLastCharacters(1) + "-click";
}

} // namespace kestrova::tamberlin::ui
