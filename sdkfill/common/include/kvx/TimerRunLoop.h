#pragma once
// The run loops that SDK Timers use on Linux, where a plug-in has no event loop
// of its own and must run its timers on the host's (IRunLoop). Whoever receives
// the host's run loop adds it for as long as it may be used and removes it again;
// a Timer made meanwhile registers with the loop added last. Calls come from the
// host's user-interface thread; the list itself is guarded all the same.

#include "pluginterfaces/base/fplatform.h"

#if SMTG_OS_LINUX
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace kvx {

// Holds a reference until the matching removeTimerRunLoop. Null is ignored.
void addTimerRunLoop(Steinberg::Linux::IRunLoop* loop);

// Drops one earlier addition of this loop; a loop never added is ignored.
void removeTimerRunLoop(Steinberg::Linux::IRunLoop* loop);

// The loop added last and not yet removed, or null.
Steinberg::IPtr<Steinberg::Linux::IRunLoop> currentTimerRunLoop();

}  // namespace kvx
#endif
