/*
 * Designs the crossover's sections and runs them one sample at a time, with a faster route for
 * whole runs. configure turns frequencies into coefficients, and split feeds each sample through
 * them, peeling off the lowest band at each crossover and handing the rest upward. splitBlock
 * either loops over split or hands the run to splitWave, and both continue from the same filter
 * states, so calls may alternate between them. A change of coefficients leaves those states alone;
 * only reset, setSampleRate and a non-finite result clear them.
 */
#include "engine/multiband/ZeroLatencyCrossover.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/dsp/DspMath.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Both channels of a sample travel together, one lane each.
#if defined(__SSE2__)
using Pair = __m128d;
inline Pair loadPair(const double* p) { return _mm_loadu_pd(p); }
inline void storePair(double* p, Pair v) { _mm_storeu_pd(p, v); }
inline Pair addPair(Pair a, Pair b) { return _mm_add_pd(a, b); }
// v - v is 0 for a finite lane and NaN for an infinity or a NaN, and NaN never compares equal, so
// the mask is 3 only when both lanes are finite.
inline bool bothFinite(Pair v) { return _mm_movemask_pd(_mm_cmpeq_pd(_mm_sub_pd(v, v), _mm_setzero_pd())) == 3; }

// One section on both channels. Each state is flushed on its own, so a state
// that has decayed never holds a denormal while its partner is still large.
inline Pair tick2(const BiquadSection& c, double* s1, double* s2, Pair x) {
    const __m128d tiny = _mm_set1_pd(1e-30);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    // Transposed direct form II: the output needs only s1, and both new states are computed from
    // that output before either is stored.
    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(c.b0), x), _mm_loadu_pd(s1));
    const __m128d n1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_set1_pd(c.b1), x), _mm_mul_pd(_mm_set1_pd(c.a1), y)),
                                  _mm_loadu_pd(s2));
    const __m128d n2 = _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(c.b2), x), _mm_mul_pd(_mm_set1_pd(c.a2), y));
    // The comparison is false for a NaN, so a NaN state stays in place and split's check can still
    // see it.
    _mm_storeu_pd(s1, _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(n1, absMask), tiny), n1));
    _mm_storeu_pd(s2, _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(n2, absMask), tiny), n2));
    return y;
}
#else
struct Pair {
    double v[2];
};
inline Pair loadPair(const double* p) { return {{p[0], p[1]}}; }
inline void storePair(double* p, Pair x) { p[0] = x.v[0], p[1] = x.v[1]; }
inline Pair addPair(Pair a, Pair b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline bool bothFinite(Pair x) { return std::isfinite(x.v[0]) && std::isfinite(x.v[1]); }

// Same operations in the same order as the SSE2 version; x is a copy, so its lanes can be reused
// for the output.
inline Pair tick2(const BiquadSection& c, double* s1, double* s2, Pair x) {
    for (int ch = 0; ch < 2; ++ch) {
        const double y = c.b0 * x.v[ch] + s1[ch];
        const double n1 = c.b1 * x.v[ch] - c.a1 * y + s2[ch];
        const double n2 = c.b2 * x.v[ch] - c.a2 * y;
        s1[ch] = std::fabs(n1) < 1e-30 ? 0.0 : n1;
        s2[ch] = std::fabs(n2) < 1e-30 ? 0.0 : n2;
        x.v[ch] = y;
    }
    return x;
}
#endif

}  // namespace

int32_t ZeroLatencyCrossover::configure(int bands, const double* freqs) {
    bands_ = std::clamp(bands, 1, kMaxCrossoverBands);
    const int32_t crossovers = bands_ - 1;
    double sanitized[kMaxCrossovers];
    // Sanitising into a local array lets setSampleRate pass crossoverHz_ itself as freqs.
    sanitizeCrossoverFrequencies(bands_, freqs, sanitized, sampleRate_, 20.0, 20000.0, 1.0 / 3.0);
    for (int32_t k = 0; k < crossovers; ++k) {
        crossoverHz_[k] = sanitized[k];
        // Bounds only the design frequency, 23520 Hz at a rate of 48000; crossoverHz_ keeps the
        // sanitised value.
        const double f = std::max(1.0, std::min(sanitized[k], 0.49 * sampleRate_));  // even at absurd rates
        const double w = 2.0 * kPi * f / sampleRate_;
        const double c = std::cos(w);
        const double alpha = std::sin(w) * 0.7071067811865475;
        // Second-order Butterworth sections, each run twice in split to give fourth order. For f =
        // 12000 at 48000, c is 0, alpha 0.7071 and n 0.5858, so a2 is 0.1716 and the low-pass b
        // values 0.2929, 0.5858, 0.2929: a gain of 1 at DC.
        const double n = 1.0 / (1.0 + alpha);
        const double a1 = -2.0 * c * n;
        const double a2 = (1.0 - alpha) * n;
        lowpass_[k] = {0.5 * (1.0 - c) * n, (1.0 - c) * n, 0.5 * (1.0 - c) * n, a1, a2};
        highpass_[k] = {0.5 * (1.0 + c) * n, -(1.0 + c) * n, 0.5 * (1.0 + c) * n, a1, a2};
        // The twice-run low-pass and high-pass sum to this all-pass, which has the same poles, so
        // one section gives a lower band the phase of that crossover.
        allpass_[k] = {a2, a1, 1.0, a1, a2};
    }
    return crossovers;
}

