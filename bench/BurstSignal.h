#pragma once
// The peer benchmark's "decaying noise bursts", sample for sample: a white-noise
// burst every 500 ms whose peak cycles through -6, -12, -18 and -24 dBFS and decays
// with a 60 ms time constant, over a -70 dBFS uniform noise floor; left and right
// are independent noise with the same envelope, the right 1 dB lower. Our figures
// are only comparable with the peers' on exactly this signal.

#include <cstddef>
#include <vector>

namespace kvxbench {

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
};

StereoSignal burstSignal(size_t frames, double sampleRate);

}  // namespace kvxbench
