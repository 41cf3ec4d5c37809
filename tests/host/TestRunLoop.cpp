/*
 * Keeps timers with their due times against a clock that advance() moves from one due time to the
 * next, calling pump() at each stop. Callbacks may register or unregister timers while this runs,
 * so no iterator into the timer list is used after a callback. Event handlers are only stored and
 * counted; nothing here calls them.
 */
#include "tests/host/TestRunLoop.h"

#if SMTG_OS_LINUX

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Linux;

namespace kvxtest {

void TestRunLoop::moveClockTo(uint64 time) {
    if (time == now) return;
    now = time;
    if (clockListener) clockListener(now);
}

void TestRunLoop::advance(uint64 milliseconds) {
    const uint64 target = now + milliseconds;
    for (;;) {
        // Searched afresh on each pass, as pump() changes due times. Timers of 10 and 15 ms set at
        // 0 make advance(30) stop at 10, 15, 20 and 30, where both fire.
        auto earliest = std::min_element(timers.begin(), timers.end(),
                                         [](const Timer& x, const Timer& y) { return x.due < y.due; });
        if (earliest == timers.end() || earliest->due > target) break;
        moveClockTo(std::max(now, earliest->due));
        pump();
    }
    moveClockTo(target);
}

void TestRunLoop::pump() {
    // Timers may be added or removed by the callbacks: pick the due ones first
    // and look each up again before it fires.
    std::vector<std::pair<uint64, uint64>> due;  // (due time, serial)
    for (const Timer& t : timers)
        if (t.due <= now) due.emplace_back(t.due, t.serial);
    // Timers due at the same time fire in the order they were registered, by serial.
    std::sort(due.begin(), due.end());
    for (const auto& entry : due) {
        auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.serial == entry.second; });
        // An earlier callback in this round removed the timer.
        if (it == timers.end()) continue;
        // Set before the callback, which may invalidate the iterator. Counting from now means an
        // overdue timer fires once and does not catch up on missed periods.
        it->due = now + it->interval;
        // This extra reference keeps the handler alive if it unregisters itself in onTimer.
        IPtr<ITimerHandler> handler = it->handler;
        handler->onTimer();
    }
}

tresult PLUGIN_API TestRunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    if (!handler) return kInvalidArgument;
    eventHandlers.push_back({IPtr<IEventHandler>(handler), fd});
    return kResultTrue;
}

tresult PLUGIN_API TestRunLoop::unregisterEventHandler(IEventHandler* handler) {
    const auto before = eventHandlers.size();
    eventHandlers.erase(std::remove_if(eventHandlers.begin(), eventHandlers.end(),
                                       [&](const EventHandler& e) { return e.handler.get() == handler; }),
                        eventHandlers.end());
    return eventHandlers.size() < before ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API TestRunLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    if (!handler) return kInvalidArgument;
    // With an interval of 0 a fired timer would be due again at once, and the loop in advance()
    // would never end.
    const uint64 interval = std::max<uint64>(1, milliseconds);
    timers.push_back({IPtr<ITimerHandler>(handler), interval, now + interval, nextSerial++});
    return kResultTrue;
}

tresult PLUGIN_API TestRunLoop::unregisterTimer(ITimerHandler* handler) {
    const auto before = timers.size();
    // Removes all timers of this handler, whatever their intervals.
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler.get() == handler; }),
                 timers.end());
    return timers.size() < before ? kResultTrue : kResultFalse;
}

}  // namespace kvxtest
#endif  // SMTG_OS_LINUX
