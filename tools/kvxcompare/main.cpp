// kvxcompare: the largest difference between two audio files of the same shape.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/vst3host/audio/WavFile.h"

// Returns 0 when the files agree within the tolerance, 1 when they differ or cannot be read, and 2
// for wrong arguments, so a script can tell the cases apart.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr,
                     "usage: kvxcompare A.wav B.wav [TOLERANCE]\n"
                     "prints the largest sample difference; fails when it is above TOLERANCE (default 1e-6)\n"
                     "or when the files differ in rate, channels or length\n");
        return 2;
    }
    char* end = nullptr;
    const double tolerance = argc == 4 ? std::strtod(argv[3], &end) : 1e-6;
    // Text left after the number is refused, as in "1e-3x". The negated comparison also refuses
    // NaN, which a test for below zero would let through.
    if (argc == 4 && (*end != '\0' || !(tolerance >= 0.0))) {
        std::fprintf(stderr, "kvxcompare: \"%s\" is no tolerance\n", argv[3]);
        return 2;
    }
    kvxhost::AudioData a, b;
    std::string error;
    // Stops at the first file that fails, so the message belongs to that one.
    if (!kvxhost::readAudioFile(argv[1], a, error) || !kvxhost::readAudioFile(argv[2], b, error)) {
        std::fprintf(stderr, "kvxcompare: %s\n", error.c_str());
        return 1;
    }
    // Equal shapes are needed below, where the length of one file bounds the index into both.
    if (a.sampleRate != b.sampleRate || a.channelCount() != b.channelCount() || a.frameCount() != b.frameCount()) {
        std::printf("different shapes: %.0f Hz, %d channels, %lld frames against %.0f Hz, %d channels, %lld frames\n",
                    a.sampleRate, a.channelCount(), static_cast<long long>(a.frameCount()), b.sampleRate,
                    b.channelCount(), static_cast<long long>(b.frameCount()));
        return 1;
    }
    double largest = 0.0;
    int channelAt = 0;
    std::size_t frameAt = 0;
    bool unequalNaN = false;
    for (int c = 0; c < a.channelCount(); ++c) {
        const auto& x = a.channels[static_cast<std::size_t>(c)];
        const auto& y = b.channels[static_cast<std::size_t>(c)];
        for (std::size_t f = 0; f < x.size(); ++f) {
            // A NaN on one side only is a difference no tolerance covers.
            if (std::isnan(x[f]) != std::isnan(y[f])) unequalNaN = true;
            const double d = std::fabs(static_cast<double>(x[f]) - static_cast<double>(y[f]));
            // Strictly greater, so the first of several equal peaks is reported. A NaN difference
            // compares false and never becomes the largest.
            if (d > largest) {
                largest = d;
                channelAt = c;
                frameAt = f;
            }
        }
    }
    std::printf("%d channels, %lld frames: largest difference %.3g (channel %d, frame %zu)%s\n", a.channelCount(),
                static_cast<long long>(a.frameCount()), largest, channelAt, frameAt,
                unequalNaN ? ", and NaN on one side only" : "");
    // A difference equal to the tolerance still passes.
    return largest <= tolerance && !unequalNaN ? 0 : 1;
}
