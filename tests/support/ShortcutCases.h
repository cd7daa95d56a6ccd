#pragma once

// Keyboard shortcuts pressed by real keys, a case at a time: each case on a window of its own,
// readied by the clicks of its setup, then its keys through the X server and a wait for what
// they must do.

#include "tests/support/MessageLoop.h"
#include "tests/support/RealInput.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

namespace kestrova::tamberlin::test
{

template <typename Scene> struct ShortcutCase
{
    const char* shortcut;
    std::function<bool(Scene&)> setup; // false when the clicks did not ready the scene
    Keystroke press;
    std::function<bool(Scene&)> effect;
};

// Runs each case on a Scene made from the user (its member shown says whether its window showed
// with the keyboard focus); ready says, after the setup, whether the keys will go where the case
// means them to.
template <typename Scene, std::size_t count, typename Ready>
void pressShortcuts(RealInput& user, const ShortcutCase<Scene> (&cases)[count], const Ready& ready)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shortcut);
        Scene scene(user);
        ASSERT_TRUE(scene.shown) << "the window did not show with the keyboard focus";
        if (!c.setup(scene) || !ready(scene))
        {
            ADD_FAILURE() << "the clicks did not ready the window for the keys";
            continue;
        }
        user.key(c.press);
        EXPECT_TRUE(pumpUntil([&] { return c.effect(scene); }));
    }
}

template <typename Scene, std::size_t count>
void pressShortcuts(RealInput& user, const ShortcutCase<Scene> (&cases)[count])
{
    pressShortcuts(user, cases, [](Scene&) { return true; });
}

} // namespace kestrova::tamberlin::test
