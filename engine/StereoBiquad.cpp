#include "engine/StereoBiquad.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

double StereoBiquad::process(int32_t channel, double x) {
    BiquadState& st = states_[channel <= 0 ? 0 : 1];
    const double y = tickFlush(section_, st, x);
    if (!std::isfinite(y)) {
        st = BiquadState{};
        return 0.0;
    }
    return y;
}

void StereoBiquad::processStereoBlock(const double* x0, const double* x1, double* y0, double* y1, int32_t n) {
#if defined(__SSE2__)
    const BiquadSection& c = section_;
    const __m128d b0 = _mm_set1_pd(c.b0), b1 = _mm_set1_pd(c.b1), b2 = _mm_set1_pd(c.b2);
    const __m128d a1 = _mm_set1_pd(c.a1), a2 = _mm_set1_pd(c.a2);
    const __m128d tiny = _mm_set1_pd(1e-30), zero = _mm_setzero_pd();
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d s1 = _mm_set_pd(states_[1].s1, states_[0].s1);
    __m128d s2 = _mm_set_pd(states_[1].s2, states_[0].s2);
    for (int32_t i = 0; i < n; ++i) {
        // tickFlush's operations in its order, one lane per channel.
        const __m128d x = _mm_set_pd(x1[i], x0[i]);
        __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), s1);
        s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), s2);
        s2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        // Tiny states and non-finite results take a branch, which keeps their
        // masks off the chain from one sample to the next. y - y is 0 only for a
        // finite y.
        const __m128d flush = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(s1, absMask), tiny),
                                         _mm_cmplt_pd(_mm_and_pd(s2, absMask), tiny));
        const __m128d bad = _mm_cmpneq_pd(_mm_sub_pd(y, y), zero);
        if (_mm_movemask_pd(_mm_or_pd(flush, bad)) != 0) {
            s1 = _mm_andnot_pd(_mm_or_pd(flush, bad), s1);
            s2 = _mm_andnot_pd(_mm_or_pd(flush, bad), s2);
            // A non-finite lane gives 0 and clears its states.
            y = _mm_andnot_pd(bad, y);
        }
        _mm_store_sd(y0 + i, y);
        _mm_storeh_pd(y1 + i, y);
    }
    _mm_store_sd(&states_[0].s1, s1);
    _mm_storeh_pd(&states_[1].s1, s1);
    _mm_store_sd(&states_[0].s2, s2);
    _mm_storeh_pd(&states_[1].s2, s2);
#else
    for (int32_t i = 0; i < n; ++i) {
        y0[i] = process(0, x0[i]);
        y1[i] = process(1, x1[i]);
    }
#endif
}

void StereoBiquad::clear() {
    states_[0] = BiquadState{};
    states_[1] = BiquadState{};
}
