#pragma once
// The linked gate's output pass with the meters' figures taken on the way, per
// stretch of a MeterStretches the recorder laid out: the meters then cost a
// few instructions in a loop that runs anyway instead of a pass of their own
// over six streams and the state codes. Each figure follows the recorder's
// per-sample rule (a NaN never wins a peak or a minimum).

#include <cstdint>

#include "engine/meters/MeterStretches.h"

struct GateStateRuns;

namespace kvx {

// What the output pass reads and writes: o0[i] = float(left[i] * gains[i]) and
// o1 likewise from right (times outGain unless it is 1). A null o1 is a mono
// output: nothing is written there and its peaks are o0's, as the meters see
// the first channel twice. Each input may be one of the outputs itself (a host
// processing in place); it must not overlap them otherwise.
struct MeteredOutput {
    const double* left;
    const double* right;
    const double* gains;
    double outGain;
    const float* in0;
    const float* in1;
    float* o0;
    float* o1;
    // For the slices: the detector levels (never negative), the gate's states
    // and the bounds within which a gain has come to rest (a released gate at
    // rest shows closed; restLo is at most 1).
    const double* level;
    const int32_t* states;
    double restLo, restHi;
    // The states as runs instead, when not null (states is not read then): a
    // stretch's priorities come from its runs, and only a stretch of released
    // states looks at its gains' extremes.
    const GateStateRuns* runs = nullptr;
};

// The samples out, and each stretch's largest absolute input and output
// samples, largest level, smallest gain and highest meter priority of the
// state codes (open 3, hold 2, released 1 unless at rest, else 0).
void writeOutputTakingMeters(const MeteredOutput& p, MeterStretches& s);

// Whether the pass uses 256-bit registers (where the CPU has them); tests
// switch it to check both forms.
bool& meterPassesUseAvx();

}  // namespace kvx
