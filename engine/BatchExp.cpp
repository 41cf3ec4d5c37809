#include "engine/BatchExp.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvx {

namespace {

// x = k ln2 + r with |r| <= ln2 / 2; exp(r) by its series to r^13 / 13!, whose
// first omitted term is below 1e-17 there; 2^k built in the exponent bits.
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // few mantissa bits: k * kLn2Hi is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
// 1.5 * 2^52 rounds to an integer; + 1023 leaves the biased exponent in the low bits.
constexpr double kShift = 6755399441055744.0 + 1023.0;
constexpr double kSeries[12] = {1.0 / 6227020800, 1.0 / 479001600, 1.0 / 39916800, 1.0 / 3628800,
                                1.0 / 362880,     1.0 / 40320,     1.0 / 5040,     1.0 / 720,
                                1.0 / 120,        1.0 / 24,        1.0 / 6,        1.0 / 2};

double expOne(double v) {
    v = v < -700.0 ? -700.0 : (v > 700.0 ? 700.0 : v);
    const double shifted = v * kInvLn2 + kShift;
    const double k = shifted - kShift;
    const double r = (v - k * kLn2Hi) - k * kLn2Lo;
    double p = kSeries[0];
    for (int j = 1; j < 12; ++j) p = p * r + kSeries[j];
    p = p * r + 1.0;
    p = p * r + 1.0;
    return p * std::bit_cast<double>(std::bit_cast<uint64_t>(shifted) << 52);
}

}  // namespace

void batchExp(const double* x, double* y, int32_t n) {
    int32_t i = 0;
#if defined(__SSE2__)
    // The same arithmetic as expOne, two lanes at a time.
    const __m128d lo = _mm_set1_pd(-700.0), hi = _mm_set1_pd(700.0), shift = _mm_set1_pd(kShift);
    const __m128d one = _mm_set1_pd(1.0);
    for (; i + 2 <= n; i += 2) {
        const __m128d v = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(x + i), lo), hi);
        const __m128d shifted = _mm_add_pd(_mm_mul_pd(v, _mm_set1_pd(kInvLn2)), shift);
        const __m128d k = _mm_sub_pd(shifted, shift);
        const __m128d r = _mm_sub_pd(_mm_sub_pd(v, _mm_mul_pd(k, _mm_set1_pd(kLn2Hi))),
                                     _mm_mul_pd(k, _mm_set1_pd(kLn2Lo)));
        __m128d p = _mm_set1_pd(kSeries[0]);
        for (int j = 1; j < 12; ++j) p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(kSeries[j]));
        p = _mm_add_pd(_mm_mul_pd(p, r), one);
        p = _mm_add_pd(_mm_mul_pd(p, r), one);
        const __m128d scale = _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(shifted), 52));
        _mm_storeu_pd(y + i, _mm_mul_pd(p, scale));
    }
#endif
    for (; i < n; ++i) y[i] = expOne(x[i]);
}

}  // namespace kvx
