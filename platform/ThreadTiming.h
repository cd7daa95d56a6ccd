#pragma once

namespace kestrova::tamberlin
{

// Asks the system to end the calling thread's timed sleeps as close to their deadline as it
// can. On Linux a thread that is not real-time may be woken up to 50 µs after its deadline
// (its timer slack), so that wake-ups can be merged; this sets the slack to 1 ns. Elsewhere it
// does nothing. Call it on the thread itself.
void keepTimedWaitsPrecise() noexcept;

} // namespace kestrova::tamberlin
