/*
 * Synthesizes the signal in two passes: quiet bleed over the whole length, then one decaying sine
 * burst added per grid position, with the start of each burst recorded.
 */
#include "tools/vst3host/audio/DrumPattern.h"

#include <cmath>

namespace kvxhost {

// At 48000 Hz with 4 hits 0.5 s apart, spacing is 24000 and lead 12000, so the signal has 108000
// frames and the hits start at 12000, 36000, 60000 and 84000. With no hits only the lead remains.
DrumPattern makeDrumPattern(double sampleRate, int hits, double spacingSeconds) {
    const double pi = 3.14159265358979323846;
    DrumPattern p;
    p.audio.sampleRate = sampleRate;
    const auto spacing = static_cast<std::int64_t>(spacingSeconds * sampleRate);
    const std::int64_t lead = spacing / 2;
    const std::int64_t length = lead + spacing * hits;
    p.audio.channels.assign(2, std::vector<float>(static_cast<size_t>(length), 0.0f));
    for (std::int64_t n = 0; n < length; ++n) {
        // Cymbal-like bleed, about -54 dBFS: well below the default threshold.
        const double t = static_cast<double>(n) / sampleRate;
        const double bleed = 0.002 * std::sin(2 * pi * 3100 * t) + 0.001 * std::sin(2 * pi * 5300 * t);
        p.audio.channels[0][static_cast<size_t>(n)] = static_cast<float>(bleed);
        p.audio.channels[1][static_cast<size_t>(n)] = static_cast<float>(0.8 * bleed);
    }
    for (int h = 0; h < hits; ++h) {
        const std::int64_t start = lead + spacing * h;
        p.hitStarts.push_back(start);
        // A tom-like hit: 120 Hz body with a quick pitch drop and a 60 ms decay.
        double phase = 0.0;
        // A hit fills half the spacing, which leaves the other half to the bleed alone.
        for (std::int64_t i = 0; i < spacing / 2 && start + i < length; ++i) {
            const double t = static_cast<double>(i) / sampleRate;
            // The frequency falls from 200 Hz towards 120 Hz. Summing the phase step by step keeps
            // the sine continuous while it changes.
            phase += 2 * pi * (120.0 + 80.0 * std::exp(-t * 40.0)) / sampleRate;
            const double v = 0.7 * std::exp(-t / 0.06) * std::sin(phase);
            const auto idx = static_cast<size_t>(start + i);
            p.audio.channels[0][idx] += static_cast<float>(v);
            p.audio.channels[1][idx] += static_cast<float>(0.9 * v);
        }
    }
    return p;
}

}  // namespace kvxhost
