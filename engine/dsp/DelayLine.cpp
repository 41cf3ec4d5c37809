/*
 * Sizes the rings and manages the delay targets that the header's per-sample and block methods
 * read. prepare allocates and ends in reset, while setDelay only moves the target, so a running
 * line fades to it in process.
 */
#include "engine/dsp/DelayLine.h"

#include <algorithm>
#include <cmath>

void DelayLine::prepare(double sampleRate, double maxMs) {
    sampleRate_ = kvx::sanitizeRate(sampleRate);
    maxMs_ = maxMs > 0.0 ? std::min(maxMs, 1000.0) : 0.0;
    const double n = maxMs_ * sampleRate_ * 0.001;
    const uint64_t samples = n > 0.0 ? static_cast<uint64_t>(kvx::roundHalfAway(std::min(n, 1e8))) : 0;
    // 10 ms at 48000 is 480 samples, so the ring holds 512; a power of two lets mask_ wrap the
    // indices.
    const uint64_t length = kvx::nextPow2AtLeast(samples + 1);  // strictly greater than n
    left_.assign(length, 0.0);
    right_.assign(length, 0.0);
    mask_ = static_cast<int64_t>(length - 1);
    crossfadeLength_ = std::max<int32_t>(1, static_cast<int32_t>(kvx::roundHalfAway(std::min(0.01 * sampleRate_, 1e8))));
    target_ = lookaheadSamples(sampleRate_, requestedMs_, maxMs_);
    reset();
}

void DelayLine::setDelay(double ms) {
    requestedMs_ = ms;
    target_ = lookaheadSamples(sampleRate_, ms, maxMs_);
    // Reports the new delay at once, even while a fade still reads the old one.
    reported_ = target_;
    if (!running_) {
        current_ = target_;
        fading_ = false;
        fadeCounter_ = 0;
    }
}

void DelayLine::reset() {
    std::fill(left_.begin(), left_.end(), 0.0);
    std::fill(right_.begin(), right_.end(), 0.0);
    write_ = 0;
    fading_ = false;
    fadeCounter_ = 0;
    current_ = fadeTo_ = reported_ = target_;
}
