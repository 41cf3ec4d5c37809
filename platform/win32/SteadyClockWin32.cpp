#include <windows.h>

#include "platform/SteadyClock.h"

namespace kvx::platform {

int64_t steadyClockNanoseconds() {
    // Both calls cannot fail on any Windows since XP; the frequency is fixed at boot.
    static const int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<int64_t>(f.QuadPart) : int64_t{1};
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const int64_t ticks = now.QuadPart;
    // Whole seconds and the remainder apart, so ticks * 1e9 cannot overflow.
    return (ticks / frequency) * 1000000000 + (ticks % frequency) * 1000000000 / frequency;
}

}  // namespace kvx::platform
