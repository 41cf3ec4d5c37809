#pragma once
// What the alignment rings and the crossovers are built for. A change of it
// while audio runs needs a fade and a rebuild, or a band transition.

#include <cstdint>

#include "engine/GateSettings.h"

struct AlignmentConfig {
    int32_t alignmentDelay = 0;  // D: how far the analysis and the audio are held back
    int32_t linkLatency = 0;     // 0 unless the instance receives; also the crossover input's delay
    bool multiband = false;
    bool linearPhase = false;  // only with multiband
    int32_t bands = 2;         // 2 or 3; ignored without multiband

    bool operator==(const AlignmentConfig& o) const {
        return alignmentDelay == o.alignmentDelay && linkLatency == o.linkLatency && multiband == o.multiband &&
               linearPhase == o.linearPhase && (!multiband || bands == o.bands);
    }
};

// Power-of-two capacity of both rings: always above the largest alignment delay
// the rate and the maximum block size allow.
int32_t alignmentRingCapacity(double sampleRate, int32_t maxBlockSize);

// The configuration the settings ask for; D is limited to capacity - 1.
AlignmentConfig alignmentConfigFor(const GateSettings& s, double sampleRate, int32_t maxBlockSize,
                                   int32_t capacity);
