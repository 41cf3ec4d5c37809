#pragma once
// Hands the host's Linux run loop, when the host context offers one, to the SDK
// timers of this module for as long as the lease is held, so their callbacks run
// on the host's user-interface thread; timers made through the lease run on
// that host's loop alone. Elsewhere timers need no run loop and the lease only
// makes them.

#include "base/source/timer.h"
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/smartpointer.h"

#if SMTG_OS_LINUX
#include "pluginterfaces/gui/iplugview.h"
#endif

namespace KorvaneVX {

class HostRunLoopLease {
public:
    HostRunLoopLease() = default;
    ~HostRunLoopLease() { release(); }
    HostRunLoopLease(const HostRunLoopLease&) = delete;
    HostRunLoopLease& operator=(const HostRunLoopLease&) = delete;

    // Ends any earlier lease, then takes the context's run loop if it has one.
    void take(Steinberg::FUnknown* hostContext);
    void release();
    // Whether a run loop is leased now (never, where timers need none).
    bool held() const;

    // A running timer for callback on the leased loop, never on another host's;
    // null when none can be made (on Linux: also when no loop is leased). Elsewhere
    // the thread's own.
    Steinberg::Timer* createTimer(Steinberg::ITimerCallback* callback, Steinberg::uint32 intervalMilliseconds) const;

private:
#if SMTG_OS_LINUX
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> loop;
#endif
};

}  // namespace KorvaneVX
