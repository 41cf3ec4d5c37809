// The linear-phase crossover: sizes by rate, exact reconstruction of the
// delayed input, symmetric band responses with the designed magnitudes, kernel
// swaps with and without crossfade, and the unbuilt fallback.

#include <gtest/gtest.h>

#include <pffft.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/multiband/CrossoverFrequencies.h"
#include "engine/multiband/LinearPhaseCrossover.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Bands = double[8][2];

std::vector<double> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

// Built for the rate as the engine builds it, configured and reset.
std::unique_ptr<LinearPhaseCrossover> made(double sr, int bands, std::vector<double> freqs) {
    auto x = std::make_unique<LinearPhaseCrossover>();
    x->build(sr, linearPhaseFirLength(sr), linearPhasePartition(sr));
    x->configure(bands, freqs.data());
    x->reset();
    return x;
}

// Every band of every sample of a stereo run: out[n][b][c].
using BandRun = std::vector<std::array<std::array<double, 2>, 8>>;
BandRun record(LinearPhaseCrossover& x, const std::vector<double>& l, const std::vector<double>& r) {
    BandRun run(l.size());
    Bands out{};
    for (size_t n = 0; n < l.size(); ++n) {
        const double in[2] = {l[n], r[n]};
        x.push(in, out);
        for (int b = 0; b < 8; ++b) run[n][b] = {out[b][0], out[b][1]};
    }
    return run;
}

struct SizeCase {
    double sampleRate;
    int32_t firRequest, partitionRequest;  // 0: what the engine asks for at this rate
    int32_t partition, firLength, partitions, latency;
};

TEST(LinearPhaseCrossover, SizesFollowTheRateAndTheRequests) {
    const SizeCase cases[] = {
        {44100, 0, 0, 512, 4096, 8, 2559},   {48000, 0, 0, 512, 4096, 8, 2559},
        {96000, 0, 0, 1024, 8192, 8, 5119},  {192000, 0, 0, 2048, 16384, 8, 10239},
        {48000, 10, 8, 32, 64, 2, 63},       {48000, 100, 64, 64, 128, 2, 127},
        {48000, 1000, 512, 512, 1024, 2, 1023},
    };
    for (const auto& c : cases) {
        const bool engine = c.firRequest == 0;
        LinearPhaseCrossover x;
        x.build(c.sampleRate, engine ? linearPhaseFirLength(c.sampleRate) : c.firRequest,
                engine ? linearPhasePartition(c.sampleRate) : c.partitionRequest);
        EXPECT_TRUE(x.built()) << c.sampleRate;
        EXPECT_EQ(x.partition(), c.partition) << c.sampleRate;
        EXPECT_EQ(x.firLength(), c.firLength) << c.sampleRate;
        EXPECT_EQ(x.partitions(), c.partitions) << c.sampleRate;
        EXPECT_EQ(x.latency(), c.latency) << c.sampleRate;
        if (engine) {
            EXPECT_EQ(linearPhaseLatency(c.sampleRate), c.latency) << c.sampleRate;
        }
    }
    const struct {
        double sampleRate;
        int32_t factor;
    } factors[] = {{63999, 1}, {64000, 2}, {127999, 2}, {128000, 4}, {0, 1}, {kNaN, 1}, {kInf, 1}};
    for (const auto& f : factors) EXPECT_EQ(linearPhaseRateFactor(f.sampleRate), f.factor) << f.sampleRate;
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_EQ(pffft_simd_size(), 4);  // the SSE path, not the scalar fallback
#endif
}

