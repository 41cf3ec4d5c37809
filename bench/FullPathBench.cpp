// Cost of the full path per stereo sample frame at 48 kHz, blocks of 512,
// beside the fast path's figures of the same run.

#include "bench/EngineBlocks.h"

namespace {

void BM_FullPathLinkGroup(benchmark::State& state) {
    GateSettings s;
    s.linkGroup = 1;  // send & receive: the alignment delay of a receiver
    kvxbench::runEngineBlocks(state, s, false);
}

GateSettings threeBands(int32_t phase) {
    GateSettings s;
    s.multiband = true;
    s.bands = 3;
    s.crossoverPhase = phase;
    s.bandDepth[1] = 0.5;
    return s;
}

void BM_FullPathThreeBandsZeroLatency(benchmark::State& state) {
    kvxbench::runEngineBlocks(state, threeBands(kPhaseZeroLatency), false);
}

void BM_FullPathThreeBandsLinearPhase(benchmark::State& state) {
    kvxbench::runEngineBlocks(state, threeBands(kPhaseLinear), false);
}

}  // namespace

BENCHMARK(BM_FullPathLinkGroup);
BENCHMARK(BM_FullPathThreeBandsZeroLatency);
BENCHMARK(BM_FullPathThreeBandsLinearPhase);
