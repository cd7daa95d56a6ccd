#pragma once

namespace kestrova::tamberlin
{
class Lane;

// Whether a lane has work in flight that its editor's tools and a lane switch wait for: a job of
// its Rytm worker, a pattern-library discovery that runs or awaits a reply, a BeatStep Pro
// transfer, an audition on its hardware port, or (bridgeBusy) a request of its editor's Live
// bridge. Message thread.
bool isLaneBusy(const Lane& lane, bool bridgeBusy);

} // namespace kestrova::tamberlin
