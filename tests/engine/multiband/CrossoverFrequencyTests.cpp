// The frequency rules both crossovers share, and the band magnitudes the
// linear-phase kernels are designed from.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/multiband/CrossoverFrequencies.h"

namespace {

// Checks the two functions that turn requested crossover frequencies into usable ones and give
// each band's magnitude at a frequency. A table feeds the sanitiser unsorted, crowded,
// out-of-range and non-finite values and compares its output, including slots it must leave alone.
// The magnitude test then sums all bands at several frequencies and pins down single values at and
// above a crossover.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSentinel = -123.0;
const double kThird = std::cbrt(2.0);  // one third of an octave

struct SanitizeCase {
    const char* what;
    int bands;
    std::vector<double> in;
    double sampleRate;
    std::vector<double> expected;  // the first bands - 1 outputs; untouched ones stay kSentinel
};

TEST(CrossoverFrequencies, SanitizeOrdersSpacesAndCaps) {
    // Spacing is pushed upwards first and back down from the cap. At 44100 Hz the cap is 0.45 *
    // 44100 = 19845, so 30000 becomes 19845 and 19000, now too close, drops to about 15751.
    const std::vector<SanitizeCase> cases = {
        {"sorted, then the upper pushed a third above", 3, {3000, 2500}, 48000, {2500, 2500 * kThird}},
        {"too close: upper pushed a third above", 3, {1000, 1100}, 48000, {1000, 1000 * kThird}},
        {"capped at 0.45 x rate, lower pushed a third below", 3, {19000, 30000}, 44100,
         {19845 / kThird, 19845}},
        {"capped at 20 kHz", 2, {1e6}, 96000, {20000}},
        {"floor of 20 Hz", 2, {5}, 48000, {20}},
        {"NaN becomes 20 Hz before sorting", 3, {500, kNaN}, 48000, {20, 500}},
        {"infinity becomes 20 Hz", 3, {kInf, 500}, 48000, {20, 500}},
        {"spacing holds against the floor", 3, {10, 12}, 48000, {20, 20 * kThird}},
        {"rate that is not finite counts as 48000", 2, {30000}, kNaN, {20000}},
        {"rate 0 counts as 48000", 2, {21000}, 0, {20000}},
        {"cap below 20 Hz wins", 2, {100}, 40, {18}},
        {"band count above 8 gives 7 frequencies", 12, {100, 100, 100, 100, 100, 100, 100, 100}, 48000,
         {100, 100 * kThird, 100 * std::cbrt(4.0), 200, 200 * kThird, 200 * std::cbrt(4.0), 400, kSentinel}},
        {"one band writes nothing", 1, {1000}, 48000, {kSentinel}},
        {"band count below 1 writes nothing", -3, {1000}, 48000, {kSentinel}},
    };
    for (const auto& c : cases) {
        // Eight slots are one more than the seven frequencies eight bands need, so a write past
        // the seventh shows up as a lost sentinel.
        std::vector<double> out(8, kSentinel);
        sanitizeCrossoverFrequencies(c.bands, c.in.data(), out.data(), c.sampleRate, 20, 20000, 1.0 / 3.0);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-9 * std::fabs(c.expected[i])) << c.what << ", index " << i;
    }
}

TEST(CrossoverFrequencies, SanitizeWorksInPlace) {
    double f[2] = {3000, 2500};
    // Input and output are the same array. After sorting, 3000 is less than a third of an octave
    // above 2500 and moves to about 3150.
    sanitizeCrossoverFrequencies(3, f, f, 48000, 20, 20000, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(f[0], 2500);
    EXPECT_NEAR(f[1], 2500 * kThird, 1e-9);
}

// The bands are complementary in magnitude, each is a Linkwitz-Riley half at
// its own crossover, and a band that does not exist has none.
TEST(CrossoverFrequencies, BandMagnitudesAddUpToOne) {
    const double freqs[7] = {50, 120, 400, 1000, 3000, 7000, 15000};
    for (int bands = 1; bands <= 8; ++bands) {
        for (double hz : {0.0, 10.0, 50.0, 333.0, 1000.0, 5000.0, 19000.0, 24000.0}) {
            double sum = 0.0;
            for (int b = 0; b < bands; ++b) sum += crossoverBandMagnitude(b, bands, freqs, hz);
            EXPECT_NEAR(sum, 1.0, 1e-12) << bands << " bands at " << hz << " Hz";
        }
        // The index just past the last band gives 0, except with one band, where the answer is 1
        // whatever the index.
        EXPECT_EQ(crossoverBandMagnitude(bands, bands, freqs, 1000.0), bands <= 1 ? 1.0 : 0.0);
    }
    EXPECT_DOUBLE_EQ(crossoverBandMagnitude(0, 2, freqs, 50.0), 0.5);
    EXPECT_DOUBLE_EQ(crossoverBandMagnitude(1, 2, freqs, 50.0), 0.5);
    // Ten times the crossover frequency gives 1 / (1 + 10^4), the fourth-power slope of the low
    // band.
    EXPECT_DOUBLE_EQ(crossoverBandMagnitude(0, 2, freqs, 500.0), 1.0 / (1.0 + 1e4));
}

}  // namespace
