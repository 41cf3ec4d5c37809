// Writes the generated drum pattern to a WAV file, for the demo.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/vst3host/audio/DrumPattern.h"
#include "tools/vst3host/audio/WavFile.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kvxpattern OUT.wav [HITS] [SAMPLE_RATE]\n");
        return 2;
    }
    // Text without a leading number turns into 0 here, so a word given as HITS is refused by the
    // lower limit below.
    const int hits = argc > 2 ? std::atoi(argv[2]) : 8;
    const double rate = argc > 3 ? std::atof(argv[3]) : 48000.0;
    // The rate range is tested in the negated form because NaN fails both comparisons: "nan" is
    // refused here, where a plain rate < 8000 || rate > 384000 would let it through.
    if (hits < 1 || hits > 1000 || !(rate >= 8000.0 && rate <= 384000.0)) {
        std::fprintf(stderr, "kvxpattern: hits must be 1..1000 and the rate 8000..384000\n");
        return 2;
    }
    const kvxhost::DrumPattern p = kvxhost::makeDrumPattern(rate, hits, 0.5);
    std::string error;
    if (!kvxhost::writeWavFile(argv[1], p.audio, error)) {
        std::fprintf(stderr, "kvxpattern: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s: %d hits, %.0f Hz, %lld samples\n", argv[1], hits, rate,
                static_cast<long long>(p.audio.frameCount()));
    return 0;
}
