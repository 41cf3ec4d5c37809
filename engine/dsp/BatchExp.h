#pragma once
// exp over an array, several lanes at a time: no call per element, no branch. Within
// about 2 units in the last place of std::exp for finite inputs in [-700, 700]
// (inputs are clamped to that range). The gain envelope's release
// needs one exp per sample; done a block at a time this costs a fraction of
// the library call.

#include <cstdint>

namespace kvx {

void batchExp(const double* x, double* y, int32_t n);
// The two-lane form any x86-64 CPU runs. batchExp takes a four-lane form with
// the same results where the CPU has one (batchExpIsWide).
void batchExpBaseline(const double* x, double* y, int32_t n);
bool batchExpIsWide();

}  // namespace kvx
