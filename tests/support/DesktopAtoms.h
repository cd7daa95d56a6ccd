#pragma once

namespace kestrova::tamberlin::test
{

// Under a bare X server (Xvfb without a window manager) the window-manager atoms do not exist
// yet, and the framework sets properties named by them on every desktop window, which the server
// refuses with a fatal error. Interning them first, before the framework connects, gives GUI tests
// real desktop windows. Does nothing without a display. Call once at start-up.
void internWindowManagerAtoms();

} // namespace kestrova::tamberlin::test
