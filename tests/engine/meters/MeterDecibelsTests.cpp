// meterDb4 gives meterDb's floats for every argument, in every lane: the edges
// of meterDb's domain, the ends of the series' range, numbers next to 1 and to
// powers of 2, float peaks and gains over the whole scale, and decibels next
// to where two floats round apart, where the series must defer to the library.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "engine/meters/MeterDecibels.h"
#include "engine/meters/MeterSlice.h"

namespace {

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Whether x converts to meterDb's float in lane (of 4) beside other figures.
bool same(double x, int lane) {
    double in[4] = {0.5, 1e-12, 3.0, 0.0};
    in[lane & 3] = x;
    float db[4];
    meterDb4(in, db);
    for (int k = 0; k < 4; ++k)
        if (bitsOf(db[k]) != bitsOf(meterDb(in[k]))) return false;
    return true;
}

TEST(MeterDecibels, EdgesOfTheDomain) {
    const double inf = std::numeric_limits<double>::infinity();
    int lane = 0;
    for (const double x : {0.0, -0.0, -1.0, -inf, inf, std::nan(""), 1e-10, std::nextafter(1e-10, 1.0),
                           std::nextafter(1e-10, 0.0), DBL_MIN, DBL_MAX, 5e-324, 1.0, 2.0, 0.5, 1.4142135623730951,
                           std::nextafter(1.4142135623730951, 2.0), std::nextafter(1.4142135623730951, 0.0), 10.0,
                           0.1, 1e-5, 1e300}) {
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(same(x, lane++)) << x;
    }
}

TEST(MeterDecibels, NumbersNextToOneAndToPowersOfTwo) {
    int64_t mismatches = 0;
    for (int e = -33; e <= 8; ++e) {
        double up = std::ldexp(1.0, e), down = up;
        for (int k = 0; k < 2000; ++k) {
            up = std::nextafter(up, 1e300);
            down = std::nextafter(down, 0.0);
            mismatches += !same(up, k) + !same(down, k + 1);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(MeterDecibels, FloatPeaksAndGainsOverTheWholeScale) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> exponent(-11.0, 3.0);
    int64_t mismatches = 0;
    for (int i = 0; i < 2000000; ++i) {
        const double x = std::pow(10.0, exponent(rng));
        // Peaks of samples are floats; levels and gains are any double.
        mismatches += !same(x, i) + !same(static_cast<float>(x), i + 1);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(MeterDecibels, DecibelsNextToWhereFloatsRoundApart) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> db(-199.0f, 60.0f);
    int64_t mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        const float f = db(rng);
        const double mid = 0.5 * (static_cast<double>(f) + std::nextafter(f, 1000.0f));
        double x = std::pow(10.0, mid / 20.0);
        for (int k = 0; k < 4; ++k, x = std::nextafter(x, 1e300)) mismatches += !same(x, i + k);
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
