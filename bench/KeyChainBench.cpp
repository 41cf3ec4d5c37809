// The stereo key chain alone, in the fast path's chunks of 64, by section count:
// 1 (the default high-pass), 4 (24 dB/oct edges), 14 (everything on); then
// 0 for the form this CPU runs, 1 for the SSE2 baseline; then 1 with a release
// and the reject band-pass riding along, as in an unlinked gate with Bleed
// Reject, 0 without. Time per stereo frame.

#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/keychain/KeyChainWavefront.h"
#include "engine/keychain/KeyFilterChain.h"

namespace {

void BM_KeyChainStereoBlock(benchmark::State& state) {
    KeyFilterConfig c;
    if (state.range(0) >= 4) {
        c.keyHpSlope = kSlope24dB;
        c.keyLpOn = true;
        c.keyLpSlope = kSlope24dB;
    }
    if (state.range(0) >= 14) {
        c.keyBandOn = c.keyFocusOn = c.keyNotchOn = true;
        c.focusSlope = kFocus48dB;
    }
    KeyFilterChain chain;
    chain.configure(c);
    constexpr int kChunk = 64;
    double x0[kChunk], x1[kChunk], k0[kChunk], k1[kChunk], t0[kChunk], t1[kChunk];
    double walk[2][kChunk], band[2][kChunk];
    StereoBiquad reject;
    reject.setSection(designBandPass(1000.0, 2.0, 48000.0));
    // A release that never settles within the run.
    const ReleaseAhead release{{-1.0, -2.0}, {-60.0, -60.0}, 0.9999, {walk[0], walk[1]}};
    const KeyWaveRiders riders = state.range(2) != 0 ? KeyWaveRiders{&release, &reject, band[0], band[1]}
                                                     : KeyWaveRiders{};
    for (int i = 0; i < kChunk; ++i) {
        x0[i] = std::sin(0.01 * i);
        x1[i] = std::cos(0.013 * i);
    }
#if defined(KVX_KEY_WAVEFRONT)
    kvx::KeyWaveFn& active = kvx::keyWaveActive();
    const kvx::KeyWaveFn best = active;
    if (state.range(1) != 0) active = kvx::keyWaveSse2;
#endif
    for (auto _ : state) {
        chain.processStereoBlock(x0, x1, k0, k1, t0, t1, kChunk, riders);
        benchmark::DoNotOptimize(k0);
        benchmark::DoNotOptimize(t1);
    }
#if defined(KVX_KEY_WAVEFRONT)
    active = best;
#endif
    state.SetItemsProcessed(state.iterations() * kChunk);
    state.counters["ns_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kChunk),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_KeyChainStereoBlock)->ArgsProduct({{1, 4, 14}, {0, 1}, {0, 1}});
