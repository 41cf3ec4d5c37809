#pragma once
// Drum-like benchmark material at 48 kHz: decaying hits every 250 ms with quiet
// bleed between them.

#include <cmath>
#include <numbers>
#include <vector>

namespace kvxbench {

inline std::vector<float> drumSignal(size_t n, double phase) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i % 12000) / 48000.0;
        const double hit = std::exp(-t * 30.0) * std::sin(2 * std::numbers::pi * 180 * t + phase);
        const double bleed = 0.003 * std::sin(2 * std::numbers::pi * 2300 * static_cast<double>(i) / 48000.0);
        v[i] = static_cast<float>(0.8 * hit + bleed);
    }
    return v;
}

}  // namespace kvxbench
