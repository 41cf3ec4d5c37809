// The zero-latency crossover against independently evaluated responses: the
// band sum is the cascade of bilinear-transformed second-order all-passes, each
// band follows the Linkwitz-Riley magnitude, and a bad sample costs one sample.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "engine/multiband/CrossoverFrequencies.h"
#include "engine/multiband/ZeroLatencyCrossover.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Bands = double[8][2];

// (s^2 - s/Q + 1) / (s^2 + s/Q + 1), Q = 1/sqrt(2), at the bilinear image of f.
std::complex<double> allpassResponse(double f, double fc, double sr) {
    // s is the frequency relative to the crossover after bilinear warping and is purely imaginary,
    // so numerator and denominator are conjugates and the magnitude is 1. At f = fc, s = j gives
    // -j sqrt(2) / (j sqrt(2)) = -1, half a turn.
    const std::complex<double> s(0.0, std::tan(kPi * f / sr) / std::tan(kPi * fc / sr));
    const double invQ = std::sqrt(2.0);
    return (s * s - invQ * s + 1.0) / (s * s + invQ * s + 1.0);
}

// Complex gain of a running system for cos(2 pi f n / sr): after a settling
// time, a DFT over one second, which holds a whole number of cycles.
std::complex<double> measuredResponse(const std::function<double(double)>& system, int f, int sr) {
    const double w = 2.0 * kPi * f / sr;
    // A fifth of a second, 9600 samples at 48 kHz, lets the start-up transient die away before
    // anything is summed.
    const int settle = sr / 5;
    std::complex<double> acc = 0.0;
    for (int n = 0; n < settle + sr; ++n) {
        // With a whole number f the cosine repeats every sr samples, so wrapping n leaves the
        // signal unchanged and keeps the argument small enough that rounding does not grow with n.
        const double phase = w * (n % sr);
        const double y = system(std::cos(phase));
        if (n >= settle) acc += y * std::polar(1.0, -phase);
    }
    // The steady output is |H| cos(phase + arg H). Multiplied by the conjugate phasor and summed
    // over whole cycles, its double-frequency part cancels and H * sr / 2 remains.
    return acc * (2.0 / sr);
}

// configure gets a bare pointer, so freqs has to hold one entry per crossover, that is bands - 1
// of them.
ZeroLatencyCrossover made(double sr, int bands, std::vector<double> freqs) {
    ZeroLatencyCrossover x;
    x.setSampleRate(sr);
    x.configure(bands, freqs.data());
    x.reset();
    return x;
}

TEST(ZeroLatencyCrossover, BandCountIsClampedAndOneBandCopiesTheInput) {
    const double freqs[7] = {100, 200, 400, 800, 1600, 3200, 6400};
    const struct {
        int bands;
        int crossovers;
    } cases[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {8, 7}, {12, 7}};
    // configure returns the number of crossovers, one less than the bands after clamping to 1..8:
    // -5 gives 1 band and 0 crossovers, 12 gives 8 bands and 7 crossovers.
    for (const auto& c : cases) {
        ZeroLatencyCrossover x;
        EXPECT_EQ(x.configure(c.bands, freqs), c.crossovers) << c.bands;
        EXPECT_EQ(x.bands(), c.crossovers + 1) << c.bands;
    }
    ZeroLatencyCrossover one;
    one.configure(1, freqs);
    Bands out{};
    for (double v : {0.25, -1.5, 3e-3, 0.0, 7.0}) {
        const double in[2] = {v, -2 * v};
        one.split(in, out);
        EXPECT_EQ(out[0][0], in[0]);
        EXPECT_EQ(out[0][1], in[1]);
    }
}

struct SumCase {
    int sampleRate;
    int bands;
    std::vector<double> freqs;  // as they come out of sanitising
};

