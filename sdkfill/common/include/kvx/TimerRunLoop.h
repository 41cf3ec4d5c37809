#pragma once
// The run loops that SDK Timers use on Linux, where a plug-in has no event loop
// of its own and must run its timers on the host's (IRunLoop). Whoever receives
// the host's run loop adds it for as long as it may be used and removes it again;
// a Timer made meanwhile registers with the loop of the caller's scope, or else
// with the loop added last, and watchers hear of every change. Calls come from
// the host's user-interface thread; the list itself is guarded all the same.

#include "pluginterfaces/base/fplatform.h"

#if SMTG_OS_LINUX
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace kvx {

// Holds a reference until the matching removeTimerRunLoop. Null is ignored.
void addTimerRunLoop(Steinberg::Linux::IRunLoop* loop);

// Drops one earlier addition of this loop; a loop never added is ignored.
void removeTimerRunLoop(Steinberg::Linux::IRunLoop* loop);

// The loop of the innermost TimerRunLoopScope on this thread (null included),
// else the loop added last and not yet removed, or null.
Steinberg::IPtr<Steinberg::Linux::IRunLoop> currentTimerRunLoop();

// Whether the loop is added now (and not removed as often as it was added).
bool isTimerRunLoopAdded(Steinberg::Linux::IRunLoop* loop);

// Hears of every addition and removal, so that what found no loop yet can make its
// timer once one comes, and leave a loop that is gone. Told on the thread that
// added or removed the loop, after the list changed and outside its lock; the
// watcher may make or stop timers then, but must not add or remove loops or
// watchers.
class TimerRunLoopWatcher {
public:
    virtual void timerRunLoopsChanged() = 0;

protected:
    ~TimerRunLoopWatcher() = default;
};

void watchTimerRunLoops(TimerRunLoopWatcher* watcher);
// Once it returns, the watcher is not told again and no call to it is running.
void unwatchTimerRunLoops(TimerRunLoopWatcher* watcher);

// While it lives, Timers made on this thread use this loop, or none when it is
// null: a plug-in object that knows its own host's loop makes its timers there,
// even when several hosts in one process have added theirs.
class TimerRunLoopScope {
public:
    explicit TimerRunLoopScope(Steinberg::Linux::IRunLoop* loop);
    ~TimerRunLoopScope();
    TimerRunLoopScope(const TimerRunLoopScope&) = delete;
    TimerRunLoopScope& operator=(const TimerRunLoopScope&) = delete;

private:
    Steinberg::Linux::IRunLoop* loop;
    const TimerRunLoopScope* outer;
    friend Steinberg::IPtr<Steinberg::Linux::IRunLoop> currentTimerRunLoop();
};

}  // namespace kvx
#endif
