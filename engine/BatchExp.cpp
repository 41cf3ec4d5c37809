#include "engine/BatchExp.h"

#include <bit>
#include <cstdint>

namespace kvx {

void batchExp(const double* x, double* y, int32_t n) {
    // x = k ln2 + r with |r| <= ln2 / 2; exp(r) by its series to r^13 / 13!, whose
    // first omitted term is below 1e-17 there; 2^k built in the exponent bits.
    constexpr double kInvLn2 = 1.4426950408889634;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;  // few mantissa bits: k * kLn2Hi is exact
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    // 1.5 * 2^52 rounds to an integer; + 1023 leaves the biased exponent in the low bits.
    constexpr double kShift = 6755399441055744.0 + 1023.0;
    constexpr double c2 = 1.0 / 2, c3 = 1.0 / 6, c4 = 1.0 / 24, c5 = 1.0 / 120, c6 = 1.0 / 720, c7 = 1.0 / 5040,
                     c8 = 1.0 / 40320, c9 = 1.0 / 362880, c10 = 1.0 / 3628800, c11 = 1.0 / 39916800,
                     c12 = 1.0 / 479001600, c13 = 1.0 / 6227020800;
    for (int32_t i = 0; i < n; ++i) {
        double v = x[i];
        v = v < -700.0 ? -700.0 : (v > 700.0 ? 700.0 : v);
        const double shifted = v * kInvLn2 + kShift;
        const double k = shifted - kShift;
        const double r = (v - k * kLn2Hi) - k * kLn2Lo;
        double p = c13;
        p = p * r + c12;
        p = p * r + c11;
        p = p * r + c10;
        p = p * r + c9;
        p = p * r + c8;
        p = p * r + c7;
        p = p * r + c6;
        p = p * r + c5;
        p = p * r + c4;
        p = p * r + c3;
        p = p * r + c2;
        p = p * r + 1.0;
        p = p * r + 1.0;
        const double scale = std::bit_cast<double>(std::bit_cast<uint64_t>(shifted) << 52);
        y[i] = p * scale;
    }
}

}  // namespace kvx
