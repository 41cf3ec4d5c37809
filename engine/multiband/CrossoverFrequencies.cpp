#include "engine/multiband/CrossoverFrequencies.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/DspMath.h"

void sanitizeCrossoverFrequencies(int bands, const double* in, double* out, double sampleRate, double minHz,
                                  double maxHz, double minOctaves) {
    const int c = std::clamp(bands, 1, kMaxCrossoverBands) - 1;
    if (c < 1) return;
    const double cap = std::min(0.45 * kvx::sanitizeRate(sampleRate), maxHz);
    const double ratio = std::exp2(minOctaves);

    for (int i = 0; i < c; ++i) out[i] = std::isfinite(in[i]) ? in[i] : minHz;
    std::sort(out, out + c);
    // Up from the bottom, then down from the cap: the cap wins over the floor
    // for the upper frequencies, the floor wins again for the lowest.
    out[0] = std::max(out[0], minHz);
    for (int i = 1; i < c; ++i) out[i] = std::max(out[i - 1] * ratio, out[i]);
    out[c - 1] = std::min(out[c - 1], cap);
    for (int i = c - 2; i >= 0; --i) out[i] = std::min(out[i + 1] / ratio, out[i]);
    out[0] = std::max(out[0], std::min(minHz, cap));
}

namespace {

// Magnitude of a fourth-order Linkwitz-Riley low-pass at fc.
double lowShare(double fc, double hz) {
    if (!(fc > 0.0)) return 0.0;
    const double r = hz / fc;
    const double r2 = r * r;
    return 1.0 / (1.0 + r2 * r2);
}

}  // namespace

double crossoverBandMagnitude(int band, int bands, const double* freqs, double hz) {
    if (bands <= 1) return 1.0;
    if (band < 0 || band >= bands) return 0.0;
    double m = 1.0;
    for (int i = 0; i < band; ++i) m *= 1.0 - lowShare(freqs[i], hz);
    if (band < bands - 1) m *= lowShare(freqs[band], hz);
    return m;
}
