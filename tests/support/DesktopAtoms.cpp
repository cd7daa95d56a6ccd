/*
 * Loads Xlib at run time for two start-up steps of GUI tests: creating atoms on the X server and
 * replacing the process's X error handler. Each step looks up its functions by name and returns
 * quietly if DISPLAY is unset or a lookup fails. The library handles are never closed, so the
 * connection and the handler stay usable.
 */
#include "tests/support/DesktopAtoms.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace kestrova::tamberlin::test
{

void internWindowManagerAtoms()
{
    if (std::getenv("DISPLAY") == nullptr)
        return;
    auto* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;

    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using Flush = int (*)(void*);
    auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(library, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom>(dlsym(library, "XInternAtom"));
    auto flush = reinterpret_cast<Flush>(dlsym(library, "XFlush"));
    if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
        return;

    // The connection stays open for the life of the process: a server with no client left resets
    // and forgets its atoms.
    static void* display = openDisplay(nullptr);
    // The static keeps a failed connection too, so a later call does not try again.
    if (display == nullptr)
        return;
    // The last argument, 0, is only_if_exists: the server creates a missing name instead of
    // answering None.
    for (const auto* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
          "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE"})
        internAtom(display, name, 0);
    flush(display);
}

namespace
{
int reportAndContinue(Display*, XErrorEvent* event)
{
    std::fprintf(stderr, "X protocol error %d of request %d on resource 0x%lx ignored\n",
                 static_cast<int>(event->error_code), static_cast<int>(event->request_code), event->resourceid);
    // Xlib ignores this value; returning at all lets the process go on.
    return 0;
}
} // namespace

void installHostXErrorHandler()
{
    if (std::getenv("DISPLAY") == nullptr)
        return;
    auto* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;
    using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
    // Xlib keeps one handler per process, not per display, so no connection is needed here.
    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(library, "XSetErrorHandler")))
        setErrorHandler(reportAndContinue);
}

} // namespace kestrova::tamberlin::test
