/*
 * Feeds whole buffers to GateEngine::process in blocks and gathers audio, events and block
 * results, with event positions counted from the start of the input. renderWithChanges cuts the
 * input at the settings changes and calls render on the pieces with the same engine, whose state
 * carries over from one to the next. The remaining functions build test signals or measure
 * rendered ones.
 */
#include "tests/support/EngineHarness.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kvxtest {

RenderResult render(GateEngine& engine, const StereoBuffer& in, int32_t blockSize, int32_t channels,
                    const StereoBuffer* sidechain, int32_t sidechainChannels) {
    RenderResult r;
    r.out = StereoBuffer(in.size());
    auto queue = std::make_unique<MidiOutQueue>();
    for (size_t pos = 0; pos < in.size(); pos += static_cast<size_t>(blockSize)) {
        // The last block may be shorter: 1000 samples in blocks of 300 run as 300, 300, 300 and
        // 100.
        const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(blockSize), in.size() - pos));
        const float* ins[2] = {in.left.data() + pos, in.right.data() + pos};
        float* outs[2] = {r.out.left.data() + pos, r.out.right.data() + pos};
        const float* sc[2] = {nullptr, nullptr};
        if (sidechain) {
            // Indexed by the input's position, so the sidechain must be at least as long as the
            // input.
            sc[0] = sidechain->left.data() + pos;
            sc[1] = sidechain->right.data() + pos;
        }
        BlockResult br;
        engine.process(ins, outs, channels, sidechain ? sc : nullptr, sidechainChannels, n, *queue, br);
        r.blocks.push_back(br);
        // Read from index 0 after each call and never cleared here, so process must start the list
        // afresh.
        for (int32_t e = 0; e < queue->count; ++e) {
            MidiOutEvent ev = queue->events[e];
            ev.sampleOffset += static_cast<int32_t>(pos);
            r.events.push_back(ev);
        }
    }
    return r;
}

RenderResult renderWithChanges(GateEngine& engine, const StereoBuffer& in, int32_t blockSize,
                               const std::vector<SettingsChange>& changes, int32_t channels) {
    RenderResult all;
    all.out = StereoBuffer(in.size());
    size_t pos = 0;
    // One pass more than there are changes renders the tail. Changes at 300 and 700 in 1000
    // samples give pieces of 300, 400 and 300.
    for (size_t c = 0; c <= changes.size(); ++c) {
        const size_t end = c < changes.size() ? std::min(changes[c].at, in.size()) : in.size();
        // Changes must be in ascending order. Two at the same sample leave nothing to render
        // between them, but both are still applied in turn.
        if (end > pos) {
            StereoBuffer piece(end - pos);
            std::copy(in.left.begin() + static_cast<std::ptrdiff_t>(pos), in.left.begin() + static_cast<std::ptrdiff_t>(end), piece.left.begin());
            std::copy(in.right.begin() + static_cast<std::ptrdiff_t>(pos), in.right.begin() + static_cast<std::ptrdiff_t>(end), piece.right.begin());
            RenderResult r = render(engine, piece, blockSize, channels);
            std::copy(r.out.left.begin(), r.out.left.end(), all.out.left.begin() + static_cast<std::ptrdiff_t>(pos));
            std::copy(r.out.right.begin(), r.out.right.end(), all.out.right.begin() + static_cast<std::ptrdiff_t>(pos));
            for (MidiOutEvent ev : r.events) {
                ev.sampleOffset += static_cast<int32_t>(pos);
                all.events.push_back(ev);
            }
            all.blocks.insert(all.blocks.end(), r.blocks.begin(), r.blocks.end());
            pos = end;
        }
        if (c < changes.size()) engine.applySettings(changes[c].settings, false);
    }
    return all;
}

double largestStep(const std::vector<float>& x, size_t from, size_t to) {
    double step = 0.0;
    for (size_t n = std::max<size_t>(from, 1); n < std::min(to, x.size()); ++n)
        step = std::max(step, std::fabs(static_cast<double>(x[n]) - static_cast<double>(x[n - 1])));
    return step;
}

size_t impulseOnset(const std::vector<float>& x) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    // A tenth of the peak is 20 dB below it. For silence the limit is 0, no sample lies below it,
    // and the result is 0.
    size_t at = 0;
    while (at < x.size() && std::fabs(x[at]) < 0.1f * peak) ++at;
    return at;
}

void addBurst(StereoBuffer& b, size_t start, size_t length, double freqHz, double amp, double sampleRate) {
    const double w = 2.0 * M_PI * freqHz / sampleRate;
    for (size_t i = 0; i < length && start + i < b.size(); ++i) {
        const auto v = static_cast<float>(amp * std::sin(w * static_cast<double>(i)));
        b.left[start + i] += v;
        b.right[start + i] += v;
    }
}

StereoBuffer swellingBleed(double sampleRate) {
    StereoBuffer b(60000);
    addBurst(b, 5000, 55000, 250.0, 0.5, sampleRate);
    const auto swell = static_cast<size_t>(sampleRate);
    for (size_t n = 5000; n < 5000 + swell && n < b.size(); ++n) {
        // Runs from 0 towards 1: at 48000 Hz, sample 29000 gets 0.5.
        const auto ramp = static_cast<float>(n - 5000) / static_cast<float>(swell);
        b.left[n] *= ramp;
        b.right[n] *= ramp;
    }
    return b;
}

}  // namespace kvxtest
