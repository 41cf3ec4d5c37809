// Cost of the crossovers per stereo sample frame at 48 kHz. The linear-phase
// runs include their partition steps and one kernel rebuild (a Crossover Low
// move, crossfaded) per second of audio.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/DrumSignal.h"
#include "engine/multiband/LinearPhaseCrossover.h"
#include "engine/multiband/ZeroLatencyCrossover.h"

namespace {

constexpr int kRate = 48000;
// The two sets differ only in the first frequency, 250 against 300 Hz, so switching between them
// moves the low crossover and leaves the high one at 2500 Hz.
const double kFreqs[2][2] = {{250.0, 2500.0}, {300.0, 2500.0}};

// One second of input per channel. The phases 0 and 0.7 make left and right differ, so neither
// channel is a copy of the other.
struct StereoMaterial {
    std::vector<float> l = kvxbench::drumSignal(kRate, 0.0);
    std::vector<float> r = kvxbench::drumSignal(kRate, 0.7);
};

// framesPerIteration must equal the frames one pass of the caller's state loop handles, or the
// figure scales wrongly: 512 frames in 4.864 us give 9.5 ns.
void perFrame(benchmark::State& state, int framesPerIteration) {
    // Seconds per stereo frame, printed with an SI prefix (e.g. "9.5n" is 9.5 ns).
    state.counters["per_frame"] = benchmark::Counter(
        framesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ZeroLatencySplit(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const StereoMaterial m;
    ZeroLatencyCrossover x;
    x.setSampleRate(kRate);
    x.configure(bands, kFreqs[0]);
    double out[8][2];
    constexpr int kBlock = 512;
    int pos = 0;
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n, ++pos) {
            const double in[2] = {m.l[pos], m.r[pos]};
            x.split(in, out);
            benchmark::DoNotOptimize(out);
        }
        // Wraps before a block would read past the material. 93 blocks of 512 end at 47616, and a
        // further one would need 48128 samples, so the last 384 are not used.
        if (pos + kBlock > kRate) pos = 0;
    }
    perFrame(state, kBlock);
}

void BM_LinearPhasePush(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const StereoMaterial m;
    auto x = std::make_unique<LinearPhaseCrossover>();
    x->build(kRate, linearPhaseFirLength(kRate), linearPhasePartition(kRate));
    x->configure(bands, kFreqs[0]);
    x->reset();
    double out[8][2];
    int which = 0;
    for (auto _ : state) {
        for (int n = 0; n < kRate; ++n) {
            // One iteration is a whole second, with the move at sample 24000. Because which
            // outlives the iteration, the low crossover goes 250 to 300 Hz in one and back in the
            // next, so each configure call here brings a changed frequency.
            if (n == kRate / 2) {
                which = 1 - which;
                x->configure(bands, kFreqs[which]);
            }
            const double in[2] = {m.l[n], m.r[n]};
            x->push(in, out);
            benchmark::DoNotOptimize(out);
        }
    }
    perFrame(state, kRate);
}

// The block forms over chunks of 128, as the full path runs them.
constexpr int kChunk = 128;

// Samples are indexed by band, channel and position. The pointer tables point into this object's
// own v, so a plain copy would still refer to the source's samples. Three bands is the most it
// holds.
struct ChunkBands {
    double v[3][2][kChunk];
    double* left[3] = {v[0][0], v[1][0], v[2][0]};
    double* right[3] = {v[0][1], v[1][1], v[2][1]};
};

void BM_ZeroLatencySplitBlock(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const StereoMaterial m;
    // Widened to double ahead of the timed loop, so the conversion is not part of the block
    // figure, whereas the per-sample runs convert inside theirs.
    const std::vector<double> l(m.l.begin(), m.l.end()), r(m.r.begin(), m.r.end());
    ZeroLatencyCrossover x;
    x.setSampleRate(kRate);
    x.configure(bands, kFreqs[0]);
    ChunkBands out;
    int pos = 0;
    for (auto _ : state) {
        x.splitBlock(l.data() + pos, r.data() + pos, kChunk, out.left, out.right);
        benchmark::DoNotOptimize(out.v);
        pos += kChunk;
        if (pos + kChunk > kRate) pos = 0;
    }
    perFrame(state, kChunk);
}

void BM_LinearPhasePushBlock(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const StereoMaterial m;
    const std::vector<double> l(m.l.begin(), m.l.end()), r(m.r.begin(), m.r.end());
    auto x = std::make_unique<LinearPhaseCrossover>();
    x->build(kRate, linearPhaseFirLength(kRate), linearPhasePartition(kRate));
    x->configure(bands, kFreqs[0]);
    x->reset();
    ChunkBands out;
    int which = 0;
    for (auto _ : state) {
        for (int n = 0; n + kChunk <= kRate; n += kChunk) {
            if (n == kRate / 2) {
                which = 1 - which;
                x->configure(bands, kFreqs[which]);
            }
            x->pushBlock(l.data() + n, r.data() + n, kChunk, out.left, out.right);
            benchmark::DoNotOptimize(out.v);
        }
    }
    // Counts whole chunks only, matching the loop bound; at 48000 and 128 that is 375 chunks, the
    // full second.
    perFrame(state, kRate / kChunk * kChunk);
}

void BM_LinearPhaseKernelRebuild(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    auto x = std::make_unique<LinearPhaseCrossover>();
    x->build(kRate, linearPhaseFirLength(kRate), linearPhasePartition(kRate));
    x->configure(bands, kFreqs[0]);
    x->reset();
    // Setup stays outside the loop, so the time is that of the buildKernels call alone, with the
    // frequencies unchanged.
    for (auto _ : state) x->buildKernels(1);
}

}  // namespace

// Each Arg is the band count that the functions read through state.range(0).
BENCHMARK(BM_ZeroLatencySplit)->Arg(2)->Arg(3);
BENCHMARK(BM_LinearPhasePush)->Arg(2)->Arg(3);
BENCHMARK(BM_ZeroLatencySplitBlock)->Arg(2)->Arg(3);
BENCHMARK(BM_LinearPhasePushBlock)->Arg(2)->Arg(3);
BENCHMARK(BM_LinearPhaseKernelRebuild)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
