/*
 * Sums the delay in samples from separate parts: lookahead, a link part for link receivers and a
 * linear-phase part.
 */
#include "plugin/processor/Latency.h"

#include <algorithm>

#include "engine/dsp/DspMath.h"
#include "engine/GateEngine.h"
#include "engine/multiband/LinearPhaseSizes.h"

namespace KorvaneVX {

int32_t extraLatencySamples(double sampleRate, int32_t maxBlockSize, const GateSettings& settings) {
    int32_t extra = 0;
    if (isLinkReceiver(settings)) extra += linkLatencySamples(maxBlockSize);
    // Both conditions are needed: with multiband off, a stored linear crossover phase adds
    // nothing, so the total keeps only the other parts.
    if (settings.multiband && settings.crossoverPhase == kPhaseLinear) extra += linearPhaseLatency(sampleRate);
    return extra;
}

int32_t totalLatencySamples(double sampleRate, int32_t maxBlockSize, const GateSettings& settings) {
    return lookaheadSamples(sampleRate, settings.lookaheadMs, GateEngine::kMaxLookaheadMs) +
           extraLatencySamples(sampleRate, maxBlockSize, settings);
}

}  // namespace KorvaneVX
