#include "tests/support/WindowManagerCheck.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::tamberlin::test
{

namespace
{
// The window a window property names, 0 when it names none. An X error (the property names a
// window that is gone) comes back as 0 too, through the handler the caller set.
Window windowNamedBy(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr)
        XFree(data);
    return named;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

bool windowManagerRunning()
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // The root names a check window, which names itself: a window manager that ended leaves the
    // root's property behind, naming a window that is gone.
    const auto check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto previous = XSetErrorHandler(ignoreErrors);
    const auto named = windowNamedBy(display, DefaultRootWindow(display), check);
    const bool running = named != 0 && windowNamedBy(display, named, check) == named;
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return running;
}

bool managedByWindowManager(unsigned long window)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const auto state = XInternAtom(display, "WM_STATE", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const bool managed = state != None &&
                         XGetWindowProperty(display, static_cast<Window>(window), state, 0, 2, False, state, &type,
                                            &format, &count, &left, &data) == Success &&
                         type == state && count > 0;
    if (data != nullptr)
        XFree(data);
    XCloseDisplay(display);
    return managed;
}

bool displayOffersSharedMemory()
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    int opcode = 0, event = 0, error = 0;
    const bool offered = XQueryExtension(display, "MIT-SHM", &opcode, &event, &error) != 0;
    XCloseDisplay(display);
    return offered;
}

WindowManager::WindowManager(const juce::File& folder)
{
    const auto log = folder.getChildFile("openbox.log").getFullPathName().toStdString();
    process = fork();
    if (process == 0)
    {
        // Its own settings folder (none: the package's defaults, click-to-focus) and log.
        std::freopen(log.c_str(), "w", stdout);
        std::freopen(log.c_str(), "a", stderr);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
}

WindowManager::~WindowManager()
{
    if (process > 0)
    {
        kill(process, SIGTERM);
        waitpid(process, nullptr, 0);
    }
}

} // namespace kestrova::tamberlin::test
