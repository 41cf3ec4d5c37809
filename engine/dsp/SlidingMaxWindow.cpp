#include "engine/dsp/SlidingMaxWindow.h"

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/dsp/DspMath.h"

namespace {

// Sample counts saturate instead of wrapping for absurd rates.
int32_t toSamples(double x) {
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
    mask_ = static_cast<int64_t>(r - 1);
    if (length_ > capacity_) length_ = capacity_;
    clear();
}

void SlidingMaxWindow::setLength(int32_t n) {
    if (n < 1) n = 1;
    length_ = n < capacity_ ? n : capacity_;
}

void SlidingMaxWindow::rebuild(int64_t n) {
    double m = -std::numeric_limits<double>::infinity();
    double* values = values_.data();
    double* suffix = suffixMax_.data();
    // From n down to start_, one loop per stretch of the ring without a wrap.
    for (int64_t i = n; i >= start_;) {
        const int64_t k = i & mask_;
        const int64_t count = k + 1 < i - start_ + 1 ? k + 1 : i - start_ + 1;
        const double* v = values + k;
        double* s = suffix + k;
        int64_t j = 0;
#if defined(__SSE2__)
        // The same scan as pushBlock's, newest first: each maxpd puts the older
        // values first, so a tie keeps the newer one as the strict test does.
        const __m128d none = _mm_set1_pd(-std::numeric_limits<double>::infinity());
        __m128d carry = _mm_set1_pd(m);
        // Eight values per step: the four pairs take each other's maxima off the
        // chain, which then holds one maximum per eight values.
        for (; j + 8 <= count; j += 8) {
            const __m128d a0 = _mm_max_pd(_mm_loadu_pd(v - j - 1), none);
            const __m128d a1 = _mm_max_pd(_mm_loadu_pd(v - j - 3), none);
            const __m128d a2 = _mm_max_pd(_mm_loadu_pd(v - j - 5), none);
            const __m128d a3 = _mm_max_pd(_mm_loadu_pd(v - j - 7), none);
            const __m128d q0 = _mm_max_pd(a0, _mm_unpackhi_pd(a0, none));
            __m128d q1 = _mm_max_pd(a1, _mm_unpackhi_pd(a1, none));
            __m128d q2 = _mm_max_pd(a2, _mm_unpackhi_pd(a2, none));
            __m128d q3 = _mm_max_pd(a3, _mm_unpackhi_pd(a3, none));
            q1 = _mm_max_pd(q1, _mm_unpacklo_pd(q0, q0));
            q2 = _mm_max_pd(q2, _mm_unpacklo_pd(q1, q1));
            q3 = _mm_max_pd(q3, _mm_unpacklo_pd(q2, q2));
            const __m128d c0 = _mm_max_pd(q0, carry), c1 = _mm_max_pd(q1, carry);
            const __m128d c2 = _mm_max_pd(q2, carry), c3 = _mm_max_pd(q3, carry);
            carry = _mm_unpacklo_pd(c3, c3);
            _mm_storeu_pd(s - j - 1, c0);
            _mm_storeu_pd(s - j - 3, c1);
            _mm_storeu_pd(s - j - 5, c2);
            _mm_storeu_pd(s - j - 7, c3);
        }
        for (; j + 4 <= count; j += 4) {
            // Lanes {older, newer} of v[-j-1], v[-j] and of v[-j-3], v[-j-2].
            const __m128d a0 = _mm_max_pd(_mm_loadu_pd(v - j - 1), none);
            const __m128d a1 = _mm_max_pd(_mm_loadu_pd(v - j - 3), none);
            const __m128d q0 = _mm_max_pd(a0, _mm_unpackhi_pd(a0, none));
            __m128d q1 = _mm_max_pd(a1, _mm_unpackhi_pd(a1, none));
            q1 = _mm_max_pd(q1, _mm_unpacklo_pd(q0, q0));
            const __m128d c0 = _mm_max_pd(q0, carry), c1 = _mm_max_pd(q1, carry);
            carry = _mm_unpacklo_pd(c1, c1);
            _mm_storeu_pd(s - j - 1, c0);
            _mm_storeu_pd(s - j - 3, c1);
        }
        m = _mm_cvtsd_f64(carry);
#endif
        for (; j < count; ++j) {
            const double x = v[-j];
            if (x > m) m = x;
            s[-j] = m;
        }
        i -= count;
    }
    split_ = n + 1;
    newerMax_ = -std::numeric_limits<double>::infinity();
}

void SlidingMaxWindow::pushBlock(const double* x, double* out, int32_t n) {
    double* values = values_.data();
    const double* suffix = suffixMax_.data();
    const int64_t mask = mask_, ring = mask_ + 1, length = length_;
    int32_t i = 0;
    while (i < n) {
        const int64_t ahead = pushesBeforeRebuild();
        if (ahead == 0) {
            out[i] = push(x[i]);
            ++i;
            continue;
        }
        // The pushes up to the next rebuild, as push does them without its test.
        const int32_t end = ahead < n - i ? i + static_cast<int32_t>(ahead) : n;
        double newer = newerMax_;
        // While the window is still filling, its start and so its older part stay.
        const int64_t filled = start_ + length - 1;  // the last push whose window starts at start_
        if (counter_ <= filled) {
            const int32_t stop = filled - counter_ + 1 < end - i ? i + static_cast<int32_t>(filled - counter_ + 1) : end;
            const double older = suffix[start_ & mask];
            for (; i < stop; ++i) {
                const double v = x[i];
                values[counter_ & mask] = v;
                ++counter_;
                if (v > newer) newer = v;
                out[i] = older > newer ? older : newer;
            }
        }
        // Then the window starts length - 1 pushes back: one loop per stretch
        // in which neither ring index wraps.
        while (i < end) {
            const int64_t first = counter_ - length + 1;
            if (first > start_) start_ = first;
            const int64_t vi = counter_ & mask, si = start_ & mask;
            int64_t count = end - i;
            if (ring - vi < count) count = ring - vi;
            if (ring - si < count) count = ring - si;
            double* vp = values + vi;
            const double* sp = suffix + si;
            const double* xp = x + i;
            double* op = out + i;
            int64_t k = 0;
#if defined(__SSE2__)
            // The running maximum as a scan, four pushes per step: its chain is one
            // maximum per step instead of one per push. Each maxpd puts the later
            // values first, so a tie keeps the earlier one as the strict test does,
            // and a NaN is made -infinity first, which the test never takes either.
            const __m128d none = _mm_set1_pd(-std::numeric_limits<double>::infinity());
            __m128d carry = _mm_set1_pd(newer);
            for (; k + 4 <= count; k += 4) {
                const __m128d v0 = _mm_loadu_pd(xp + k), v1 = _mm_loadu_pd(xp + k + 2);
                _mm_storeu_pd(vp + k, v0);
                _mm_storeu_pd(vp + k + 2, v1);
                const __m128d a0 = _mm_max_pd(v0, none), a1 = _mm_max_pd(v1, none);
                const __m128d p0 = _mm_max_pd(a0, _mm_unpacklo_pd(none, a0));
                __m128d p1 = _mm_max_pd(a1, _mm_unpacklo_pd(none, a1));
                p1 = _mm_max_pd(p1, _mm_unpackhi_pd(p0, p0));
                const __m128d c0 = _mm_max_pd(p0, carry), c1 = _mm_max_pd(p1, carry);
                carry = _mm_unpackhi_pd(c1, c1);
                _mm_storeu_pd(op + k, _mm_max_pd(_mm_loadu_pd(sp + k), c0));
                _mm_storeu_pd(op + k + 2, _mm_max_pd(_mm_loadu_pd(sp + k + 2), c1));
            }
            newer = _mm_cvtsd_f64(carry);
#endif
            for (; k < count; ++k) {
                const double v = xp[k];
                vp[k] = v;
                if (v > newer) newer = v;
                const double older = sp[k];
                op[k] = older > newer ? older : newer;
            }
            i += static_cast<int32_t>(count);
            counter_ += count;
            start_ += count - 1;
        }
        newerMax_ = newer;
    }
}

void SlidingMaxWindow::skipBlock(const double* x, int32_t n) {
    if (n <= 0) return;
    double* values = values_.data();
    const int64_t ring = mask_ + 1;
    for (int32_t i = 0; i < n;) {
        const int64_t k = counter_ & mask_;
        const int64_t count = ring - k < n - i ? ring - k : n - i;
        std::copy(x + i, x + i + count, values + k);
        i += static_cast<int32_t>(count);
        counter_ += count;
    }
    const int64_t first = counter_ - length_;  // the window of the last of them
    if (first > start_) start_ = first;
    // A window past the older part is rebuilt at the next push, which drops the newer maximum.
    if (start_ < split_) {
        double newer = newerMax_;
        for (int32_t i = 0; i < n; ++i)
            if (x[i] > newer) newer = x[i];
        newerMax_ = newer;
    }
}

double SlidingMaxWindow::latest() const {
    if (counter_ == 0) return -std::numeric_limits<double>::infinity();
    if (start_ < split_) {
        const double older = suffixMax_[static_cast<size_t>(start_ & mask_)];
        return older > newerMax_ ? older : newerMax_;
    }
    // As the rebuild the next push would make: newest to oldest.
    double m = -std::numeric_limits<double>::infinity();
    for (int64_t i = counter_ - 1; i >= start_; --i) {
        const double x = values_[static_cast<size_t>(i & mask_)];
        if (x > m) m = x;
    }
    return m;
}

int32_t detectorWindowSamples(double sampleRate, double freqHz) {
    const double sr = kvx::sanitizeRate(sampleRate);
    const double f = (std::isfinite(freqHz) && freqHz > 0.0) ? freqHz : 20.0;
    return toSamples(sr * kvx::clampd(1000.0 / f, 1.0, 25.0) * 0.001);
}

int32_t windowCapacity(double sampleRate) { return toSamples(kvx::sanitizeRate(sampleRate) * 0.025); }
