#include "tests/support/WindowManagerCheck.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestrova::tamberlin::test
{

bool windowManagerRunning()
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const auto check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &left, &data) == Success &&
                       count == 1;
    if (data != nullptr)
        XFree(data);
    XCloseDisplay(display);
    return found;
}

} // namespace kestrova::tamberlin::test
