/*
 * Turns the settings, rate and block size into the delays and band layout that the alignment stage
 * and the crossovers are built for, and sizes the rings that hold those delays.
 */
#include "engine/multiband/AlignmentConfig.h"

#include <algorithm>

#include "engine/dsp/DspMath.h"
#include "engine/multiband/LinearPhaseSizes.h"
#include "engine/link/LinkSettings.h"

int32_t alignmentRingCapacity(double sampleRate, int32_t maxBlockSize) {
    // Rounds the clamped block up to a multiple of 16: 100 becomes 112.
    const int32_t block = (std::clamp(maxBlockSize, 16, 4096) + 15) / 16 * 16;
    const auto need = static_cast<uint64_t>(linearPhaseLatency(sampleRate) + 1 + 32 + block);
    return static_cast<int32_t>(kvx::nextPow2AtLeast(need));
}

AlignmentConfig alignmentConfigFor(const GateSettings& s, double sampleRate, int32_t maxBlockSize,
                                   int32_t capacity) {
    const double sr = kvx::sanitizeRate(sampleRate);
    AlignmentConfig c;
    c.linkLatency = isLinkReceiver(s) ? linkLatencySamples(maxBlockSize) : 0;
    c.multiband = s.multiband;
    c.linearPhase = s.multiband && s.crossoverPhase == kPhaseLinear;
    c.bands = std::clamp(s.bands, 2, 3);
    const int32_t crossover = c.linearPhase ? linearPhaseLatency(sr) : 0;
    // A delay equal to the capacity would wrap onto the slot just written and read back as no
    // delay.
    c.alignmentDelay = std::min(capacity - 1, c.linkLatency + crossover);
    // The crossover input is never delayed more than the full-band signal.
    c.linkLatency = std::min(c.linkLatency, c.alignmentDelay);
    return c;
}
