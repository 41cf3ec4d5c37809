// The zero-latency crossover over a run of samples as a wave: each section
// holds a different sample at a time (the first pair sample t, the next
// t - 1, ...), so that the sections' recursions run side by side instead of
// one after the other, two sections of both channels to a 256-bit register.
// The same operations in the same order as split, so the same bits.

#include "engine/multiband/ZeroLatencyCrossover.h"

#if defined(KVX_CROSSOVER_WAVE)
#include <immintrin.h>

// AVX without FMA: fused multiply-adds would round differently.
#pragma GCC push_options
#pragma GCC target("avx,no-fma")

namespace {

// Two sections on both channels: lanes {lo left, lo right, hi left, hi right}.
struct SectionPair {
    __m256d b0, b1, b2, a1, a2;
    __m256d s1, s2;
    __m256d out;
};

inline __m256d lanes(double lo, double hi) { return _mm256_set_pd(hi, hi, lo, lo); }

inline __m256d statePair(const double* lo, const double* hi) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lo)), _mm_loadu_pd(hi), 1);
}

inline void storeStatePair(__m256d v, double* lo, double* hi) {
    _mm_storeu_pd(lo, _mm256_castpd256_pd128(v));
    _mm_storeu_pd(hi, _mm256_extractf128_pd(v, 1));
}

// split's section step (tick2) on four lanes.
inline void tick(SectionPair& p, __m256d x) {
    const __m256d tiny = _mm256_set1_pd(1e-30);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(p.b0, x), p.s1);
    const __m256d n1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(p.b1, x), _mm256_mul_pd(p.a1, y)), p.s2);
    const __m256d n2 = _mm256_sub_pd(_mm256_mul_pd(p.b2, x), _mm256_mul_pd(p.a2, y));
    p.s1 = _mm256_andnot_pd(_mm256_cmp_pd(_mm256_and_pd(n1, absMask), tiny, _CMP_LT_OQ), n1);
    p.s2 = _mm256_andnot_pd(_mm256_cmp_pd(_mm256_and_pd(n2, absMask), tiny, _CMP_LT_OQ), n2);
    p.out = y;
}

inline void storeSample(__m128d v, double* left, double* right, int32_t i) {
    _mm_store_sd(left + i, v);
    _mm_storeh_pd(right + i, v);
}

}  // namespace

namespace {

struct Wave {
    SectionPair p0, p1, p2a, p2b, p3;
};

// A pair from two sections and their states; none for hi runs a section of
// zeros whose output nobody reads.
inline void makePair(SectionPair& p, const BiquadSection& lo, const double* lo1, const double* lo2,
                     const BiquadSection* hi, const double* hi1, const double* hi2) {
    const BiquadSection zero{0.0, 0.0, 0.0, 0.0, 0.0};
    const BiquadSection& h = hi ? *hi : zero;
    const double none[2] = {0.0, 0.0};
    p.b0 = lanes(lo.b0, h.b0);
    p.b1 = lanes(lo.b1, h.b1);
    p.b2 = lanes(lo.b2, h.b2);
    p.a1 = lanes(lo.a1, h.a1);
    p.a2 = lanes(lo.a2, h.a2);
    p.s1 = statePair(lo1, hi ? hi1 : none);
    p.s2 = statePair(lo2, hi ? hi2 : none);
    p.out = _mm256_setzero_pd();
}

inline void keepPair(const SectionPair& p, double* lo1, double* lo2, double* hi1, double* hi2) {
    double none[2];
    storeStatePair(p.s1, lo1, hi1 ? hi1 : none);
    storeStatePair(p.s2, lo2, hi2 ? hi2 : none);
}

}  // namespace

