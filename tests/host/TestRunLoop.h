#pragma once
// A host run loop (Linux IRunLoop) driven by the test instead of by time: its
// clock moves only when the test advances it, and timers fire then, in time
// order, on the test's thread. Nothing sleeps, so timer tests are fast and exact.

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"

#if SMTG_OS_LINUX

#include <functional>
#include <vector>

namespace kvxtest {

class TestRunLoop : public Steinberg::FObject, public Steinberg::Linux::IRunLoop {
public:
    // Moves the clock forward by milliseconds. It stops at every moment a timer is
    // due, tells the clock listener the new time, and fires the timers due then.
    void advance(Steinberg::uint64 milliseconds);
    // Fires, once each, the timers that are due at the current time.
    void pump();
    Steinberg::uint64 nowMs() const { return now; }
    // Told each new time before the timers due then fire, so a test can keep a
    // clock of its own in step.
    void setClockListener(std::function<void(Steinberg::uint64)> listener) { clockListener = std::move(listener); }

    int timerCount() const { return static_cast<int>(timers.size()); }
    int eventHandlerCount() const { return static_cast<int>(eventHandlers.size()); }

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    // A timer first fires interval ms after it is registered; an interval of 0 counts as 1.
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    // kResultFalse when the handler has no timer here.
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Linux::IRunLoop)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    struct Timer {
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        Steinberg::uint64 interval;
        Steinberg::uint64 due;
        Steinberg::uint64 serial;
    };
    struct EventHandler {
        Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
        Steinberg::Linux::FileDescriptor fd;
    };
    void moveClockTo(Steinberg::uint64 time);

    std::vector<Timer> timers;
    std::vector<EventHandler> eventHandlers;
    std::function<void(Steinberg::uint64)> clockListener;
    Steinberg::uint64 now = 0;
    Steinberg::uint64 nextSerial = 0;
};

}  // namespace kvxtest

#endif  // SMTG_OS_LINUX
