/*
 * Pairs pffft's aligned allocation with its matching free, since this memory must not go to
 * delete.
 */
#include "engine/dsp/AlignedBuffer.h"

#include <pffft.h>

#include <cstring>

void freeAlignedBuffer(float* p) { pffft_aligned_free(p); }

AlignedBuffer makeAlignedBuffer(int32_t count) {
    // A count of 0 or less still requests one float.
    const size_t bytes = static_cast<size_t>(count > 0 ? count : 1) * sizeof(float);
    auto* p = static_cast<float*>(pffft_aligned_malloc(bytes));
    if (p) std::memset(p, 0, bytes);
    return AlignedBuffer(p);
}