void ZeroLatencyCrossover::reset() {
    clearChannel(0);
    clearChannel(1);
}

// Covers every crossover, not just the configured ones, so that raising the band count later does
// not bring back old states.
void ZeroLatencyCrossover::clearChannel(int ch) {
    for (int32_t k = 0; k < kMaxCrossovers; ++k) {
        for (StereoState* st : {&lowStates_[k][0], &lowStates_[k][1], &highStates_[k][0], &highStates_[k][1]})
            st->s1[ch] = st->s2[ch] = 0.0;
        for (StereoState& st : allpassStates_[k]) st.s1[ch] = st.s2[ch] = 0.0;
    }
}

void ZeroLatencyCrossover::setSampleRate(double rate) {
    // Must precede configure, which designs from sampleRate_.
    sampleRate_ = kvx::sanitizeRate(rate);
    configure(bands_, crossoverHz_);
    reset();
}

void ZeroLatencyCrossover::split(const double in[2], double out[][2]) {
    const int32_t last = bands_ - 1;
    Pair x = loadPair(in);
    for (int32_t k = 0; k < last; ++k) {
        // The low branch runs first because the high-pass below overwrites x with the input of the
        // next crossover.
        Pair low = tick2(lowpass_[k], lowStates_[k][0].s1, lowStates_[k][0].s2, x);
        low = tick2(lowpass_[k], lowStates_[k][1].s1, lowStates_[k][1].s2, low);
        x = tick2(highpass_[k], highStates_[k][0].s1, highStates_[k][0].s2, x);
        x = tick2(highpass_[k], highStates_[k][1].s1, highStates_[k][1].s2, x);
        // With four bands, band 0 passes all-passes 1 and 2, band 1 passes 2, and the top two
        // bands none.
        for (int32_t j = k + 1; j < last; ++j)
            low = tick2(allpass_[j], allpassStates_[k][j].s1, allpassStates_[k][j].s2, low);
        storePair(out[k], low);
    }
    storePair(out[last], x);

    // A NaN or infinity would otherwise circulate in the recursion for good:
    // the channel it reached starts again from silence.
    Pair sum = loadPair(out[0]);
    // One sum tests all bands at once: an infinity or NaN in one of them cannot cancel out, as
    // opposite infinities add to NaN.
    for (int32_t b = 1; b <= last; ++b) sum = addPair(sum, loadPair(out[b]));
    if (bothFinite(sum)) return;
    for (int ch = 0; ch < 2; ++ch) {
        double total = 0.0;
        for (int32_t b = 0; b <= last; ++b) total += out[b][ch];
        if (std::isfinite(total)) continue;
        // The other channel keeps its states and its output.
        clearChannel(ch);
        for (int32_t b = 0; b <= last; ++b) out[b][ch] = 0.0;
    }
}

#if defined(KVX_CROSSOVER_WAVE)
namespace {
// Chosen while the module loads: the audio thread's first block must not run a
// guarded static initialisation, which may lock.
const bool waveCpu = [] {
    // Needed before the query because this runs during static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

// Far below the largest double even after the gains of four sections in a row.
constexpr double kWaveBound = 1e100;
}  // namespace

// Checks the states as well as the input, since an earlier run may have left large ones. A single
// sample of 1e101 sends the whole run through split.
bool ZeroLatencyCrossover::waveSafe(const double* in0, const double* in1, int32_t n) const {
    bool bounded = true;  // false for a NaN too
    for (int32_t i = 0; i < n; ++i) bounded &= std::fabs(in0[i]) <= kWaveBound && std::fabs(in1[i]) <= kWaveBound;
    auto check = [&](const StereoState& s) {
        for (int ch = 0; ch < 2; ++ch)
            bounded &= std::fabs(s.s1[ch]) <= kWaveBound && std::fabs(s.s2[ch]) <= kWaveBound;
    };
    // Only sections in use count: with two bands that is crossover 0 and no all-pass.
    for (int32_t k = 0; k < bands_ - 1; ++k) {
        check(lowStates_[k][0]), check(lowStates_[k][1]), check(highStates_[k][0]), check(highStates_[k][1]);
        for (int32_t j = k + 1; j < bands_ - 1; ++j) check(allpassStates_[k][j]);
    }
    return bounded;
}
#endif

void ZeroLatencyCrossover::splitBlock(const double* in0, const double* in1, int32_t n, double* const* band0,
                                      double* const* band1) {
#if defined(KVX_CROSSOVER_WAVE)
    // waveCpu guards the AVX code, and splitWave has sections laid out for two or three bands
    // only.
    if (waveCpu && (bands_ == 2 || bands_ == 3) && waveSafe(in0, in1, n)) {
        splitWave(in0, in1, n, band0, band1);
        return;
    }
#endif
    double out[kMaxCrossoverBands][2];
    for (int32_t i = 0; i < n; ++i) {
        const double in[2] = {in0[i], in1[i]};
        split(in, out);
        for (int32_t b = 0; b < bands_; ++b) {
            band0[b][i] = out[b][0];
            band1[b][i] = out[b][1];
        }
    }
}
