#pragma once
// A monotonic clock: never jumps with changes of the wall-clock time.

#include <cstdint>

namespace kvx::platform {

// Nanoseconds since an unspecified, fixed moment.
int64_t steadyClockNanoseconds();

}  // namespace kvx::platform
