#pragma once
// A host run loop in real time for the browser tests: it polls the registered
// descriptors and fires timers as a host's user-interface loop would, on the test's
// thread, only while the test runs it.

#include <chrono>
#include <functional>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"

namespace kvxtest {

class PollingRunLoop : public Steinberg::FObject, public Steinberg::Linux::IRunLoop {
public:
    // Runs until done() holds (checked after every event) or timeout passes; whether done() held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void runFor(std::chrono::milliseconds time) { runUntil([] { return false; }, time); }
    int eventHandlerCount() const { return static_cast<int>(handlers.size()); }

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Linux::IRunLoop)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    using Clock = std::chrono::steady_clock;
    struct Handler {
        Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
        int fd;
    };
    struct Timer {
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

}  // namespace kvxtest
