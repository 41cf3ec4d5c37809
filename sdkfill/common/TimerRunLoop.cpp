/*
 * Chooses the Linux host run loop to hand out. The innermost scope open on the calling thread
 * wins; without one, the loop added last to a list shared by all threads is used.
 */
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
    // Referenced before it is listed, so a removal on another thread cannot release a reference
    // not yet taken.
    loop->addRef();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.loops.push_back(loop);
}

void removeTimerRunLoop(Steinberg::Linux::IRunLoop* loop) {
    if (!loop) return;
    LoopList& list = loopList();
    {
        std::lock_guard<std::mutex> lock(list.mutex);
        // Searches from the back, so with A, B, A listed, removing A leaves A, B.
        auto it = std::find(list.loops.rbegin(), list.loops.rend(), loop);
        if (it == list.loops.rend()) return;
        list.loops.erase(std::next(it).base());
    }
    // Done after unlocking, so the host's code never runs under the mutex.
    loop->release();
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
