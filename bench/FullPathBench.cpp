// Cost of the full path per stereo sample frame at 48 kHz, blocks of 512,
// beside the fast path's figures of the same run.

#include "bench/EngineBlocks.h"
#include "engine/link/LinkMembership.h"

namespace {

// Send & receive in a group of two: the receiver's alignment delay, the send
// and the read of the partner's levels, which a second member publishes.
void BM_FullPathLinkGroup(benchmark::State& state) {
    VxLink::LinkMembership own, partner;
    own.join(0xbe4c);
    partner.join(0xbe4c);
    GateSettings s;
    s.linkGroup = 1;
    GateEngine engine;
    engine.prepare(48000, kvxbench::kBlock);
    engine.attachLinkSlot(own.hub()->slots, own.slot());
    engine.applySettings(s, true);
    // The partner's slot says it sends in the group; its levels are read (and found missing) per 16 samples.
    partner.hub()->setSlotRole(partner.slot(), 1, VxLink::kRoleBitSend);
    kvxbench::runEngineBlocks(state, engine, false, true);
    engine.attachLinkSlot(nullptr, -1);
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
