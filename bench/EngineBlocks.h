#pragma once
// Runs a prepared engine over drum material in blocks of 512 at 48 kHz, stereo
// with a stereo sidechain, and reports the cost per stereo frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/DrumSignal.h"
#include "engine/GateEngine.h"

namespace kvxbench {

constexpr int kBlock = 512;

// Seconds per stereo frame, printed with an SI prefix (e.g. "9.5n" is 9.5 ns).
inline void reportPerFrame(benchmark::State& state) {
    state.counters["per_frame"] =
        benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// With transport the engine hears a playing host's project positions (the link clock).
inline void runEngineBlocks(benchmark::State& state, GateEngine& engine, bool meters, bool transport = false) {
    engine.setMetersEnabled(meters);
    const size_t length = 48000;
    const auto l = drumSignal(length, 0.0);
    const auto r = drumSignal(length, 0.7);
    const auto sc = drumSignal(length, 1.3);
    std::vector<float> outL(kBlock), outR(kBlock);
    auto queue = std::make_unique<MidiOutQueue>();
    size_t pos = 0;
    int64_t projectTime = 0;
    for (auto _ : state) {
        const float* ins[2] = {l.data() + pos, r.data() + pos};
        const float* scs[2] = {sc.data() + pos, sc.data() + pos};
        float* outs[2] = {outL.data(), outR.data()};
        BlockResult result;
        if (transport) engine.setTransport(true, projectTime);
        projectTime += kBlock;
        engine.process(ins, outs, 2, scs, 2, kBlock, *queue, result);
        if (meters) {
            engine.dropMeterSlices(engine.meters().sliceCount());
            engine.takeBlockMeters();
        }
        benchmark::DoNotOptimize(outL.data());
        pos += kBlock;
        if (pos + kBlock > length) pos = 0;
    }
    reportPerFrame(state);
}

inline void runEngineBlocks(benchmark::State& state, const GateSettings& settings, bool meters) {
    GateEngine engine;
    engine.prepare(48000, kBlock);
    engine.applySettings(settings, true);
    runEngineBlocks(state, engine, meters);
}

}  // namespace kvxbench
