/*
 * Sizes the rings of a sliding maximum, precomputes maxima over stored values, and turns a sample
 * rate and key frequency into a window length.
 */
#include "engine/SlidingMaxWindow.h"

#include <limits>

#include "engine/DspMath.h"

namespace {

// Sample counts saturate instead of wrapping for absurd rates.
int32_t toSamples(double x) {
    // Negated so that NaN saturates too.
    if (!(x < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    const int64_t n = kvx::roundHalfAway(x);
    return n < 1 ? 1 : static_cast<int32_t>(n);
}

}  // namespace

void SlidingMaxWindow::setCapacity(int32_t capacity) {
    capacity_ = capacity < 1 ? 1 : capacity;
    // Room for a full window plus the value being pushed.
    const uint64_t r = kvx::nextPow2AtLeast(static_cast<uint64_t>(capacity_) + 2);
    values_.assign(r, 0.0);
    suffixMax_.assign(r, 0.0);
    // Wraps an index without a division, which needs a power of two: capacity 1200 gives 2048
    // slots and mask 2047.
    mask_ = static_cast<int64_t>(r - 1);
    if (length_ > capacity_) length_ = capacity_;
    clear();
}

void SlidingMaxWindow::setLength(int32_t n) {
    if (n < 1) n = 1;
    length_ = n < capacity_ ? n : capacity_;
}

// Walks back from n, so each slot gets the maximum from its index up to n: values 3, 5, 2 give 5,
// 5, 2.
void SlidingMaxWindow::rebuild(int64_t n) {
    double m = -std::numeric_limits<double>::infinity();
    for (int64_t i = n; i >= start_; --i) {
        const auto k = static_cast<size_t>(i & mask_);
        if (values_[k] > m) m = values_[k];
        suffixMax_[k] = m;
    }
    split_ = n + 1;
    newerMax_ = -std::numeric_limits<double>::infinity();
}

int32_t detectorWindowSamples(double sampleRate, double freqHz) {
    const double sr = kvx::sanitizeRate(sampleRate);
    const double f = (std::isfinite(freqHz) && freqHz > 0.0) ? freqHz : 20.0;
    // At 48 kHz, 150 Hz gives 320 samples; 20 Hz has a 50 ms period, held to 25 ms or 1200
    // samples.
    return toSamples(sr * kvx::clampd(1000.0 / f, 1.0, 25.0) * 0.001);
}

int32_t windowCapacity(double sampleRate) { return toSamples(kvx::sanitizeRate(sampleRate) * 0.025); }
