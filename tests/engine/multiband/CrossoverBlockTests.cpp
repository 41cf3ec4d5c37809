// The crossovers' block forms against their per-sample forms: every band's
// samples the same bits over runs of every length around the waves' depths and
// the partitions, across a frequency change, and with non-finite and huge
// input samples inside a run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/multiband/LinearPhaseCrossover.h"
#include "engine/multiband/LinearPhaseSizes.h"
#include "engine/multiband/ZeroLatencyCrossover.h"
#include "tests/support/TestNoise.h"

namespace {

constexpr int32_t kSamples = 6000;

// Noise bursts and a tone; at `poison` a NaN, an infinity and a huge sample.
std::vector<double> input(uint32_t seed, bool poison) {
    std::vector<double> x(kSamples);
    uint32_t r = seed;
    for (int32_t i = 0; i < kSamples; ++i) {
        const double noise = testNoise(r);
        x[static_cast<size_t>(i)] = noise * std::exp(-(i % 1500) / 300.0) + 0.2 * std::sin(i * 0.002);
    }
    if (poison) {
        x[1000] = std::numeric_limits<double>::quiet_NaN();
        x[2500] = std::numeric_limits<double>::infinity();
        x[4000] = 1e250;
    }
    return x;
}

// Runs of these lengths in turn until the signal is used up.
const std::vector<int32_t> kRuns = {1, 2, 3, 4, 5, 128, 7, 64, 129, 31, 500, 2, 1, 1000};

struct Bands {
    double v[8][2][kSamples];
};

// block(in0, in1, n, band0, band1) splits a run, sample(in, out) one sample
// of the other crossover; after(end) follows each run, on both.
template <typename Block, typename Sample, typename After>
void expectSameBands(int32_t bands, bool poison, const Block& block, const Sample& sample, const After& after) {
    const std::vector<double> l = input(7, poison), r = input(19, false);
    auto a = std::make_unique<Bands>(), b = std::make_unique<Bands>();
    for (int32_t at = 0, k = 0; at < kSamples; ++k) {
        const int32_t n = std::min(kRuns[static_cast<size_t>(k) % kRuns.size()], kSamples - at);
        double* left[8];
        double* right[8];
        for (int32_t x = 0; x < 8; ++x) left[x] = a->v[x][0] + at, right[x] = a->v[x][1] + at;
        block(l.data() + at, r.data() + at, n, left, right);
        for (int32_t i = at; i < at + n; ++i) {
            const double in[2] = {l[static_cast<size_t>(i)], r[static_cast<size_t>(i)]};
            double out[8][2];
            sample(in, out);
            for (int32_t x = 0; x < bands; ++x) b->v[x][0][i] = out[x][0], b->v[x][1][i] = out[x][1];
        }
        at += n;
        after(at);
    }
    for (int32_t x = 0; x < bands; ++x)
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kSamples; ++i)
                ASSERT_EQ(std::memcmp(&a->v[x][c][i], &b->v[x][c][i], sizeof(double)), 0)
                    << "band " << x << ", channel " << c << ", sample " << i << ": " << a->v[x][c][i] << " and "
                    << b->v[x][c][i];
}

// The frequencies move once a run ends past this sample.
constexpr int32_t kRetuneAt = 3000;

TEST(CrossoverBlocks, ZeroLatencyRunsSplitAsSampleBySample) {
    for (int32_t bands : {2, 3, 4}) {
        for (bool poison : {false, true}) {
            SCOPED_TRACE(testing::Message() << bands << " bands" << (poison ? ", non-finite input" : ""));
            const double freqs[3] = {180.0, 2200.0, 7000.0}, moved[3] = {300.0, 4000.0, 9000.0};
            ZeroLatencyCrossover block, sample;
            for (ZeroLatencyCrossover* x : {&block, &sample}) {
                x->setSampleRate(48000.0);
                x->configure(bands, freqs);
            }
            bool retuned = false;
            expectSameBands(
                bands, poison,
                [&](const double* l, const double* r, int32_t n, double** left, double** right) {
                    block.splitBlock(l, r, n, left, right);
                },
                [&](const double in[2], double out[][2]) { sample.split(in, out); },
                [&](int32_t end) {
                    if (retuned || end < kRetuneAt) return;
                    retuned = true;
                    for (ZeroLatencyCrossover* x : {&block, &sample}) x->configure(bands, moved);
                });
        }
    }
}

TEST(CrossoverBlocks, LinearPhaseRunsPushAsSampleBySample) {
    // 48 kHz partitions of 512 with their build slots, and a rebuild after the retune.
    for (int32_t bands : {1, 2, 3, 4}) {
        for (bool poison : {false, true}) {
            SCOPED_TRACE(testing::Message() << bands << " bands" << (poison ? ", non-finite input" : ""));
            const double freqs[3] = {250.0, 4000.0, 9000.0}, moved[3] = {400.0, 3000.0, 8000.0};
            auto block = std::make_unique<LinearPhaseCrossover>(), sample = std::make_unique<LinearPhaseCrossover>();
            for (LinearPhaseCrossover* x : {block.get(), sample.get()}) {
                x->build(48000.0, linearPhaseFirLength(48000.0), linearPhasePartition(48000.0), 4);
                x->configure(bands, freqs);
                x->reset();
            }
            bool retuned = false;
            expectSameBands(
                bands, poison,
                [&](const double* l, const double* r, int32_t n, double** left, double** right) {
                    block->pushBlock(l, r, n, left, right);
                },
                [&](const double in[2], double out[][2]) { sample->push(in, out); },
                [&](int32_t end) {
                    if (retuned || end < kRetuneAt) return;
                    retuned = true;
                    for (LinearPhaseCrossover* x : {block.get(), sample.get()}) x->configure(bands, moved);
                });
        }
    }
}

}  // namespace
