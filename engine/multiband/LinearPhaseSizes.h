#pragma once
// Partition, FIR length and latency of the linear-phase crossover by sample
// rate: twice the lengths from 64 kHz, four times from 128 kHz, so the split
// keeps the same resolution in Hz.

#include <cstdint>

#include "engine/dsp/DspMath.h"

inline int32_t linearPhaseRateFactor(double sampleRate) {
    const double sr = kvx::sanitizeRate(sampleRate);
    if (sr >= 128000.0) return 4;
    if (sr >= 64000.0) return 2;
    return 1;
}
inline int32_t linearPhasePartition(double sampleRate) { return 512 * linearPhaseRateFactor(sampleRate); }
inline int32_t linearPhaseFirLength(double sampleRate) { return 4096 * linearPhaseRateFactor(sampleRate); }
// The partition plus the FIR's centre tap: 2559, 5119 or 10239 samples.
inline int32_t linearPhaseLatency(double sampleRate) { return 2560 * linearPhaseRateFactor(sampleRate) - 1; }
