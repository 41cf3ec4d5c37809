/*
 * Filters the key of two channels through one shared cascade of biquad sections and returns, for
 * each sample, the result and a tap taken partway along. A new configuration, a new rate or
 * another chain's design replaces the sections, while each channel keeps its own states. Those
 * states outlast a change of frequency, Q or depth, but not one of switches or slopes.
 */
#include "engine/KeyFilterChain.h"

#include "engine/DspMath.h"

KeyFilterChain::KeyFilterChain() { redesign(); }

void KeyFilterChain::redesign() { count_ = config_.design(sampleRate_, sections_, &tap_); }

// True when sections may change in number or role, which would leave states with the wrong filter:
// a high-pass going from 12 to 24 dB moves the later sections up one slot. The Focus slope counts
// only while Focus is on in either configuration.
bool KeyFilterChain::structureDiffers(const KeyFilterConfig& c) const {
    const KeyFilterConfig& o = config_;
    return c.keyHpOn != o.keyHpOn || c.keyHpSlope != o.keyHpSlope || c.keyLpOn != o.keyLpOn ||
           c.keyLpSlope != o.keyLpSlope || c.keyBandOn != o.keyBandOn || c.keyFocusOn != o.keyFocusOn ||
           c.keyNotchOn != o.keyNotchOn || ((c.keyFocusOn || o.keyFocusOn) && c.focusSlope != o.focusSlope);
}

bool KeyFilterChain::valuesDiffer(const KeyFilterConfig& c) const {
    const KeyFilterConfig& o = config_;
    return c.keyHpHz != o.keyHpHz || c.keyLpHz != o.keyLpHz || c.keyBandHz != o.keyBandHz ||
           c.keyBandQ != o.keyBandQ || c.focusHz != o.focusHz || c.focusWidthOct != o.focusWidthOct ||
           c.notchHz != o.notchHz || c.notchQ != o.notchQ || c.notchDepthDb != o.notchDepthDb;
}

void KeyFilterChain::configure(const KeyFilterConfig& c) {
    const bool structure = structureDiffers(c);
    const bool values = valuesDiffer(c);
    // Both comparisons read the old config_, so they must come before this.
    config_ = c;
    if (!structure && !values) return;
    redesign();
    // New values alone keep the states so that a moving knob does not click.
    if (structure) clearStates();
}

void KeyFilterChain::adoptDesign(const KeyFilterChain& other) {
    const bool structure = structureDiffers(other.config_);
    config_ = other.config_;
    sampleRate_ = other.sampleRate_;
    count_ = other.count_;
    tap_ = other.tap_;
    for (int32_t i = 0; i < count_; ++i) sections_[i] = other.sections_[i];
    if (structure) clearStates();
}

void KeyFilterChain::setSampleRate(double sr) {
    sampleRate_ = kvx::sanitizeRate(sr);
    redesign();
    clearStates();
}

void KeyFilterChain::clearStates() {
    for (auto& channel : states_)
        for (auto& st : channel) st = BiquadState{};
}

KeyFilterOutput KeyFilterChain::process(int32_t channel, double x) {
    BiquadState* st = states_[channel <= 0 ? 0 : 1];
    double v = x;
    double tap = x;
    for (int32_t i = 0; i < count_; ++i) {
        // Read before section tap_ runs, so it is the output of the sections ahead, or the raw
        // input when tap_ is 0.
        if (i == tap_) tap = v;
        v = tickFlush(sections_[i], st[i], v);
    }
    return finish(st, v, tap);
}

void KeyFilterChain::processStereo(double x0, double x1, KeyFilterOutput& out0, KeyFilterOutput& out1) {
    BiquadState* st0 = states_[0];
    BiquadState* st1 = states_[1];
    double v0 = x0, v1 = x1, tap0 = x0, tap1 = x1;
    for (int32_t i = 0; i < count_; ++i) {
        if (i == tap_) {
            tap0 = v0;
            tap1 = v1;
        }
        v0 = tickFlush(sections_[i], st0[i], v0);
        v1 = tickFlush(sections_[i], st1[i], v1);
    }
    out0 = finish(st0, v0, tap0);
    out1 = finish(st1, v1, tap1);
}

KeyFilterOutput KeyFilterChain::finish(BiquadState* st, double v, double tap) {
    if (!std::isfinite(v)) {
        // One bad key sample must not poison the samples after it.
        for (int32_t i = 0; i < count_; ++i) st[i] = BiquadState{};
        return {0.0, 0.0};
    }
    // With no section after the tap, the loop ended before reaching it.
    if (tap_ == count_) tap = v;
    return {v, tap};
}
