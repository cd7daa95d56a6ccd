#pragma once

// What a window test's display offers besides its screen (a window manager, shared memory), and a
// window manager the test runs on it.

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace kestrova::tamberlin::test
{

// Whether a window manager runs on the display: the root window's _NET_SUPPORTING_WM_CHECK names
// a window that names itself the same way (one that ended leaves the root's property behind);
// false without a display. Message thread (it sets Xlib's error handler for a moment).
bool windowManagerRunning();

// Whether a window manager manages an X window: it has put its WM_STATE on it, which it does once
// it has framed the window. A press that comes before may meet the window as it is moved into its
// frame, and be lost. False without a display. Any thread.
bool managedByWindowManager(unsigned long window);

// Whether the display offers the MIT-SHM extension, through which the framework puts its paints
// on the screen and is told by an event when each is done; false without a display. Any thread.
bool displayOffersSharedMemory();

// A window manager with click-to-focus on the test's display, from start until the end of the
// object. Openbox focuses a frame's client on every click into it, and tells the client so
// through WM_TAKE_FOCUS, as the desktops of Linux DAW users do; it maps, frames and unmaps the
// windows it manages itself, as a desktop does. Its log goes to a file in the given folder. The
// test waits for windowManagerRunning() before it relies on it. Message thread.
class WindowManager
{
public:
    explicit WindowManager(const juce::File& folder);
    ~WindowManager();

private:
    pid_t process = -1;

    JUCE_DECLARE_NON_COPYABLE(WindowManager)
};

} // namespace kestrova::tamberlin::test
