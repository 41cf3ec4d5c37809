/*
 * Keeps each registration of a host run loop paired with one removal: taking registers the loop,
 * releasing removes it and clears the pointer that marks the lease as held. Outside Linux nothing
 * is stored.
 */
#include "plugin/controller/HostRunLoopLease.h"

#include <new>

#if SMTG_OS_LINUX
#include "kvx/TimerRunLoop.h"
#endif

namespace KorvaneVX {

#if SMTG_OS_LINUX

void HostRunLoopLease::take(Steinberg::FUnknown* hostContext) {
    // Comes before the null test, so even a null context ends the earlier lease and no loop stays
    // registered without an owner.
    release();
    if (!hostContext) return;
    Steinberg::FUnknownPtr<Steinberg::Linux::IRunLoop> offered(hostContext);
    if (!offered) return;
    loop = offered.get();
    kvx::addTimerRunLoop(loop);
}

void HostRunLoopLease::release() {
    // Makes a second release harmless, as when the destructor follows an explicit one.
    if (!loop) return;
    kvx::removeTimerRunLoop(loop);
    loop = nullptr;
}

bool HostRunLoopLease::held() const { return static_cast<bool>(loop); }

Steinberg::Timer* HostRunLoopLease::createTimer(Steinberg::ITimerCallback* callback,
                                                Steinberg::uint32 intervalMilliseconds) const {
    // Lasts until the function returns, so it covers the create call and also ends when that
    // throws.
    const kvx::TimerRunLoopScope ownLoop(loop);
    try {
        return Steinberg::Timer::create(callback, intervalMilliseconds);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

#else

void HostRunLoopLease::take(Steinberg::FUnknown*) {}
void HostRunLoopLease::release() {}
bool HostRunLoopLease::held() const { return false; }

Steinberg::Timer* HostRunLoopLease::createTimer(Steinberg::ITimerCallback* callback,
                                                Steinberg::uint32 intervalMilliseconds) const {
    try {
        return Steinberg::Timer::create(callback, intervalMilliseconds);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

#endif

}  // namespace KorvaneVX
