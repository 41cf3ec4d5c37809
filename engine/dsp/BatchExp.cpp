#include "engine/dsp/BatchExp.h"

#include <bit>
#include <cstdint>
#include <cstring>

// A four-lane form where the compiler can target it; not for Windows, where
// MinGW does not align the stack for 32-byte spills.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define KVX_BATCH_EXP_WIDE 1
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


// expOne's arithmetic in every lane of V, a vector of doubles (I: the integers
// of its size), clamped as the SIMD max and min do: the same bits in any width.
template <class V, class I>
[[gnu::always_inline]] inline void expLanes(const double* x, double* y) {
    V v;
    std::memcpy(&v, x, sizeof v);
    const V lo = V{} - 700.0, hi = V{} + 700.0, shift = V{} + kShift;
    v = v > lo ? v : lo;
    v = v < hi ? v : hi;
    const V shifted = v * kInvLn2 + shift;
    const V k = shifted - shift;
    const V r = (v - k * kLn2Hi) - k * kLn2Lo;
    V p = V{} + kSeries[0];
    for (int j = 1; j < 12; ++j) p = p * r + kSeries[j];
    p = p * r + 1.0;
    p = p * r + 1.0;
    const V out = p * reinterpret_cast<V>(reinterpret_cast<I>(shifted) << 52);
    std::memcpy(y, &out, sizeof out);
}

using Lanes2 = double __attribute__((vector_size(16)));
using Ints2 = long long __attribute__((vector_size(16)));
using Lanes4 = double __attribute__((vector_size(32)));
using Ints4 = long long __attribute__((vector_size(32)));

}  // namespace

void batchExpBaseline(const double* x, double* y, int32_t n) {
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) expLanes<Lanes2, Ints2>(x + i, y + i);
    for (; i < n; ++i) y[i] = expOne(x[i]);
}

#if KVX_BATCH_EXP_WIDE
namespace {

// Four lanes where the CPU has them; no fused multiply-add, which would round
// differently.
__attribute__((target("avx2"), flatten)) void batchExpWide(const double* x, double* y, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) expLanes<Lanes4, Ints4>(x + i, y + i);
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
