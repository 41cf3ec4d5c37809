#pragma once
// The storage of the full path's alignment for one ring capacity: the key
// analysis and the audio of the latest `capacity` samples. Made off the audio
// thread (it allocates) and lent to the alignment stage, which only writes into
// it; an engine holds it only while a configuration with an alignment delay
// may need it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/EngineTypes.h"
#include "engine/keychain/KeyAnalysis.h"

struct AlignmentRings {
    explicit AlignmentRings(int32_t ringCapacity)
        : capacity(ringCapacity),
          analysis(static_cast<size_t>(ringCapacity)),
          audio(static_cast<size_t>(ringCapacity)) {}

    const int32_t capacity;  // a power of two
    std::vector<KeyAnalysis> analysis;
    std::vector<StereoPair> audio;
};
