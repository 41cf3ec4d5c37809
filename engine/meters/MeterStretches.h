#pragma once
// One chunk's meter figures gathered by passes that read its samples anyway,
// instead of by a pass of the recorder's own: the chunk is cut where slices
// close (MeterRecorder::planStretches), each pass takes its figures per
// stretch (MeterChunkPasses.h), and the recorder merges them
// (MeterRecorder::addStretches) exactly as it merges accumulateBlock's.

#include <cstdint>

struct MeterStretches {
    // A 128-sample chunk cut by slices of at least 19 samples (rates from 7.6 kHz).
    static constexpr int32_t kMax = 8;

    // Laid out by the recorder; every pass writes its figures of all stretches.
    int32_t count = 0;
    int32_t end[kMax];  // end of each stretch in the chunk; the last one is the chunk's length
    // Largest absolute samples (0 for none; a NaN never wins).
    float inL[kMax], inR[kMax], outL[kMax], outR[kMax];
    // Largest detector level (never negative), smallest gain (1 for none; a NaN
    // never wins) and the highest statePriority of the state codes.
    double key[kMax];
    double minGain[kMax];
    int32_t topPriority[kMax];
};
