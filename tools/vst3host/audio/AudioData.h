#pragma once
// A whole audio signal in memory: one vector of 32-bit samples per channel, all of the
// same length.

#include <cstdint>
#include <vector>

namespace kvxhost {

struct AudioData {
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;

    int channelCount() const { return static_cast<int>(channels.size()); }
    std::int64_t frameCount() const {
        return channels.empty() ? 0 : static_cast<std::int64_t>(channels.front().size());
    }
};

}  // namespace kvxhost
