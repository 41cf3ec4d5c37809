/*
 * Advances two detector windows, and two reject windows when they are given, through a block,
 * writing levels, their larger value and the allowed flags or reference magnitudes.
 * pushUnlinkedSteady cuts the block where a ring index would wrap, laneAt turns each window's ring
 * position into plain pointers, and stretch runs the loop over them. Each window's running
 * maximum, newer, is copied into a Lane, raised there and copied back after the stretch, so the
 * next one carries on from it. The runs' first stays as it was, so push numbers count from the
 * start of the call.
 */
#include "engine/dynamics/UnlinkedDetector.h"

#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/dsp/DspMath.h"

namespace {

using Run = SlidingMaxWindow::SteadyRun;

// One window's ring positions for a stretch in which neither index wraps.
struct Lane {
    double* values;
    const double* suffix;
    double newer;
};

// The suffix pointer trails the value pointer by length - 1 ring places, the oldest sample still
// in the window. With first 1, length 4, mask 7 and k 0, values start at 1 and the suffix at -2 &
// 7 = 6.
Lane laneAt(const Run& r, int64_t k) {
    return {r.values + ((r.first + k) & r.mask), r.suffix + ((r.first + k - r.length + 1) & r.mask), r.newer};
}

// Pushes left before either of the run's ring indices wraps, from push k.
int64_t roomAt(const Run& r, int64_t k) {
    // With a ring of 8, vi 6 and si 3 the room is min(2, 5) = 2. Both indices are below ring, so
    // the result is at least 1 and the caller's loop moves on.
    const int64_t ring = r.mask + 1;
    const int64_t vi = (r.first + k) & r.mask, si = (r.first + k - r.length + 1) & r.mask;
    return ring - vi < ring - si ? ring - vi : ring - si;
}

// One push by the run's rule, v already a magnitude.
inline double pushOne(Lane& l, int32_t i, double v) {
    l.values[i] = v;
    if (v > l.newer) l.newer = v;
    const double older = l.suffix[i];
    return older > l.newer ? older : l.newer;
}

#if defined(__SSE2__)
// Two flags from a two-lane comparison's mask as one store: bytes written apart
// right after the mask was taken apart stalled on each other.
inline void storeFlags(bool* to, int mask) {
    // Mask bit 0 lands in the low byte and bit 1 moves up 7 places to bit 8, the high byte: mask 2
    // gives 0x0100, stored as false, true.
    const uint16_t pair = static_cast<uint16_t>((mask & 1) | ((mask & 2) << 7));
    std::memcpy(to, &pair, sizeof pair);
}
#endif

// kReject: the reject windows pushed and the flags set; kStore: instead, the
// reference magnitudes stored for the caller.
template <bool kReject, bool kStore>
void stretch(Lane (&d)[2], Lane* r, const UnlinkedDetectIo& io, int32_t from, int32_t n) {
    const double* key0 = io.key0 + from;
    const double* key1 = io.key1 + from;
    // Without bleed reject the references may be null, so these pointers are formed only for the
    // variants that read them.
    const double* ref0 = kReject || kStore ? io.ref0 + from : nullptr;
    const double* ref1 = kReject || kStore ? io.ref1 + from : nullptr;
    double* mag0 = kStore ? io.magnitude0 + from : nullptr;
    double* mag1 = kStore ? io.magnitude1 + from : nullptr;
    double* l0 = io.level0 + from;
    double* l1 = io.level1 + from;
    double* lv = io.level + from;
    bool* a0 = io.allowed0 + from;
    bool* a1 = io.allowed1 + from;
    const double margin = io.margin;
    int32_t i = 0;
#if defined(__SSE2__)
    {
        // Two pushes per step and window. The running maximum as a two-lane scan,
        // each maxpd putting the later value first as push's strict test does.
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
        // Stands for "nothing earlier" beside the first of two samples, so it never wins the
        // maximum.
        const __m128d none = _mm_set1_pd(-std::numeric_limits<double>::infinity());
        const __m128d factor = _mm_set1_pd(margin);
        const auto magnitude = [&](const double* x) {
            const __m128d a = _mm_and_pd(_mm_loadu_pd(x), absMask);
            return _mm_and_pd(a, _mm_cmple_pd(a, largest));  // not finite: 0
        };
        // Worked case: carry 4 and v (2, 7) give p (2, 7) and c (4, 7), and the carry becomes 7 in
        // both lanes. Against suffix values (5, 1) the results are (5, 7), as two single pushes
        // would give.
        const auto pushTwo = [&](Lane& l, __m128d& carry, int32_t at, __m128d v) {
            _mm_storeu_pd(l.values + at, v);
            const __m128d p = _mm_max_pd(v, _mm_unpacklo_pd(none, v));
            const __m128d c = _mm_max_pd(p, carry);
            carry = _mm_unpackhi_pd(c, c);
            return _mm_max_pd(_mm_loadu_pd(l.suffix + at), c);
        };
        __m128d c0 = _mm_set1_pd(d[0].newer), c1 = _mm_set1_pd(d[1].newer);
        // r is null unless kReject, hence the zeros.
        __m128d r0 = _mm_set1_pd(kReject ? r[0].newer : 0.0), r1 = _mm_set1_pd(kReject ? r[1].newer : 0.0);
        for (; i + 2 <= n; i += 2) {
            const __m128d lev0 = pushTwo(d[0], c0, i, magnitude(key0 + i));
            const __m128d lev1 = pushTwo(d[1], c1, i, magnitude(key1 + i));
            _mm_storeu_pd(l0 + i, lev0);
            _mm_storeu_pd(l1 + i, lev1);
            _mm_storeu_pd(lv + i, _mm_max_pd(lev1, lev0));  // std::max(l0, l1)
            if constexpr (kReject) {
                const __m128d ref0v = pushTwo(r[0], r0, i, magnitude(ref0 + i));
                const __m128d ref1v = pushTwo(r[1], r1, i, magnitude(ref1 + i));
                // Not-less-than is also true for equal or unordered operands, which matches the
                // negated < of the scalar loop.
                const int m0 = _mm_movemask_pd(_mm_cmpnlt_pd(lev0, _mm_mul_pd(ref0v, factor)));
                const int m1 = _mm_movemask_pd(_mm_cmpnlt_pd(lev1, _mm_mul_pd(ref1v, factor)));
                storeFlags(a0 + i, m0);
                storeFlags(a1 + i, m1);
            } else if constexpr (kStore) {
                _mm_storeu_pd(mag0 + i, magnitude(ref0 + i));
                _mm_storeu_pd(mag1 + i, magnitude(ref1 + i));
            } else {
                a0[i] = a0[i + 1] = a1[i] = a1[i + 1] = true;
            }
        }
        // The tail below reads newer from the lanes, so the carries must be back before it starts.
        d[0].newer = _mm_cvtsd_f64(c0);
        d[1].newer = _mm_cvtsd_f64(c1);
        if constexpr (kReject) {
            r[0].newer = _mm_cvtsd_f64(r0);
            r[1].newer = _mm_cvtsd_f64(r1);
        }
    }
#endif
    // Takes the odd last sample after the paired loop, or the whole stretch without SSE2.
    for (; i < n; ++i) {
        const double lev0 = pushOne(d[0], i, kvx::magnitudeOrZero(key0[i]));
        const double lev1 = pushOne(d[1], i, kvx::magnitudeOrZero(key1[i]));
        l0[i] = lev0;
        l1[i] = lev1;
        lv[i] = lev0 < lev1 ? lev1 : lev0;
        if constexpr (kReject) {
            // Level 0.5 against a reject maximum of 0.4 passes at margin 1, but fails at margin 2,
            // where the bound is 0.8.
            a0[i] = !(lev0 < pushOne(r[0], i, kvx::magnitudeOrZero(ref0[i])) * margin);
            a1[i] = !(lev1 < pushOne(r[1], i, kvx::magnitudeOrZero(ref1[i])) * margin);
        } else if constexpr (kStore) {
            mag0[i] = kvx::magnitudeOrZero(ref0[i]);
            mag1[i] = kvx::magnitudeOrZero(ref1[i]);
        } else {
            a0[i] = a1[i] = true;
        }
    }
}

}  // namespace

