#pragma once
// Conversions every engine part shares: milliseconds to samples, safe rates.

#include <cmath>
#include <cstdint>

namespace kvx {

// A sample rate that is not positive or not finite counts as 48000.
inline double sanitizeRate(double sr) { return (std::isfinite(sr) && sr > 0.0) ? sr : 48000.0; }

// Nearest integer, halves away from zero.
inline int64_t roundHalfAway(double x) { return static_cast<int64_t>(std::round(x)); }

inline double clampd(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

// Smallest power of two that is at least n (n >= 1).
inline uint64_t nextPow2AtLeast(uint64_t n) {
    uint64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// |x|, or 0 for a value that is not finite (detection treats those as silence).
// One compare, which the compiler turns into a mask instead of a branch.
inline double magnitudeOrZero(double x) {
    const double a = std::fabs(x);
    return a <= 1.7976931348623157e308 ? a : 0.0;
}

// Smoothstep used by every fade: F^2 (3 - 2F).
inline double smoothstep(double f) { return f * f * (3.0 - 2.0 * f); }

}  // namespace kvx

// Lookahead in samples for a rate and a time, never above maxMs.
int32_t lookaheadSamples(double sampleRate, double ms, double maxMs);
