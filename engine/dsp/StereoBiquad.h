#pragma once
// One biquad section run on two channels (the reject band-pass, the notch monitor).

#include "engine/dsp/Biquad.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class StereoBiquad {
public:
    void setSection(const BiquadSection& s) { section_ = s; }
    const BiquadSection& section() const { return section_; }
    // channel <= 0 uses channel 0's states. A non-finite result zeroes that
    // channel's states and returns 0.
    double process(int32_t channel, double x);
    // n samples of both channels, exactly as process(0, x0[i]) and process(1, x1[i])
    // for each i: the two channels share one register per state.
    void processStereoBlock(const double* x0, const double* x1, double* y0, double* y1, int32_t n);
    void clear();

    BiquadState& state(int32_t channel) { return states_[channel <= 0 ? 0 : 1]; }

private:
    BiquadSection section_{};
    BiquadState states_[2]{};
};

#if defined(__SSE2__)
// processStereoBlock's sample step in registers, one lane per channel, for
// loops that run it beside other work; the states go back in store().
class StereoBiquadLanes {
public:
    explicit StereoBiquadLanes(StereoBiquad& f)
        : f_(f),
          b0_(_mm_set1_pd(f.section().b0)),
          b1_(_mm_set1_pd(f.section().b1)),
          b2_(_mm_set1_pd(f.section().b2)),
          a1_(_mm_set1_pd(f.section().a1)),
          a2_(_mm_set1_pd(f.section().a2)),
          s1_(_mm_set_pd(f.state(1).s1, f.state(0).s1)),
          s2_(_mm_set_pd(f.state(1).s2, f.state(0).s2)) {}

    __attribute__((always_inline)) __m128d step(__m128d x) {
        // tickFlush's operations in its order.
        __m128d y = _mm_add_pd(_mm_mul_pd(b0_, x), s1_);
        s1_ = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1_, x), _mm_mul_pd(a1_, y)), s2_);
        s2_ = _mm_sub_pd(_mm_mul_pd(b2_, x), _mm_mul_pd(a2_, y));
        // Tiny states and non-finite results take a branch, which keeps their
        // masks off the chain from one sample to the next. y - y is 0 only for a
        // finite y.
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128d tiny = _mm_set1_pd(1e-30);
        const __m128d flush = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(s1_, absMask), tiny),
                                         _mm_cmplt_pd(_mm_and_pd(s2_, absMask), tiny));
        const __m128d bad = _mm_cmpneq_pd(_mm_sub_pd(y, y), _mm_setzero_pd());
        if (_mm_movemask_pd(_mm_or_pd(flush, bad)) != 0) {
            s1_ = _mm_andnot_pd(_mm_or_pd(flush, bad), s1_);
            s2_ = _mm_andnot_pd(_mm_or_pd(flush, bad), s2_);
            // A non-finite lane gives 0 and clears its states.
            y = _mm_andnot_pd(bad, y);
        }
        return y;
    }

    void store() {
        _mm_store_sd(&f_.state(0).s1, s1_);
        _mm_storeh_pd(&f_.state(1).s1, s1_);
        _mm_store_sd(&f_.state(0).s2, s2_);
        _mm_storeh_pd(&f_.state(1).s2, s2_);
    }

private:
    StereoBiquad& f_;
    __m128d b0_, b1_, b2_, a1_, a2_, s1_, s2_;
};
#endif