TEST(ZeroLatencyCrossover, BandSumIsTheAllPassCascadeOverASweep) {
    // The 44.1 kHz case puts its crossovers only a third of an octave apart, at 2500 and about
    // 3150 Hz, where the two transitions overlap heavily.
    const std::vector<SumCase> cases = {
        {48000, 2, {250}}, {48000, 3, {200, 2000}}, {44100, 3, {2500, 2500 * std::cbrt(2.0)}}, {96000, 3, {80, 12000}}};
    const int probes[] = {20, 60, 199, 200, 250, 700, 2000, 2500, 3150, 6000, 12000, 19000};
    for (const auto& c : cases) {
        for (int f : probes) {
            ZeroLatencyCrossover x = made(c.sampleRate, c.bands, c.freqs);
            Bands out{};
            auto channel = [&](int ch) {
                // ch is captured by value because the returned closure outlives the outer call; x,
                // out and c live on in the loop body.
                return [&, ch](double v) {
                    const double in[2] = {v, 0.5 * v};
                    x.split(in, out);
                    double sum = 0.0;
                    for (int b = 0; b < c.bands; ++b) sum += out[b][ch];
                    // Channel 1 is fed at half amplitude and scaled back here. If it carried the
                    // left signal by mistake, its gain would read 2 instead of 1.
                    return ch == 0 ? sum : 2.0 * sum;
                };
            };
            std::complex<double> expected = 1.0;
            for (double fc : c.freqs) expected *= allpassResponse(f, fc, c.sampleRate);
            const auto left = measuredResponse(channel(0), f, c.sampleRate);
            // Both closures drive the same x, so the right run needs a reset to start from silence
            // as the left one did.
            x.reset();
            const auto right = measuredResponse(channel(1), f, c.sampleRate);
            for (const auto& got : {left, right}) {
                EXPECT_NEAR(std::abs(got), 1.0, 1e-9) << c.bands << " bands, " << f << " Hz";
                // The complex difference also covers the phase, which the magnitude of 1 alone
                // says nothing about.
                EXPECT_NEAR(std::abs(got - expected), 0.0, 1e-7) << c.bands << " bands, " << f << " Hz";
            }
        }
    }
    // Two bands: half a turn at the crossover, the full turn far above it.
    ZeroLatencyCrossover x = made(48000, 2, {250});
    Bands out{};
    auto sum = [&](double v) {
        const double in[2] = {v, v};
        x.split(in, out);
        return out[0][0] + out[1][0];
    };
    // Rounding can put the argument on either side of the cut at +pi and -pi; the absolute value
    // folds both onto pi.
    EXPECT_NEAR(std::abs(std::arg(measuredResponse(sum, 250, 48000))), kPi, 1e-7);
    // At 20 Hz, s is about 0.08j, which turns the phase by roughly -0.227 rad, just inside the
    // limit.
    EXPECT_LT(std::abs(std::arg(measuredResponse(sum, 20, 48000))), 0.25);
    EXPECT_LT(std::abs(std::arg(measuredResponse(sum, 12000, 48000))), 0.25);
}

// probeHz is an integer because measuredResponse needs whole cycles in its one-second window.
struct BandCase {
    int bands;
    std::vector<double> freqs;
    int band;
    int probeHz;
};

TEST(ZeroLatencyCrossover, EachBandFollowsTheLinkwitzRileyMagnitude) {
    const std::vector<BandCase> cases = {
        {2, {250}, 0, 250},   {2, {250}, 1, 250},    {2, {250}, 1, 25},       {3, {200, 2000}, 0, 200},
        {3, {200, 2000}, 1, 200}, {3, {200, 2000}, 1, 2000}, {3, {200, 2000}, 2, 2000}, {3, {200, 2000}, 1, 20},
    };
    for (const auto& c : cases) {
        ZeroLatencyCrossover x = made(48000, c.bands, c.freqs);
        Bands out{};
        auto band = [&](double v) {
            const double in[2] = {v, v};
            x.split(in, out);
            return out[c.band][0];
        };
        // The tolerance is relative to this value, so a strongly damped band, such as the upper
        // one a decade below its crossover, is held as tightly as a band in its pass range.
        const double expected = crossoverBandMagnitude(c.band, c.bands, c.freqs.data(), c.probeHz);
        EXPECT_NEAR(std::abs(measuredResponse(band, c.probeHz, 48000)), expected, 1e-2 * expected)
            << "band " << c.band << " of " << c.bands << " at " << c.probeHz << " Hz";
    }
}

