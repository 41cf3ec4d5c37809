#pragma once
#include <cstdint>

// A repeatable noise source for test signals: one linear congruential step, then
// a sample in [-0.5, 0.5] from sixteen of its bits.
inline double testNoise(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>((state >> 8) & 0xffff) / 65535.0 - 0.5;
}