void pushUnlinkedSteady(Run (&detector)[2], Run* reject, const UnlinkedDetectIo& io, int32_t count) {
    const int32_t windows = reject ? 4 : 2;
    Run* runs[4] = {&detector[0], &detector[1], reject, reject ? reject + 1 : nullptr};
    for (int32_t k = 0; k < count;) {
        // A stretch in which no window's ring index wraps.
        int64_t n = count - k;
        // The tightest window sets the length for all of them, since they share one loop index.
        for (int32_t w = 0; w < windows; ++w) {
            const int64_t room = roomAt(*runs[w], k);
            if (room < n) n = room;
        }
        Lane d[2] = {laneAt(detector[0], k), laneAt(detector[1], k)};
        // A given reject takes precedence: io.magnitude0 is looked at only without it.
        if (reject) {
            Lane r[2] = {laneAt(reject[0], k), laneAt(reject[1], k)};
            stretch<true, false>(d, r, io, k, static_cast<int32_t>(n));
            reject[0].newer = r[0].newer;
            reject[1].newer = r[1].newer;
        } else if (io.magnitude0) {
            stretch<false, true>(d, nullptr, io, k, static_cast<int32_t>(n));
        } else {
            stretch<false, false>(d, nullptr, io, k, static_cast<int32_t>(n));
        }
        detector[0].newer = d[0].newer;
        detector[1].newer = d[1].newer;
        k += static_cast<int32_t>(n);
    }
}
