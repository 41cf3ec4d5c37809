#pragma once
// Fills a meter block from the engine's meters, link figures and flags, with
// the meters' decibel rules. Audio thread; reads only, allocates nothing.

#include "plugin/meters/MeterBlock.h"

class GateEngine;

namespace KorvaneVX {

// What the processor adds to the engine's own figures.
struct MeterBlockContext {
    double sampleRate = 48000.0;
    bool sidechainActive = false;
    bool transportStopped = false;
    bool linkGroupSet = false;
};

// Reduction in positive dB of a gain: 90 when it is not above 0 (NaN too), 0 from 1 up.
float meterReductionDb(double gain);

// Every field of the block, the slice columns from the oldest min(slices, 32)
// of the engine's buffer, later columns zero, link counters never below 0.
MeterBlock composeMeterBlock(const GateEngine& engine, const MeterBlockContext& context);

}  // namespace KorvaneVX
