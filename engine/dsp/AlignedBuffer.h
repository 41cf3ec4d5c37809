#pragma once
// Owning handle of a zeroed float buffer aligned for the FFT's vector loads.

#include <cstdint>
#include <memory>

void freeAlignedBuffer(float* p);

struct AlignedBufferDeleter {
    void operator()(float* p) const noexcept { freeAlignedBuffer(p); }
};
using AlignedBuffer = std::unique_ptr<float[], AlignedBufferDeleter>;

// count zeroed floats on a 64-byte boundary; empty when the memory is not there.
AlignedBuffer makeAlignedBuffer(int32_t count);