TEST(LinearPhaseCrossover, BandsAddUpToTheInputDelayedByTheLatency) {
    const double freqs[7] = {90, 300, 900, 2000, 4500, 9000, 16000};
    const auto l = noise(12000, 1), r = noise(12000, 2);
    for (int bands = 1; bands <= 8; ++bands) {
        auto x = made(48000, bands, std::vector<double>(freqs, freqs + 7));
        const BandRun run = record(*x, l, r);
        const int lat = x->latency();
        for (size_t n = 0; n < l.size(); ++n) {
            double sum[2] = {0, 0};
            for (int b = 0; b < bands; ++b)
                for (int c = 0; c < 2; ++c) sum[c] += run[n][b][c];
            const bool delayed = n >= static_cast<size_t>(lat);
            ASSERT_NEAR(sum[0], delayed ? l[n - lat] : 0.0, 1e-12) << bands << " bands, sample " << n;
            ASSERT_NEAR(sum[1], delayed ? r[n - lat] : 0.0, 1e-12) << bands << " bands, sample " << n;
        }
    }
}

// An impulse gives each band's FIR: symmetric about the latency (linear phase)
// and with the magnitude the tree prescribes.
// Built for at most three bands, as the engine builds it, a crossover splits
// exactly like one built for eight and takes no more bands than that.
TEST(LinearPhaseCrossover, BandLimitSplitsLikeTheFullCrossoverAndCapsTheCount) {
    const std::vector<double> freqs = {300, 3000, 9000, 12000};
    auto full = made(48000, 3, freqs);
    LinearPhaseCrossover limited;
    limited.build(48000, linearPhaseFirLength(48000), linearPhasePartition(48000), 3);
    limited.configure(5, freqs.data());
    limited.reset();
    EXPECT_EQ(limited.maxBands(), 3);
    EXPECT_EQ(limited.bands(), 3);
    const auto l = noise(3 * 512 + 7, 5), r = noise(3 * 512 + 7, 6);
    const BandRun a = record(*full, l, r), b = record(limited, l, r);
    for (size_t n = 0; n < l.size(); ++n)
        for (int band = 0; band < 3; ++band)
            for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(a[n][band][ch], b[n][band][ch]) << n << " " << band;
}

TEST(LinearPhaseCrossover, BandResponsesAreSymmetricWithTheDesignedMagnitude) {
    const struct {
        double sampleRate;
        int bands;
        std::vector<double> freqs;
    } cases[] = {{48000, 3, {200, 2000}}, {96000, 2, {1000}}, {44100, 4, {120, 800, 5000}}};
    for (const auto& c : cases) {
        auto x = made(c.sampleRate, c.bands, c.freqs);
        const int lat = x->latency(), half = x->centre();
        std::vector<double> l(static_cast<size_t>(lat + half + 1), 0.0), r = l;
        l[0] = 1.0;
        r[0] = -0.5;
        const BandRun run = record(*x, l, r);
        for (int b = 0; b < c.bands; ++b) {
            for (int d = 1; d <= half; ++d) {
                ASSERT_NEAR(run[lat + d][b][0], run[lat - d][b][0], 1e-6) << "band " << b << ", tap " << d;
                ASSERT_NEAR(run[lat - d][b][1], -0.5 * run[lat - d][b][0], 1e-6) << "band " << b;
            }
            for (double f : {30.0, 150.0, 200.0, 600.0, 1000.0, 2000.0, 7000.0}) {
                std::complex<double> h = 0.0;
                for (int d = -half; d <= half; ++d)
                    h += run[lat + d][b][0] * std::polar(1.0, -2.0 * kPi * f * d / c.sampleRate);
                const double expected = crossoverBandMagnitude(b, c.bands, c.freqs.data(), f);
                EXPECT_NEAR(h.real(), expected, 0.01) << "band " << b << " of " << c.bands << " at " << f << " Hz";
                EXPECT_NEAR(h.imag(), 0.0, 1e-4) << "band " << b << " at " << f << " Hz";
            }
        }
    }
}

struct SwapCase {
    const char* what;
    int bandsBefore;
    std::vector<double> before;
    int bandsAfter;
    std::vector<double> after;
    bool crossfade;
    int changeAt = 100;    // position of the change in its partition
    int partitionsLate = 0;  // further partitions the new kernels wait for their build
};

