#include "engine/meters/MeterDecibels.h"

#include "engine/meters/MeterSlice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// 20 log10(x) of two finite x > 0 as x = 2^e * m, m within [1/sqrt 2, sqrt 2],
// and ln m = 2 atanh t with t = (m - 1) / (m + 1), |t| <= 0.1716, by its series
// up to t^17: the series' remainder is below 1e-15 of ln m and the rounding of
// these few steps a few units in the last place, so the result lies well within
// 2^-46 of 20 log10(x), relative to it, as does the library's (2 units in the
// last place, and one more for the factor 20).
inline __m128d seriesDb(__m128d x) {
    const __m128i bits = _mm_castpd_si128(x);
    // The exponent field as a double: 2^52 + field, less 2^52 + 1023.
    const __m128i two52 = _mm_castpd_si128(_mm_set1_pd(0x1p52));
    __m128d e = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(bits, 52), two52)),
                           _mm_set1_pd(0x1p52 + 1023.0));
    const __m128i mantissa = _mm_set1_epi64x(0x000fffffffffffffLL), one = _mm_castpd_si128(_mm_set1_pd(1.0));
    __m128d m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, mantissa), one));
    const __m128d big = _mm_cmpgt_pd(m, _mm_set1_pd(1.4142135623730951));
    m = _mm_or_pd(_mm_and_pd(big, _mm_mul_pd(m, _mm_set1_pd(0.5))), _mm_andnot_pd(big, m));
    e = _mm_add_pd(e, _mm_and_pd(big, _mm_set1_pd(1.0)));
    const __m128d t = _mm_div_pd(_mm_sub_pd(m, _mm_set1_pd(1.0)), _mm_add_pd(m, _mm_set1_pd(1.0)));
    const __m128d u = _mm_mul_pd(t, t), u2 = _mm_mul_pd(u, u), u4 = _mm_mul_pd(u2, u2);
    auto line = [u](double a, double b) { return _mm_add_pd(_mm_set1_pd(a), _mm_mul_pd(u, _mm_set1_pd(b))); };
    const __m128d q0 = _mm_add_pd(line(1.0, 1.0 / 3.0), _mm_mul_pd(u2, line(1.0 / 5.0, 1.0 / 7.0)));
    const __m128d q1 = _mm_add_pd(line(1.0 / 9.0, 1.0 / 11.0), _mm_mul_pd(u2, line(1.0 / 13.0, 1.0 / 15.0)));
    const __m128d series =
        _mm_add_pd(q0, _mm_mul_pd(u4, _mm_add_pd(q1, _mm_mul_pd(u4, _mm_set1_pd(1.0 / 17.0)))));
    const __m128d ln = _mm_add_pd(_mm_mul_pd(e, _mm_set1_pd(0.6931471805599453)),
                                  _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(2.0), t), series));
    return _mm_mul_pd(ln, _mm_set1_pd(8.685889638065035));  // 20 / ln 10
}

// The series' range, 1e-10 < x <= the largest double: a mask per lane.
inline __m128d inRange(__m128d x) {
    return _mm_and_pd(_mm_cmpgt_pd(x, _mm_set1_pd(1e-10)), _mm_cmple_pd(x, _mm_set1_pd(1.7976931348623157e308)));
}
#endif

}  // namespace

void meterDb4(const double* x, float* db) {
#if defined(__SSE2__)
    const __m128d xa = _mm_loadu_pd(x), xb = _mm_loadu_pd(x + 2);
    const __m128d okA = inRange(xa), okB = inRange(xb);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d ya = seriesDb(_mm_or_pd(_mm_and_pd(okA, xa), _mm_andnot_pd(okA, one)));
    const __m128d yb = seriesDb(_mm_or_pd(_mm_and_pd(okB, xb), _mm_andnot_pd(okB, one)));
    // Both results lie within 2^-40 of the series', relative to it: where the
    // ends of that interval round to the same float, so does the library's
    // result, rounding being monotonic. Elsewhere (about once in 100000, and
    // outside the range) the library decides.
    const __m128d abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)), margin = _mm_set1_pd(0x1p-40);
    const __m128d ra = _mm_mul_pd(_mm_and_pd(ya, abs), margin), rb = _mm_mul_pd(_mm_and_pd(yb, abs), margin);
    const __m128 lo = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(ya, ra)), _mm_cvtpd_ps(_mm_sub_pd(yb, rb)));
    const __m128 hi = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(ya, ra)), _mm_cvtpd_ps(_mm_add_pd(yb, rb)));
    const __m128 ok = _mm_shuffle_ps(_mm_castpd_ps(okA), _mm_castpd_ps(okB), _MM_SHUFFLE(2, 0, 2, 0));
    _mm_storeu_ps(db, lo);
    const int settled = _mm_movemask_ps(_mm_and_ps(ok, _mm_cmpeq_ps(lo, hi)));
    if (settled == 0xf) return;
    for (int k = 0; k < 4; ++k)
        if (!(settled & (1 << k))) db[k] = meterDb(x[k]);
#else
    for (int k = 0; k < 4; ++k) db[k] = meterDb(x[k]);
#endif
}
