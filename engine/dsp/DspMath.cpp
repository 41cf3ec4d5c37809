/*
 * Converts a lookahead time to whole samples, limited by a maximum time that itself stops at 1000
 * ms.
 */
#include "engine/dsp/DspMath.h"

#include <algorithm>

int32_t lookaheadSamples(double sampleRate, double ms, double maxMs) {
    const double sr = kvx::sanitizeRate(sampleRate);
    const double maxClamped = (maxMs > 0.0) ? std::min(maxMs, 1000.0) : 0.0;  // NaN -> 0
    const double cap = maxClamped * sr * 0.001;
    const int64_t capSamples = cap > 0.0 ? kvx::roundHalfAway(std::min(cap, 1e8)) : 0;
    const double want = sr * ms * 0.001;
    const int64_t wantSamples = want > 0.0 ? kvx::roundHalfAway(std::min(want, 1e8)) : 0;  // NaN -> 0
    // 5 ms at 48000 is 240 samples, but maxMs 2 caps it at 96.
    return static_cast<int32_t>(std::min(wantSamples, capSamples));
}
