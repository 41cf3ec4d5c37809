// Cost of the whole-signal path per stereo sample frame at 48 kHz, blocks of 512.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/DrumSignal.h"
#include "engine/GateEngine.h"

namespace {

constexpr int kBlock = 512;

void runFastPath(benchmark::State& state, const GateSettings& settings, bool meters) {
    GateEngine engine;
    engine.prepare(48000, kBlock);
    engine.applySettings(settings, true);
    engine.setMetersEnabled(meters);
    const size_t length = 48000;
    const auto l = kvxbench::drumSignal(length, 0.0);
    const auto r = kvxbench::drumSignal(length, 0.7);
    const auto sc = kvxbench::drumSignal(length, 1.3);
    std::vector<float> outL(kBlock), outR(kBlock);
    auto queue = std::make_unique<MidiOutQueue>();
    size_t pos = 0;
    for (auto _ : state) {
        const float* ins[2] = {l.data() + pos, r.data() + pos};
        const float* scs[2] = {sc.data() + pos, sc.data() + pos};
        float* outs[2] = {outL.data(), outR.data()};
        BlockResult result;
        engine.process(ins, outs, 2, scs, 2, kBlock, *queue, result);
        if (meters) {
            engine.dropMeterSlices(engine.meters().sliceCount());
            engine.takeBlockMeters();
        }
        benchmark::DoNotOptimize(outL.data());
        pos += kBlock;
        if (pos + kBlock > length) pos = 0;
    }
    // Seconds per stereo frame, printed with an SI prefix (e.g. "9.5n" is 9.5 ns).
    state.counters["per_frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FastPathDefault(benchmark::State& state) { runFastPath(state, GateSettings{}, false); }

void BM_FastPathWorstCase(benchmark::State& state) {
    GateSettings s;
    s.keyHpSlope = kSlope24dB;
    s.keyLpOn = true;
    s.keyLpSlope = kSlope24dB;
    s.keyBandOn = true;
    s.keyFocusOn = true;
    s.focusSlope = kFocus48dB;
    s.keyNotchOn = true;
    s.bleedRejectOn = true;
    s.stereoLink = false;
    runFastPath(state, s, false);
}

void BM_FastPathMidiAndMeters(benchmark::State& state) {
    GateSettings s;
    s.midiOut = true;
    runFastPath(state, s, true);
}

}  // namespace

BENCHMARK(BM_FastPathDefault);
BENCHMARK(BM_FastPathWorstCase);
BENCHMARK(BM_FastPathMidiAndMeters);