// A change mid-partition: the old kernels play to the end of that partition,
// the next partition crossfades linearly from old to new when only the
// frequencies changed (and switches at once when the band count did, which
// the engine covers with its own fade), and from then on the output is that of a crossover built with the new values.
TEST(LinearPhaseCrossover, KernelSwapCrossfadesOnlyWhenTheBandCountStays) {
    const SwapCase cases[] = {
        {"frequency", 3, {200, 2000}, 3, {400, 2000}, true},
        {"band count", 2, {1000}, 3, {200, 2000}, false},
        {"band count down", 3, {200, 2000}, 2, {1000}, false},
        // Too late in the partition for the kernels to be built by its end:
        // they take over at the step after.
        {"frequency late in the partition", 3, {200, 2000}, 3, {400, 2000}, true, 500, 1},
    };
    const auto l = noise(9000, 3), r = noise(9000, 4);
    for (const auto& c : cases) {
        auto oldX = made(48000, c.bandsBefore, c.before);
        auto newX = made(48000, c.bandsAfter, c.after);
        auto moved = made(48000, c.bandsBefore, c.before);
        const int p = moved->partition();
        const int change = 6 * p + c.changeAt, first = (7 + c.partitionsLate) * p, settled = first + p;
        const BandRun oldRun = record(*oldX, l, r), newRun = record(*newX, l, r);
        Bands out{};
        for (int n = 0; n < static_cast<int>(l.size()); ++n) {
            if (n == change) moved->configure(c.bandsAfter, c.after.data());
            const double in[2] = {l[n], r[n]};
            moved->push(in, out);
            // A new band count counts from the configure on; its bands only
            // carry signal from the next partition step.
            if (!c.crossfade && n >= change && n < first) continue;
            const int bands = n < first ? c.bandsBefore : c.bandsAfter;
            for (int b = 0; b < bands; ++b) {
                for (int ch = 0; ch < 2; ++ch) {
                    double expected = n < first ? oldRun[n][b][ch] : newRun[n][b][ch];
                    if (c.crossfade && n >= first && n < settled) {
                        const double t = (n - first + 0.5) / p;
                        expected = oldRun[n][b][ch] + t * (newRun[n][b][ch] - oldRun[n][b][ch]);
                    }
                    ASSERT_NEAR(out[b][ch], expected, 1e-6) << c.what << ", band " << b << ", sample " << n;
                }
            }
        }
        EXPECT_FALSE(moved->kernelsDirty()) << c.what;
    }
}

// Kernels are rebuilt only when the sanitised configuration really changes;
// a reset rebuilds marked kernels in place.
TEST(LinearPhaseCrossover, UnchangedConfigureLeavesTheKernelsClean) {
    const struct {
        const char* what;
        int bands;
        std::vector<double> freqs;
        bool dirty;
    } cases[] = {
        {"same values", 3, {200, 2000}, false},
        {"same after sorting", 3, {2000, 200}, false},
        {"same after the floor", 3, {5, 2000}, true},
        {"band count clamped to the same", 3, {200, 2000}, false},
        {"other frequency", 3, {200, 2100}, true},
        {"other band count", 2, {200}, true},
    };
    for (const auto& c : cases) {
        auto x = made(48000, 3, {200, 2000});
        x->configure(c.bands, c.freqs.data());
        EXPECT_EQ(x->kernelsDirty(), c.dirty) << c.what;
        const int set = x->activeSet();
        Bands out{};
        const double in[2] = {0.1, 0.2};
        for (int n = 0; n < x->partition(); ++n) x->push(in, out);
        EXPECT_FALSE(x->kernelsDirty()) << c.what;
        EXPECT_EQ(x->activeSet(), c.dirty ? 1 - set : set) << c.what;
    }
    auto x = made(48000, 3, {200, 2000});
    const double f[7] = {300, 3000, 5000, 7000, 9000, 11000, 13000};
    x->configure(3, f);
    x->reset();
    EXPECT_FALSE(x->kernelsDirty());
    EXPECT_EQ(x->activeSet(), 0);
    x->configure(8, f);  // a band count above 8 counts as 8
    x->reset();
    x->configure(12, f);
    EXPECT_FALSE(x->kernelsDirty());
}

