#include "kvx/TimerRunLoop.h"

#if SMTG_OS_LINUX
#include <algorithm>
#include <mutex>
#include <vector>

namespace kvx {
namespace {

// Raw pointers with manual references: unloading the module frees the list but
// releases no loop, since the host's objects may already be gone by then.
struct LoopList {
    std::mutex mutex;
    std::vector<Steinberg::Linux::IRunLoop*> loops;
};

LoopList& loopList() {
    static LoopList list;
    return list;
}

// Held while watchers are told, so that an unwatched one is never called after.
// A watcher may take the loop list's lock under it; the reverse never happens.
struct WatcherList {
    std::mutex mutex;
    std::vector<TimerRunLoopWatcher*> watchers;
};

WatcherList& watcherList() {
    static WatcherList list;
    return list;
}

void tellWatchers() {
    WatcherList& list = watcherList();
    std::lock_guard<std::mutex> lock(list.mutex);
    for (TimerRunLoopWatcher* watcher : list.watchers) watcher->timerRunLoopsChanged();
}

thread_local const TimerRunLoopScope* tInnermostScope = nullptr;

}  // namespace

// Scopes form a stack through outer, so they must end in reverse order on the thread that opened
// them.
TimerRunLoopScope::TimerRunLoopScope(Steinberg::Linux::IRunLoop* runLoop)
    : loop(runLoop), outer(tInnermostScope) {
    tInnermostScope = this;
}

TimerRunLoopScope::~TimerRunLoopScope() { tInnermostScope = outer; }

void addTimerRunLoop(Steinberg::Linux::IRunLoop* loop) {
    if (!loop) return;
    LoopList& list = loopList();
    loop->addRef();
    {
        std::lock_guard<std::mutex> lock(list.mutex);
        list.loops.push_back(loop);
    }
    tellWatchers();
}

void removeTimerRunLoop(Steinberg::Linux::IRunLoop* loop) {
    if (!loop) return;
    LoopList& list = loopList();
    {
        std::lock_guard<std::mutex> lock(list.mutex);
        auto it = std::find(list.loops.rbegin(), list.loops.rend(), loop);
        if (it == list.loops.rend()) return;
        list.loops.erase(std::next(it).base());
    }
    tellWatchers();
    loop->release();
}

bool isTimerRunLoopAdded(Steinberg::Linux::IRunLoop* loop) {
    if (!loop) return false;
    LoopList& list = loopList();
    std::lock_guard<std::mutex> lock(list.mutex);
    return std::find(list.loops.begin(), list.loops.end(), loop) != list.loops.end();
}

void watchTimerRunLoops(TimerRunLoopWatcher* watcher) {
    if (!watcher) return;
    WatcherList& list = watcherList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.watchers.push_back(watcher);
}

void unwatchTimerRunLoops(TimerRunLoopWatcher* watcher) {
    WatcherList& list = watcherList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.watchers.erase(std::remove(list.watchers.begin(), list.watchers.end(), watcher), list.watchers.end());
}

Steinberg::IPtr<Steinberg::Linux::IRunLoop> currentTimerRunLoop() {
    // A scope around a null loop yields null; the list is not consulted.
    if (tInnermostScope) return Steinberg::IPtr<Steinberg::Linux::IRunLoop>(tInnermostScope->loop);
    LoopList& list = loopList();
    std::lock_guard<std::mutex> lock(list.mutex);
    if (list.loops.empty()) return {};
    return Steinberg::IPtr<Steinberg::Linux::IRunLoop>(list.loops.back());
}

}  // namespace kvx
#endif
