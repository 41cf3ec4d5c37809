#pragma once
// The latency the processor reports: what the settings ask for, not what the
// engine happens to run with at the moment, so the host hears of a change as
// soon as the parameters change.

#include <cstdint>

#include "engine/GateSettings.h"
#include "engine/link/LinkSettings.h"

namespace KorvaneVX {

// Link and linear-phase parts only.
int32_t extraLatencySamples(double sampleRate, int32_t maxBlockSize, const GateSettings& settings);

// Lookahead plus the extra parts.
int32_t totalLatencySamples(double sampleRate, int32_t maxBlockSize, const GateSettings& settings);

}  // namespace KorvaneVX
