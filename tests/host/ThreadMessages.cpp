/*
 * Pumps the calling thread's message queue until enough WM_TIMER messages have gone through it or
 * a deadline has passed.
 */
#include "tests/host/ThreadMessages.h"

#if SMTG_OS_WINDOWS

#include <windows.h>

namespace kvxtest {

int serveTimerTicks(int ticks, unsigned timeoutMs) {
    int served = 0;
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (served < ticks) {
        MSG msg;
        // Also checked here, so that messages behind the last wanted tick stay in the queue.
        while (served < ticks && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER) ++served;
            DispatchMessageW(&msg);
        }
        const ULONGLONG now = GetTickCount64();
        // Leaving here once the time is up also keeps the unsigned end - now below from wrapping
        // around.
        if (served >= ticks || now >= end) break;
        // Sleeps until a message arrives or the time is up.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
    return served;
}

}  // namespace kvxtest

#endif  // SMTG_OS_WINDOWS