void ZeroLatencyCrossover::splitWave(const double* in0, const double* in1, int32_t n, double* const* band0,
                                     double* const* band1) {
    const bool three = bands_ == 3;
    Wave w;
    // Pair 0 holds the first low-pass and high-pass stages of crossover 0 on
    // sample t, pair 1 their second stages on t - 1; with three bands pair 2a
    // the all-pass of band 0 and crossover 1's first low-pass, pair 2b its
    // first high-pass (both on t - 2), pair 3 crossover 1's second stages on t - 3.
    makePair(w.p0, lowpass_[0], lowStates_[0][0].s1, lowStates_[0][0].s2, &highpass_[0], highStates_[0][0].s1,
             highStates_[0][0].s2);
    makePair(w.p1, lowpass_[0], lowStates_[0][1].s1, lowStates_[0][1].s2, &highpass_[0], highStates_[0][1].s1,
             highStates_[0][1].s2);
    if (three) {
        makePair(w.p2a, allpass_[1], allpassStates_[0][1].s1, allpassStates_[0][1].s2, &lowpass_[1],
                 lowStates_[1][0].s1, lowStates_[1][0].s2);
        makePair(w.p2b, highpass_[1], highStates_[1][0].s1, highStates_[1][0].s2, nullptr, nullptr, nullptr);
        makePair(w.p3, lowpass_[1], lowStates_[1][1].s1, lowStates_[1][1].s2, &highpass_[1], highStates_[1][1].s1,
                 highStates_[1][1].s2);
    }

    auto input = [&](int32_t t) {
        const __m128d x = _mm_loadh_pd(_mm_load_sd(in0 + t), in1 + t);
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(x), x, 1);
    };
    // One step of the wave at t; kAll: every stage holds a sample of the run.
    // The later stages step first, each from what the stage before it gave
    // one step earlier.
    auto stepThree = [&]<bool kAll>(int32_t t) {
        if (kAll || (t >= 3 && t - 3 < n)) {
            tick(w.p3, _mm256_permute2f128_pd(w.p2a.out, w.p2b.out, 0x21));
            storeSample(_mm256_castpd256_pd128(w.p3.out), band0[1], band1[1], t - 3);
            storeSample(_mm256_extractf128_pd(w.p3.out, 1), band0[2], band1[2], t - 3);
        }
        if (kAll || (t >= 2 && t - 2 < n)) {
            tick(w.p2a, w.p1.out);
            tick(w.p2b, _mm256_permute2f128_pd(w.p1.out, w.p1.out, 0x01));
            storeSample(_mm256_castpd256_pd128(w.p2a.out), band0[0], band1[0], t - 2);
        }
        if (kAll || (t >= 1 && t - 1 < n)) tick(w.p1, w.p0.out);
        if (kAll || t < n) tick(w.p0, input(t));
    };
    auto stepTwo = [&]<bool kAll>(int32_t t) {
        if (kAll || (t >= 1 && t - 1 < n)) {
            tick(w.p1, w.p0.out);
            storeSample(_mm256_castpd256_pd128(w.p1.out), band0[0], band1[0], t - 1);
            storeSample(_mm256_extractf128_pd(w.p1.out, 1), band0[1], band1[1], t - 1);
        }
        if (kAll || t < n) tick(w.p0, input(t));
    };
    // Steps t from 0 to n + depth - 1, where depth is the steps from a
    // sample's entry to its last band: filling, full from depth to n - 1, emptying.
    const int32_t depth = three ? 3 : 1;
    auto edge = [&](int32_t t) { three ? stepThree.template operator()<false>(t) : stepTwo.template operator()<false>(t); };
    for (int32_t t = 0; t < depth; ++t) edge(t);
    if (three) {
        for (int32_t t = depth; t < n; ++t) stepThree.template operator()<true>(t);
    } else {
        for (int32_t t = depth; t < n; ++t) stepTwo.template operator()<true>(t);
    }
    for (int32_t t = depth > n ? depth : n; t < n + depth; ++t) edge(t);

    keepPair(w.p0, lowStates_[0][0].s1, lowStates_[0][0].s2, highStates_[0][0].s1, highStates_[0][0].s2);
    keepPair(w.p1, lowStates_[0][1].s1, lowStates_[0][1].s2, highStates_[0][1].s1, highStates_[0][1].s2);
    if (three) {
        keepPair(w.p2a, allpassStates_[0][1].s1, allpassStates_[0][1].s2, lowStates_[1][0].s1, lowStates_[1][0].s2);
        keepPair(w.p2b, highStates_[1][0].s1, highStates_[1][0].s2, nullptr, nullptr);
        keepPair(w.p3, lowStates_[1][1].s1, lowStates_[1][1].s2, highStates_[1][1].s1, highStates_[1][1].s2);
    }
}

#pragma GCC pop_options
#endif
