#pragma once
// A generated drum-like test signal: decaying hits on a steady grid with quiet
// bleed between them, so a gate has something to open and close on.

#include <cstdint>
#include <vector>

#include "tools/vst3host/audio/AudioData.h"

namespace kvxhost {

struct DrumPattern {
    AudioData audio;
    std::vector<std::int64_t> hitStarts;  // first sample of every hit
};

// `hits` hits `spacingSeconds` apart, stereo, at the given rate.
DrumPattern makeDrumPattern(double sampleRate, int hits, double spacingSeconds);

}  // namespace kvxhost
