/*
 * Computes a repeatable stereo test signal in one pass, each sample being a decaying noise burst
 * plus a noise floor. One generator with a fixed seed feeds both channels, so equal arguments give
 * equal signals.
 */
#include "bench/BurstSignal.h"

#include <cmath>
#include <cstdint>

namespace kvxbench {

namespace {

// xorshift64*, uniform in [-1, 1), drawn in the peer host's order.
class NoiseSource {
public:
    double next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // The top 53 bits, scaled by 2/2^53, land in [0, 2) before 1 is subtracted.
        return static_cast<double>((state * 0x2545F4914F6CDD1Dull) >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    // Must not be 0: the shifts and xors would keep it at 0.
    uint64_t state = 0x9E3779B97F4A7C15ull;
};

}  // namespace

StereoSignal burstSignal(size_t frames, double sampleRate) {
    const double period = 0.5, tau = 0.060;
    const double peaks[4] = {-6, -12, -18, -24};
    const double floorLin = std::pow(10.0, -70.0 / 20.0) * 1.7320508;  // uniform noise: rms is 1/sqrt(3)
    StereoSignal s{std::vector<float>(frames), std::vector<float>(frames)};
    NoiseSource noise;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const long k = static_cast<long>(std::floor(t / period));
        // Time since the burst began: at 48 kHz frame 24000 gives k = 1 and tb = 0, a new burst at
        // -12 dB.
        const double tb = t - static_cast<double>(k) * period;
        const double env = std::pow(10.0, peaks[k & 3] / 20.0) * std::exp(-tb / tau);
        // Four draws per frame in fixed order: left burst, right burst, left floor, right floor.
        // Reordering them changes the signal.
        const double nl = noise.next(), nr = noise.next();
        s.left[i] = static_cast<float>(env * nl + floorLin * noise.next());
        s.right[i] = static_cast<float>(env * 0.891250938 * nr + floorLin * noise.next());
    }
    return s;
}

}  // namespace kvxbench