// The audio thread's reset builds the kernels over the first partition, while
// the bands are still silent: the output is that of the reset that builds them
// at once, with two, three and eight bands (more than the slots hold).
TEST(LinearPhaseCrossover, SpreadResetGivesTheOutputOfTheResetAtOnce) {
    const double freqs[7] = {90, 300, 900, 2000, 4500, 9000, 16000};
    const auto l = noise(5000, 11), r = noise(5000, 12);
    for (int bands : {2, 3, 8}) {
        auto atOnce = made(48000, 3, {200, 2000}), spread = made(48000, 3, {200, 2000});
        record(*atOnce, l, r);
        record(*spread, l, r);
        atOnce->configure(bands, freqs);
        spread->configure(bands, freqs);
        atOnce->reset();
        spread->resetSpread();
        const BandRun expected = record(*atOnce, l, r), got = record(*spread, l, r);
        for (size_t n = 0; n < l.size(); ++n)
            for (int b = 0; b < bands; ++b)
                for (int c = 0; c < 2; ++c)
                    ASSERT_NEAR(got[n][b][c], expected[n][b][c], 1e-6) << bands << " bands, sample " << n;
        EXPECT_FALSE(spread->kernelsDirty()) << bands;
    }
}

TEST(LinearPhaseCrossover, NonFiniteInputEntersAsZero) {
    auto bad = noise(6000, 5), badR = noise(6000, 6);
    auto zero = bad, zeroR = badR;
    for (size_t n : {10u, 700u, 3001u}) {
        bad[n] = n == 700 ? kInf : kNaN;
        badR[n + 1] = -kInf;
        zero[n] = 0.0;
        zeroR[n + 1] = 0.0;
    }
    auto a = made(48000, 3, {200, 2000}), b = made(48000, 3, {200, 2000});
    const BandRun got = record(*a, bad, badR), expected = record(*b, zero, zeroR);
    for (size_t n = 0; n < got.size(); ++n)
        for (int band = 0; band < 3; ++band)
            for (int c = 0; c < 2; ++c) ASSERT_EQ(got[n][band][c], expected[n][band][c]) << n;
}

// Sizes the FFT cannot do leave the crossover unbuilt: the last band is the
// delayed input and the others are silent, and a good build afterwards works.
TEST(LinearPhaseCrossover, UnbuiltCrossoverPassesTheDelayedInputInTheLastBand) {
    const struct {
        const char* what;
        int32_t fir, partition;
    } cases[] = {{"block size with a factor 7", 4096, 112}, {"block size not a multiple of 32", 4096, 40},
                 {"design size with a factor 7", 7168, 512}};
    const auto l = noise(6000, 7), r = noise(6000, 8);
    for (const auto& c : cases) {
        LinearPhaseCrossover x;
        x.build(48000, c.fir, c.partition);
        EXPECT_FALSE(x.built()) << c.what;
        const double f[2] = {200, 2000};
        x.configure(3, f);
        x.reset();
        const int lat = x.latency();
        const BandRun run = record(x, l, r);
        for (size_t n = 0; n < l.size(); ++n) {
            const bool delayed = n >= static_cast<size_t>(lat);
            ASSERT_EQ(run[n][0][0], 0.0) << c.what;
            ASSERT_EQ(run[n][1][1], 0.0) << c.what;
            ASSERT_EQ(run[n][2][0], delayed ? l[n - lat] : 0.0) << c.what << ", sample " << n;
            ASSERT_EQ(run[n][2][1], delayed ? r[n - lat] : 0.0) << c.what << ", sample " << n;
        }
        x.build(48000, 4096, 512);
        EXPECT_TRUE(x.built()) << c.what;
    }
    LinearPhaseCrossover never;
    Bands out{};
    out[2][1] = 5.0;
    const double in[2] = {1.0, 1.0};
    never.push(in, out);
    EXPECT_EQ(out[2][1], 0.0);
}

}  // namespace
