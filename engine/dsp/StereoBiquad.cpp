/*
 * Runs one biquad section over two channels with separate states, both channels in one SSE2
 * register where available, otherwise sample by sample through process.
 */
#include "engine/dsp/StereoBiquad.h"

double StereoBiquad::process(int32_t channel, double x) {
    BiquadState& st = states_[channel <= 0 ? 0 : 1];
    const double y = tickFlush(section_, st, x);
    // The states feed back, so a NaN left in them would spoil later samples too.
    if (!std::isfinite(y)) {
        st = BiquadState{};
        return 0.0;
    }
    return y;
}

void StereoBiquad::processStereoBlock(const double* x0, const double* x1, double* y0, double* y1, int32_t n) {
#if defined(__SSE2__)
    StereoBiquadLanes lanes(*this);
    for (int32_t i = 0; i < n; ++i) {
        // _mm_set_pd takes the high lane first, so channel 0 sits in the low lane.
        const __m128d y = lanes.step(_mm_set_pd(x1[i], x0[i]));
        _mm_store_sd(y0 + i, y);
        _mm_storeh_pd(y1 + i, y);
    }
    // The lanes worked on copies; without this the next call would resume from the old states.
    lanes.store();
#else
    for (int32_t i = 0; i < n; ++i) {
        y0[i] = process(0, x0[i]);
        y1[i] = process(1, x1[i]);
    }
#endif
}

// The section's coefficients stay.
void StereoBiquad::clear() {
    states_[0] = BiquadState{};
    states_[1] = BiquadState{};
}
