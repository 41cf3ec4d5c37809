/*
 * Reads the monotonic clock as a single nanosecond count, unaffected by changes to the wall-clock
 * time.
 */
#include <time.h>

#include "platform/SteadyClock.h"

namespace kvx::platform {

int64_t steadyClockNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + static_cast<int64_t>(ts.tv_nsec);
}

}  // namespace kvx::platform
