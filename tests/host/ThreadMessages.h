#pragma once
// Windows: the SDK's timers are thread timers whose ticks arrive as messages in
// the creating thread's queue. A test serves that queue as a host's message loop
// would, counting the ticks, instead of sleeping for a guessed time.

#include "pluginterfaces/base/fplatform.h"

#if SMTG_OS_WINDOWS

namespace kvxtest {

// Dispatches the calling thread's messages until `ticks` timer messages have
// been dispatched or `timeoutMs` have passed; the number dispatched.
int serveTimerTicks(int ticks, unsigned timeoutMs = 5000);

}  // namespace kvxtest

#endif  // SMTG_OS_WINDOWS
