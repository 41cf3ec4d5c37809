#include "engine/BatchExp.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// A four-lane form where the compiler can target it; not for Windows, where
// MinGW does not align the stack for 32-byte spills.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define KVX_BATCH_EXP_WIDE 1
#include <immintrin.h>
#else
#define KVX_BATCH_EXP_WIDE 0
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

void batchExpBaseline(const double* x, double* y, int32_t n) {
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

#if KVX_BATCH_EXP_WIDE
namespace {

// Four lanes, the same operations in the same order (no fused multiply-add,
// which would round differently), so the results are the baseline's bits.
__attribute__((target("avx2"))) void batchExpWide(const double* x, double* y, int32_t n) {
    int32_t i = 0;
    const __m256d lo = _mm256_set1_pd(-700.0), hi = _mm256_set1_pd(700.0), shift = _mm256_set1_pd(kShift);
    const __m256d one = _mm256_set1_pd(1.0);
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(x + i), lo), hi);
        const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(kInvLn2)), shift);
        const __m256d k = _mm256_sub_pd(shifted, shift);
        const __m256d r = _mm256_sub_pd(_mm256_sub_pd(v, _mm256_mul_pd(k, _mm256_set1_pd(kLn2Hi))),
                                        _mm256_mul_pd(k, _mm256_set1_pd(kLn2Lo)));
        __m256d p = _mm256_set1_pd(kSeries[0]);
        for (int j = 1; j < 12; ++j) p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(kSeries[j]));
        p = _mm256_add_pd(_mm256_mul_pd(p, r), one);
        p = _mm256_add_pd(_mm256_mul_pd(p, r), one);
        const __m256d scale = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 52));
        _mm256_storeu_pd(y + i, _mm256_mul_pd(p, scale));
    }
    batchExpBaseline(x + i, y + i, n - i);
}

// Decided once while the module loads, never on the audio thread.
const bool kWide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace

bool batchExpIsWide() { return kWide; }

void batchExp(const double* x, double* y, int32_t n) {
    if (kWide)
        batchExpWide(x, y, n);
    else
        batchExpBaseline(x, y, n);
}
#else
bool batchExpIsWide() { return false; }

void batchExp(const double* x, double* y, int32_t n) { batchExpBaseline(x, y, n); }
#endif

}  // namespace kvx
