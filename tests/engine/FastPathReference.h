#pragma once
// The tests' plain per-sample form of the engine's fast path (see the .cpp).

#include <cstdint>

#include "engine/GateEngine.h"

class FastPathReference {
public:
    // As GateEngine::process for blocks that run the fast path, given valid
    // buffers of one or two channels.
    static void process(GateEngine& e, const float* const* inputs, float* const* outputs, int32_t numChannels,
                        const float* const* sidechain, int32_t sidechainChannels, int32_t numSamples,
                        MidiOutQueue& queue, BlockResult& result);

private:
    static void perSample(GateEngine& e, const float* const* inputs, float* const* outputs, int32_t numChannels,
                          const float* const* sidechain, int32_t sidechainChannels, int32_t numSamples,
                          MidiOutQueue& queue, BlockResult& result);
};
