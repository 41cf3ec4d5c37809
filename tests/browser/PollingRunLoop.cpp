/*
 * Waits with poll on the registered descriptors, then calls the ready event handlers and the due
 * timers, all on the thread that called runUntil. Registration only edits two lists, which hold a
 * reference to each handler until it is unregistered. The lists have no lock, so handlers must be
 * registered and removed on that same thread, which callbacks may do while a round is under way.
 */
#include "tests/browser/PollingRunLoop.h"

#include <poll.h>

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Linux;

namespace kvxtest {

bool PollingRunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        const Clock::time_point now = Clock::now();
        if (now >= end) return false;
        // Wakes at least every 10 ms, as a host's loop does for its own work, so a
        // condition that no event signals is still seen soon.
        Clock::time_point wake = std::min(end, now + std::chrono::milliseconds(10));
        for (const Timer& t : timers) wake = std::min(wake, t.due);
        // The conversion drops fractions, so poll gets one millisecond more: with 2.7 ms left it
        // waits 3, not 2, and does not spin until the timer is due. An overdue timer gives a
        // negative wait, which becomes 1 ms.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();

        std::vector<pollfd> fds;
        for (const Handler& h : handlers) fds.push_back({h.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait) + 1));

        // Callbacks may change the lists: copy what is to be called first.
        std::vector<IPtr<IEventHandler>> ready;
        for (const pollfd& p : fds)
            if (p.revents)
                for (const Handler& h : handlers)
                    if (h.fd == p.fd) ready.push_back(h.handler);
        for (const auto& h : ready) {
            // An earlier callback of this round may have unregistered this handler, and it must
            // not be called after that.
            const bool stillThere = std::any_of(handlers.begin(), handlers.end(),
                                                [&](const Handler& x) { return x.handler == h; });
            // Handlers get -1 instead of their descriptor, so they have to know their own.
            if (stillThere) h->onFDIsSet(-1);
        }
        std::vector<IPtr<ITimerHandler>> due;
        for (Timer& t : timers)
            if (t.due <= Clock::now()) {
                // Counted from now and not from the old due time, so a late timer ticks once and
                // does not catch up in a burst.
                t.due = Clock::now() + t.interval;
                due.push_back(t.handler);
            }
        for (const auto& t : due) t->onTimer();
    }
}

tresult PLUGIN_API PollingRunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    if (!handler || fd < 0) return kInvalidArgument;
    handlers.push_back({IPtr<IEventHandler>(handler), fd});
    return kResultTrue;
}

tresult PLUGIN_API PollingRunLoop::unregisterEventHandler(IEventHandler* handler) {
    const auto before = handlers.size();
    // Removes every entry of this handler, whatever its descriptor, and drops the references held
    // for it.
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [&](const Handler& h) { return h.handler.get() == handler; }),
                   handlers.end());
    return handlers.size() < before ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API PollingRunLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    if (!handler) return kInvalidArgument;
    // An interval of zero becomes 1 ms, so that a timer is not due again immediately.
    const std::chrono::milliseconds interval(std::max<TimerInterval>(1, milliseconds));
    timers.push_back({IPtr<ITimerHandler>(handler), interval, Clock::now() + interval});
    return kResultTrue;
}

tresult PLUGIN_API PollingRunLoop::unregisterTimer(ITimerHandler* handler) {
    const auto before = timers.size();
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler.get() == handler; }),
                 timers.end());
    return timers.size() < before ? kResultTrue : kResultFalse;
}

}  // namespace kvxtest