// A configure keeps the filter states: the same values change nothing at all,
// and a moving frequency glides instead of dropping the bands to silence.
TEST(ZeroLatencyCrossover, ConfigureKeepsTheStates) {
    const double low[1] = {250};
    ZeroLatencyCrossover plain = made(48000, 2, {250});
    // Both copies start from the same states as plain, so a later difference can only come from
    // their configure calls.
    ZeroLatencyCrossover again = plain;
    ZeroLatencyCrossover moving = plain;
    Bands a{}, b{}, m{};
    double previous = 0.0, largestStep = 0.0;
    for (int n = 0; n < 9600; ++n) {
        const double v = std::sin(2 * kPi * 100 * n / 48000.0);
        const double in[2] = {v, v};
        if (n % 100 == 0) again.configure(2, low);
        if (n >= 4800 && n % 32 == 0) {
            // After 4800 samples of settling the crossover climbs 1 Hz every 32 samples, from 250
            // to 399 Hz.
            const double f = 250 + (n - 4800) / 32.0;
            moving.configure(2, &f);
        }
        plain.split(in, a);
        again.split(in, b);
        moving.split(in, m);
        ASSERT_EQ(a[0][0], b[0][0]) << n;
        ASSERT_EQ(a[1][1], b[1][1]) << n;
        // The first sample has no predecessor. A low band cut to silence near the crest of the
        // sine would show here as a step close to 1.
        if (n > 0) largestStep = std::max(largestStep, std::fabs(m[0][0] - previous));
        previous = m[0][0];
    }
    // A 100 Hz sine of amplitude 1 moves by at most 0.013 per sample.
    EXPECT_LT(largestStep, 0.02);
}

struct BadSampleCase {
    double value;
    int channel;
};

// One non-finite sample gives 0 in that channel's bands; the channel then runs
// on as from silence, and the other channel does not notice.
TEST(ZeroLatencyCrossover, NonFiniteSampleCostsOneSampleOfOneChannel) {
    const BadSampleCase cases[] = {{kNaN, 0}, {kInf, 1}, {-kInf, 0}, {kNaN, 1}};
    constexpr int kBad = 300, kLength = 3000;
    // The fixed seed makes each run use the same noise.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> signal[2];
    for (auto& s : signal)
        for (int n = 0; n < kLength; ++n) s.push_back(dist(rng));
    for (const auto& c : cases) {
        ZeroLatencyCrossover hit = made(48000, 3, {200, 2000});
        ZeroLatencyCrossover clean = hit;
        ZeroLatencyCrossover fresh = hit;
        Bands h{}, r{}, f{};
        for (int n = 0; n < kLength; ++n) {
            double in[2] = {signal[0][n], signal[1][n]};
            clean.split(in, r);
            // The bad value goes in only after clean has taken the good sample, so clean stays the
            // reference for the other channel.
            if (n == kBad) in[c.channel] = c.value;
            hit.split(in, h);
            // fresh sees its first sample right after the bad one, still in its reset state, and
            // so defines what running on from silence means, bit for bit.
            if (n > kBad) fresh.split(in, f);
            const int other = 1 - c.channel;
            for (int b = 0; b < 3; ++b) {
                ASSERT_EQ(h[b][other], r[b][other]) << "band " << b << ", sample " << n;
                if (n == kBad) { ASSERT_EQ(h[b][c.channel], 0.0); }
                if (n > kBad) { ASSERT_EQ(h[b][c.channel], f[b][c.channel]) << "band " << b << ", sample " << n; }
            }
        }
    }
}

TEST(ZeroLatencyCrossover, DecaysToExactZeros) {
    ZeroLatencyCrossover x = made(48000, 3, {200, 2000});
    Bands out{};
    const double impulse[2] = {1.0, -1.0}, silence[2] = {0.0, 0.0};
    x.split(impulse, out);
    // Linear decay alone would not reach zero: the 200 Hz poles shrink by about e^-148, near
    // 1e-64, in these 8000 samples, still far above the smallest double. Exact zeros need the
    // states to be cut off at some small level.
    for (int n = 0; n < 8000; ++n) x.split(silence, out);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(out[b][0], 0.0) << b;
        EXPECT_EQ(out[b][1], 0.0) << b;
    }
}

}  // namespace
