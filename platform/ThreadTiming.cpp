#include "platform/ThreadTiming.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace kestrova::tamberlin
{

void keepTimedWaitsPrecise() noexcept
{
#if defined(__linux__)
    // A failure leaves the default slack: later wake-ups, nothing worse.
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

} // namespace kestrova::tamberlin
