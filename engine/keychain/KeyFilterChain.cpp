#include "engine/keychain/KeyFilterChain.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/DspMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

KeyFilterChain::KeyFilterChain() { redesign(); }

void KeyFilterChain::redesign() { count_ = config_.design(sampleRate_, sections_, &tap_); }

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

bool KeyFilterChain::processStereoBlock(const double* x0, const double* x1, double* out0, double* out1,
                                        double* tap0, double* tap1, int32_t n, const KeyWaveRiders& riders) {
    StereoBiquad* band = riders.band;
#if defined(KVX_KEY_WAVEFRONT)
    if (count_ > 0 && n >= std::min(count_, kvx::kWaveMaxSections)) {
        BiquadState saved[2][KeyFilterConfig::kMaxSections];
        std::memcpy(saved, states_, sizeof saved);
        const BiquadState bandSaved[2] = {band ? band->state(0) : BiquadState{}, band ? band->state(1) : BiquadState{}};
        // The release goes with the first wave, the detector with a lone
        // section's wave on whichever side of the tap it is. The band goes with
        // the wave before the tap, on the taps it puts out: that wave is short
        // and its ticks leave room; without one, with the first after the tap.
        const KeyWaveDetector* detector = count_ == 1 ? riders.detector : nullptr;
        KeyWaveRiders first{riders.release}, second = riders;
        second.detector = tap_ == count_ ? nullptr : detector;
        if (tap_ == count_) first.detector = detector;
        if (band && tap_ > 0) {
            first.band = band;
            first.band0 = riders.band0;
            first.band1 = riders.band1;
            first.bandOnOutput = true;
            second.band = nullptr;
        }
        const bool firstRan = runWaves(0, tap_, x0, x1, tap0, tap1, n, first);
        if (firstRan) second.release = nullptr;
        const bool secondRan = runWaves(tap_, count_, tap0, tap1, out0, out1, n, second);
        const bool bandRode = first.band ? firstRan : secondRan;
        // A non-finite value anywhere in the block reaches the last section's
        // output and then stays in its s1 (NaN and infinities never turn finite
        // in a tick). Only then does the order of the ticks matter.
        const BiquadState& last0 = states_[0][count_ - 1];
        const BiquadState& last1 = states_[1][count_ - 1];
        if (std::isfinite(last0.s1) && std::isfinite(last1.s1)) {
            flushTinyStates();
            if (band && !bandRode) band->processStereoBlock(tap0, tap1, riders.band0, riders.band1, n);
            return detector != nullptr;
        }
        // The release's steps depend on nothing here: they stand. The band runs
        // again on the taps the cascade in order gives.
        std::memcpy(states_, saved, sizeof saved);
        processStereoBlockInOrder(x0, x1, out0, out1, tap0, tap1, n);
        if (band) {
            band->state(0) = bandSaved[0];
            band->state(1) = bandSaved[1];
            band->processStereoBlock(tap0, tap1, riders.band0, riders.band1, n);
        }
        return false;
    }
#endif
    if (riders.release) riders.release->run(n);
    processStereoBlockInOrder(x0, x1, out0, out1, tap0, tap1, n);
    if (band) band->processStereoBlock(tap0, tap1, riders.band0, riders.band1, n);
    return false;
}

bool KeyFilterChain::processStereoBlock(const float* x0, const float* x1, double* out0, double* out1,
                                        double* tap0, double* tap1, int32_t n, const KeyWaveRiders& riders) {
    n = std::clamp(n, 0, kFloatBlock);
    double x[2][kFloatBlock], taps[2][kFloatBlock];
    if (!tap0 || !tap1) {
        tap0 = taps[0];
        tap1 = taps[1];
    }
#if defined(KVX_KEY_WAVEFRONT)
    // One section whose tap is its output, or no taps wanted, and no band: the wave alone.
    if (count_ == 1 && n >= 1 && (tap_ == 1 || tap0 == taps[0]) && !riders.band) {
        const BiquadState saved[2] = {states_[0][0], states_[1][0]};
        kvx::keyWaveOneSection(sections_, states_[0], states_[1], x0, x1, out0, out1, n, riders);
        if (std::isfinite(states_[0][0].s1) && std::isfinite(states_[1][0].s1)) {
            flushTinyStates();
            if (tap0 != taps[0]) {
                std::memcpy(tap0, out0, sizeof(double) * static_cast<size_t>(n));
                std::memcpy(tap1, out1, sizeof(double) * static_cast<size_t>(n));
            }
            return riders.detector != nullptr;
        }
        // As the double form does: the release's steps stand, the cascade runs
        // again in order.
        states_[0][0] = saved[0];
        states_[1][0] = saved[1];
        for (int32_t i = 0; i < n; ++i) {
            x[0][i] = x0[i];
            x[1][i] = x1[i];
        }
        processStereoBlockInOrder(x[0], x[1], out0, out1, tap0, tap1, n);
        return false;
    }
#endif
    for (int32_t i = 0; i < n; ++i) {
        x[0][i] = x0[i];
        x[1][i] = x1[i];
    }
    return processStereoBlock(x[0], x[1], out0, out1, tap0, tap1, n, riders);
}

