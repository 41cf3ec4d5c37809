// Cost of the whole-signal path per stereo sample frame at 48 kHz, blocks of 512.

#include "bench/EngineBlocks.h"

namespace {

void BM_FastPathDefault(benchmark::State& state) { kvxbench::runEngineBlocks(state, GateSettings{}, false); }

// Starts from the default settings and adds the key filters, the steeper slopes and bleed
// rejection, with stereo linking off.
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
    kvxbench::runEngineBlocks(state, s, false);
}

// Passing true for meters also makes the block loop drop the meter slices and take the block
// meters after each process call, so that work is timed too.
void BM_FastPathMidiAndMeters(benchmark::State& state) {
    GateSettings s;
    s.midiOut = true;
    kvxbench::runEngineBlocks(state, s, true);
}

}  // namespace

BENCHMARK(BM_FastPathDefault);
BENCHMARK(BM_FastPathWorstCase);
BENCHMARK(BM_FastPathMidiAndMeters);
