#pragma once

namespace kestrova::tamberlin::test
{

// Whether a window manager has announced itself on the root window of the display (the
// _NET_SUPPORTING_WM_CHECK property); false without a display. Any thread.
bool windowManagerRunning();

} // namespace kestrova::tamberlin::test