bool KeyFilterChain::runWaves(int32_t from, int32_t to, const double* x0, const double* x1, double* y0,
                              double* y1, int32_t n, const KeyWaveRiders& riders) {
#if defined(KVX_KEY_WAVEFRONT)
    if (from == to) {
        std::memcpy(y0, x0, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(y1, x1, sizeof(double) * static_cast<size_t>(n));
        return false;
    }
    const kvx::KeyWaveFn wave = kvx::keyWaveActive();
    const KeyWaveRiders none;
    for (int32_t k = from; k < to; k += kvx::kWaveMaxSections) {
        const int32_t m = std::min(kvx::kWaveMaxSections, to - k);
        wave(sections_ + k, m, states_[0] + k, states_[1] + k, x0, x1, y0, y1, n, k == from ? riders : none);
        x0 = y0;  // the next wave runs in place
        x1 = y1;
    }
    return true;
#else
    (void)from, (void)to, (void)x0, (void)x1, (void)y0, (void)y1, (void)n, (void)riders;
    return false;
#endif
}

void KeyFilterChain::flushTinyStates() {
    // Decaying silence ends in exact zeros instead of denormals. Once a block is
    // enough: a block cannot take a state from 1e-30 into the denormal range, and
    // a state that small moves no output by more than about 1e-30.
    for (auto& channel : states_) {
        for (int32_t k = 0; k < count_; ++k) {
            BiquadState& st = channel[k];
            if (std::fabs(st.s1) < 1e-30 && std::fabs(st.s2) < 1e-30) st = BiquadState{};
        }
    }
}

void KeyFilterChain::processStereoBlockInOrder(const double* x0, const double* x1, double* out0, double* out1,
                                               double* tap0, double* tap1, int32_t n) {
#if defined(__SSE2__)
    constexpr int32_t kMax = KeyFilterConfig::kMaxSections;
    __m128d b0[kMax], b1[kMax], b2[kMax], a1[kMax], a2[kMax], s1[kMax], s2[kMax];
    for (int32_t k = 0; k < count_; ++k) {
        b0[k] = _mm_set1_pd(sections_[k].b0);
        b1[k] = _mm_set1_pd(sections_[k].b1);
        b2[k] = _mm_set1_pd(sections_[k].b2);
        a1[k] = _mm_set1_pd(sections_[k].a1);
        a2[k] = _mm_set1_pd(sections_[k].a2);
        s1[k] = _mm_set_pd(states_[1][k].s1, states_[0][k].s1);
        s2[k] = _mm_set_pd(states_[1][k].s2, states_[0][k].s2);
    }
    const __m128d tiny = _mm_set1_pd(1e-30), zero = _mm_setzero_pd();
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    // The same operations in the same order as tickFlush, one lane per channel;
    // the flush of tiny states comes once per block (below).
    auto tick = [&](int32_t k, __m128d x) {
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0[k], x), s1[k]);
        s1[k] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1[k], x), _mm_mul_pd(a1[k], y)), s2[k]);
        s2[k] = _mm_sub_pd(_mm_mul_pd(b2[k], x), _mm_mul_pd(a2[k], y));
        return y;
    };
    for (int32_t i = 0; i < n; ++i) {
        __m128d v = _mm_set_pd(x1[i], x0[i]);
        __m128d tap = v;
        int32_t k = 0;
        for (; k < tap_ && k < count_; ++k) v = tick(k, v);
        if (tap_ < count_) {
            tap = v;
            for (; k < count_; ++k) v = tick(k, v);
        } else if (tap_ == count_) {
            tap = v;
        }
        // Non-finite results are rare: only then the channels part ways.
        if (_mm_movemask_pd(_mm_cmpeq_pd(_mm_sub_pd(v, v), zero)) != 3) {
            double vs[2], ts[2];
            _mm_storeu_pd(vs, v);
            _mm_storeu_pd(ts, tap);
            for (int32_t c = 0; c < 2; ++c) {
                if (std::isfinite(vs[c])) continue;
                // One bad key sample must not poison the samples after it.
                vs[c] = ts[c] = 0.0;
                const __m128d keep = c == 0 ? _mm_castsi128_pd(_mm_set_epi64x(-1, 0))
                                            : _mm_castsi128_pd(_mm_set_epi64x(0, -1));
                for (int32_t j = 0; j < count_; ++j) {
                    s1[j] = _mm_and_pd(s1[j], keep);
                    s2[j] = _mm_and_pd(s2[j], keep);
                }
            }
            v = _mm_loadu_pd(vs);
            tap = _mm_loadu_pd(ts);
        }
        _mm_store_sd(out0 + i, v);
        _mm_storeh_pd(out1 + i, v);
        _mm_store_sd(tap0 + i, tap);
        _mm_storeh_pd(tap1 + i, tap);
    }
    // Decaying silence ends in exact zeros instead of denormals. Once a block is
    // enough: a block cannot take a state from 1e-30 into the denormal range, and
    // a state that small moves no output by more than about 1e-30.
    for (int32_t k = 0; k < count_; ++k) {
        const __m128d flush = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(s1[k], absMask), tiny),
                                         _mm_cmplt_pd(_mm_and_pd(s2[k], absMask), tiny));
        s1[k] = _mm_andnot_pd(flush, s1[k]);
        s2[k] = _mm_andnot_pd(flush, s2[k]);
        _mm_store_sd(&states_[0][k].s1, s1[k]);
        _mm_storeh_pd(&states_[1][k].s1, s1[k]);
        _mm_store_sd(&states_[0][k].s2, s2[k]);
        _mm_storeh_pd(&states_[1][k].s2, s2[k]);
    }
#else
    for (int32_t i = 0; i < n; ++i) {
        KeyFilterOutput f0, f1;
        processStereo(x0[i], x1[i], f0, f1);
        out0[i] = f0.output;
        out1[i] = f1.output;
        tap0[i] = f0.tap;
        tap1[i] = f1.tap;
    }
#endif
}

KeyFilterOutput KeyFilterChain::finish(BiquadState* st, double v, double tap) {
    if (!std::isfinite(v)) {
        // One bad key sample must not poison the samples after it.
        for (int32_t i = 0; i < count_; ++i) st[i] = BiquadState{};
        return {0.0, 0.0};
    }
    if (tap_ == count_) tap = v;
    return {v, tap};
}
