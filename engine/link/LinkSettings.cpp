/*
 * Sizes a receiver's delay: 100 samples give (7 + 2) * 16 = 144.
 */
#include "engine/link/LinkSettings.h"

#include <algorithm>

int32_t linkLatencySamples(int32_t maxBlockSize) {
    return ((std::clamp<int32_t>(maxBlockSize, 16, 4096) + 15) / 16 + 2) * 16;
}
