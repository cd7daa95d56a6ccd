#pragma once

namespace kestrova::tamberlin::test
{

// Under a bare X server (Xvfb without a window manager) the window-manager atoms do not exist
// yet, and the framework sets properties named by them on every desktop window, which the server
// refuses with a fatal error. Interning them first, before the framework connects, gives GUI tests
// real desktop windows. Does nothing without a display. Call once at start-up.
void internWindowManagerAtoms();

// A plug-in's host owns the X error handler; the framework installs one only in stand-alone
// applications, so a plug-in's GUI test would run with Xlib's default handler, which ends the
// process on any protocol error. Many test processes share one X server: a query that walks the
// window tree (the framework's focus check does) can name a window another process has just
// destroyed, which is an ordinary race a host shrugs off. This installs the handler a host has:
// it writes the error to stderr and goes on. Does nothing without a display. Call once at start-up.
void installHostXErrorHandler();

} // namespace kestrova::tamberlin::test
