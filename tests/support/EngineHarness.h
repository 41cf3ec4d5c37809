#pragma once
// Drives a GateEngine with whole buffers, the way the processor does, and
// keeps what came out.

#include <cstdint>
#include <vector>

#include "engine/GateEngine.h"

namespace kvxtest {

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;
    explicit StereoBuffer(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

struct RenderResult {
    StereoBuffer out;
    std::vector<MidiOutEvent> events;     // with offsets made absolute
    std::vector<BlockResult> blocks;
};

// Runs the input through the engine in blocks of blockSize. A null sidechain
// means none; channels = 1 uses only the left channel.
RenderResult render(GateEngine& engine, const StereoBuffer& in, int32_t blockSize, int32_t channels = 2,
                    const StereoBuffer* sidechain = nullptr, int32_t sidechainChannels = 0);

// A settings change applied (unforced) before the sample `at`.
struct SettingsChange {
    size_t at;
    GateSettings settings;
};

// As render, with the changes applied between blocks at their samples.
RenderResult renderWithChanges(GateEngine& engine, const StereoBuffer& in, int32_t blockSize,
                               const std::vector<SettingsChange>& changes, int32_t channels = 2);

// The largest step between neighbouring samples of x in [from, to): a click
// detector, compared against the input's own largest step.
double largestStep(const std::vector<float>& x, size_t from, size_t to);

// Where an impulse response starts: the first sample within 20 dB of its peak
// (an all-pass starts at once but peaks a little later; linear-phase bands
// leave rounding noise ahead of their sum).
size_t impulseOnset(const std::vector<float>& x);

// A sine burst of amplitude amp starting at `start` for `length` samples.
void addBurst(StereoBuffer& b, size_t start, size_t length, double freqHz, double amp, double sampleRate);

// 250 Hz bleed at -6 dBFS from sample 5000 on, swelling in over a second (slowly
// enough for a band-pass at 250 Hz to keep up), 60000 samples in all.
StereoBuffer swellingBleed(double sampleRate);

}  // namespace kvxtest
