/*
 * Turns frequency, Q and depth into biquad coefficients, and measures the gain of a finished
 * section. Each design first sanitizes the rate, then bounds frequency and Q, takes the cosine and
 * alpha from angles, and divides by a0 in normalised. designFocus chains these designs into a band
 * and uses sectionMagnitudeSquared to level it. Nothing here keeps state between calls.
 */
#include "engine/dsp/Biquad.h"

#include "engine/dsp/DspMath.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Frequency and Q rules shared by every key, reject and monitor design.
double designFrequency(double freq, double sampleRate) {
    if (!std::isfinite(freq)) freq = 1000.0;
    if (freq < 10.0) freq = 10.0;
    // The upper limit comes last and so beats the 10 Hz floor: a rate of 20 gives 9 Hz. It keeps w
    // at or below 0.9 pi, where the sine, and with it alpha, stays positive.
    const double top = 0.45 * sampleRate;
    return freq > top ? top : freq;
}

double designQ(double q) {
    if (!(q >= 0.1)) return 0.1;  // NaN too
    return q > 40.0 ? 40.0 : q;
}

struct Angles {
    double cosw;
    double alpha;
};

Angles angles(double freq, double q, double sampleRate) {
    const double w = 2.0 * kPi * freq / sampleRate;
    return {std::cos(w), std::sin(w) * 0.5 / q};
}

BiquadSection normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    const double inv = 1.0 / a0;
    return {b0 * inv, b1 * inv, b2 * inv, a1 * inv, a2 * inv};
}

}  // namespace

BiquadSection designHighPass(double freq, double q, double sampleRate) {
    const double sr = kvx::sanitizeRate(sampleRate);
    const Angles a = angles(designFrequency(freq, sr), designQ(q), sr);
    const double k = 1.0 + a.cosw;
    return normalised(k * 0.5, -k, k * 0.5, 1.0 + a.alpha, -2.0 * a.cosw, 1.0 - a.alpha);
}

BiquadSection designLowPass(double freq, double q, double sampleRate) {
    const double sr = kvx::sanitizeRate(sampleRate);
    const Angles a = angles(designFrequency(freq, sr), designQ(q), sr);
    const double k = 1.0 - a.cosw;
    return normalised(k * 0.5, k, k * 0.5, 1.0 + a.alpha, -2.0 * a.cosw, 1.0 - a.alpha);
}

BiquadSection designBandPass(double freq, double q, double sampleRate) {
    const double sr = kvx::sanitizeRate(sampleRate);
    const Angles a = angles(designFrequency(freq, sr), designQ(q), sr);
    return normalised(a.alpha, 0.0, -a.alpha, 1.0 + a.alpha, -2.0 * a.cosw, 1.0 - a.alpha);
}

BiquadSection designNotch(double freq, double q, double depthDb, double sampleRate) {
    const double sr = kvx::sanitizeRate(sampleRate);
    const Angles a = angles(designFrequency(freq, sr), designQ(q), sr);
    // An infinite depth counts as no cut, not as the 96 dB maximum.
    if (!std::isfinite(depthDb)) depthDb = 0.0;
    depthDb = kvx::clampd(depthDb, 0.0, 96.0);
    // Cuts to exactly u at the centre instead of to silence.
    const double u = std::pow(10.0, -depthDb / 20.0);
    // At the centre only the alpha terms remain, so the gain is u: 20 dB gives 0.1. At 0 dB u is
    // 1, numerator equals denominator and the signal passes unchanged.
    return normalised(1.0 + a.alpha * u, -2.0 * a.cosw, 1.0 - a.alpha * u, 1.0 + a.alpha, -2.0 * a.cosw,
                      1.0 - a.alpha);
}

FocusEdges focusEdges(double focusHz, double widthOct) {
    if (!std::isfinite(focusHz)) focusHz = 150.0;
    if (!std::isfinite(widthOct)) widthOct = 0.5;
    // Half the width goes to each side in octaves: 150 Hz and 1 octave give edges near 106.1 and
    // 212.1 Hz.
    const double h = kvx::clampd(widthOct, 0.1, 4.0) * 0.5;
    return {focusHz * std::exp2(-h), focusHz * std::exp2(h)};
}

// out needs room for 8 sections when steep, otherwise 4; the high-passes come first, then the
// low-passes.
int32_t designFocus(double focusHz, double widthOct, bool steep, double sampleRate, BiquadSection* out) {
    const double sr = kvx::sanitizeRate(sampleRate);
    const FocusEdges e = focusEdges(focusHz, widthOct);
    const double* qs = steep ? kButterworthQ8 : kButterworthQ4;
    const int32_t perEdge = steep ? 4 : 2;
    for (int32_t i = 0; i < perEdge; ++i) out[i] = designHighPass(e.low, qs[i], sr);
    for (int32_t i = 0; i < perEdge; ++i) out[perEdge + i] = designLowPass(e.high, qs[i], sr);
    const int32_t n = 2 * perEdge;

    // Unity gain at the geometric centre of the edges as actually designed.
    const double fc = std::sqrt(designFrequency(e.low, sr) * designFrequency(e.high, sr));
    double b = 1.0;
    for (int32_t i = 0; i < n; ++i) b *= sectionMagnitudeSquared(out[i], fc, sr);
    // b is a squared gain, hence the root: 0.25 means a gain of 0.5 and g = 2. Scaling one
    // numerator levels the whole cascade and leaves the poles alone; a vanishing or NaN b skips
    // it.
    if (b > 1e-30) {
        const double g = 1.0 / std::sqrt(b);
        out[0].b0 *= g;
        out[0].b1 *= g;
        out[0].b2 *= g;
    }
    return n;
}

// Evaluates numerator and denominator on the unit circle. Both imaginary parts have their sign
// flipped, which squaring cancels.
double sectionMagnitudeSquared(const BiquadSection& s, double freq, double sampleRate) {
    const double w = 2.0 * kPi * freq / kvx::sanitizeRate(sampleRate);
    const double c1 = std::cos(w), c2 = std::cos(2.0 * w);
    const double s1 = std::sin(w), s2 = std::sin(2.0 * w);
    const double nr = s.b0 + s.b1 * c1 + s.b2 * c2;
    const double ni = s.b1 * s1 + s.b2 * s2;
    const double dr = 1.0 + s.a1 * c1 + s.a2 * c2;
    const double di = s.a1 * s1 + s.a2 * s2;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}
