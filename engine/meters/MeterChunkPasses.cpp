#include "engine/meters/MeterChunkPasses.h"

#include <cmath>
#include <limits>

#include "engine/dynamics/GateStateMachine.h"

#if defined(__SSE2__)
#include <emmintrin.h>
// 256-bit registers where the CPU has them, chosen at run time. Not on Windows,
// where GCC misaligns 32-byte stack spills.
#if defined(__linux__) && defined(__GNUC__)
#define KVX_METER_PASSES_AVX 1
#include <immintrin.h>
#endif
#endif

namespace kvx {

namespace {

// What the loop gathers of one stretch. The priorities are those of the
// states alone, (-state) & 3: closed 0, open 3, hold 2, released 1.
struct Gathered {
    float in0 = 0.0f, in1 = 0.0f, out0 = 0.0f, out1 = 0.0f;
    double key = 0.0;
    double low = 1.0;  // the meters' minimum, from 1
    double high = -std::numeric_limits<double>::infinity();
    bool nan = false;  // a NaN gain, which no extreme takes
    int32_t top = 0, bottom = 3;
};

// One sample by the per-sample rules, in the order of the loops' lanes.
template <bool kScaled, bool kStereo, bool kStates = true>
[[gnu::always_inline]] inline void gatherOne(const MeteredOutput& p, int32_t i, Gathered& g) {
    auto raise = [](float& peak, float x) {
        const float a = std::fabs(x);
        peak = a > peak ? a : peak;
    };
    const float x0 = p.in0[i], x1 = p.in1[i];
    const double gain = p.gains[i];
    const float y0 = kScaled ? static_cast<float>(p.left[i] * gain * p.outGain) : static_cast<float>(p.left[i] * gain);
    p.o0[i] = y0;
    raise(g.out0, y0);
    if constexpr (kStereo) {
        const float y1 =
            kScaled ? static_cast<float>(p.right[i] * gain * p.outGain) : static_cast<float>(p.right[i] * gain);
        p.o1[i] = y1;
        raise(g.out1, y1);
    }
    raise(g.in0, x0);
    raise(g.in1, x1);
    g.key = p.level[i] > g.key ? p.level[i] : g.key;
    g.low = gain < g.low ? gain : g.low;
    g.high = gain > g.high ? gain : g.high;
    g.nan = g.nan || gain != gain;
    if constexpr (kStates) {
        const int32_t priority = (-p.states[i]) & 3;
        g.top = priority > g.top ? priority : g.top;
        g.bottom = priority < g.bottom ? priority : g.bottom;
    }
}

// The highest and lowest priority of the runs' states over samples [from, to),
// run r holding the first; r moves on to the run holding sample to.
inline void runPriorities(const GateStateRuns& runs, int32_t& r, int32_t to, Gathered& g) {
    for (;; ++r) {
        const int32_t priority = (-runs.state[r]) & 3;
        g.top = priority > g.top ? priority : g.top;
        g.bottom = priority < g.bottom ? priority : g.bottom;
        if (runs.end[r] >= to) {
            if (runs.end[r] == to) ++r;
            return;
        }
    }
}

// Whether the gain of a released sample in [from, to) has not come to rest,
// by the runs (from run r on) or by the states.
inline bool releasedMoving(const MeteredOutput& p, int32_t from, int32_t to, int32_t r) {
    bool moving = false;
    if (p.runs) {
        for (int32_t start = from; start < to; start = p.runs->end[r++]) {
            if (p.runs->state[r] != kStateReleased) continue;
            const int32_t stop = p.runs->end[r] < to ? p.runs->end[r] : to;
            for (int32_t i = start; i < stop; ++i)
                if (!(p.restLo <= p.gains[i] && p.gains[i] <= p.restHi)) moving = true;
        }
        return moving;
    }
    for (int32_t i = from; i < to; ++i) {
        const double gain = p.gains[i];
        if (p.states[i] == kStateReleased && !(p.restLo <= gain && gain <= p.restHi)) moving = true;
    }
    return moving;
}

// The stretch's figures. Only a stretch whose states are all released needs
// the gains for its priority: it shows released unless every gain has come to
// rest (the meters' minimum, from 1, serves as the bounds' lower one is at
// most 1). Released mixed with closed states, which the gate itself never
// takes, are looked at sample by sample.
// Inline, so that the gathered figures stay in registers.
[[gnu::always_inline]] inline void store(const MeteredOutput& p, int32_t from, int32_t to, const Gathered& g,
                                         bool stereo, MeterStretches& s, int32_t k, int32_t firstRun) {
    s.inL[k] = g.in0;
    s.inR[k] = g.in1;
    s.outL[k] = g.out0;
    s.outR[k] = stereo ? g.out1 : g.out0;
    s.key[k] = g.key;
    s.minGain[k] = g.low;
    int32_t top = g.top;
    if (top == 1) {
        if (g.bottom == 1) {
            top = !g.nan && p.restLo <= g.low && g.high <= p.restHi ? 0 : 1;
        } else {
            top = releasedMoving(p, from, to, firstRun) ? 1 : 0;
        }
    }
    s.topPriority[k] = top;
}

#if defined(__SSE2__)
// The lanes' extremes. No lane of a peak, level or gain extreme holds a NaN
// (each started at a number, and maxps/maxpd(x, m), x > m ? x : m, and
// minpd(g, m), g < m ? g : m, keep m against one), so the order of the merge
// does not matter.
inline float highest(__m128 m) {
    m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_max_ps(m, _mm_movehl_ps(m, m)));
}
inline double highest(__m128d m) { return _mm_cvtsd_f64(_mm_max_pd(_mm_unpackhi_pd(m, m), m)); }
inline double lowest(__m128d m) { return _mm_cvtsd_f64(_mm_min_pd(_mm_unpackhi_pd(m, m), m)); }
// Priorities stay within 0..3, so the 16-bit extremes serve.
inline int32_t highestPriority(__m128i m) {
    m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtsi128_si32(_mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1))));
}
inline int32_t lowestPriority(__m128i m) {
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtsi128_si32(_mm_min_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1))));
}
#endif

// Samples [i, end) of one stretch out, their figures into g; i moves to end.
// With kStates the states' priorities too, with kRest the gains' largest and
// whether one is NaN (which only a stretch of released states needs).
template <bool kScaled, bool kStereo, bool kStates, bool kRest>
[[gnu::always_inline]] inline void gatherSse2(const MeteredOutput& p, int32_t& i, int32_t end, Gathered& g) {
#if defined(__SSE2__)
    const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128d scale = _mm_set1_pd(p.outGain);
    const __m128i three = _mm_set1_epi32(3);
    __m128 mIn0 = _mm_setzero_ps(), mIn1 = mIn0, mOut0 = mIn0, mOut1 = mIn0;
    __m128d mKey0 = _mm_setzero_pd(), mKey1 = mKey0, mLow0 = _mm_set1_pd(1.0), mLow1 = mLow0;
    __m128d mHigh0 = _mm_set1_pd(g.high), mHigh1 = mHigh0, mNan = _mm_setzero_pd();
    __m128i mTop = _mm_setzero_si128(), mBottom = three;
    // The inputs are read before the outputs at the same samples are
    // written: a buffer shared by both still yields its input.
    for (; i + 4 <= end; i += 4) {
        const __m128 x0 = _mm_loadu_ps(p.in0 + i), x1 = _mm_loadu_ps(p.in1 + i);
        const __m128d g0 = _mm_loadu_pd(p.gains + i), g1 = _mm_loadu_pd(p.gains + i + 2);
        __m128d a0 = _mm_mul_pd(_mm_loadu_pd(p.left + i), g0);
        __m128d a1 = _mm_mul_pd(_mm_loadu_pd(p.left + i + 2), g1);
        if constexpr (kScaled) {
            a0 = _mm_mul_pd(a0, scale);
            a1 = _mm_mul_pd(a1, scale);
        }
        const __m128 y0 = _mm_movelh_ps(_mm_cvtpd_ps(a0), _mm_cvtpd_ps(a1));
        _mm_storeu_ps(p.o0 + i, y0);
        mOut0 = _mm_max_ps(_mm_and_ps(y0, abs), mOut0);
        if constexpr (kStereo) {
            __m128d b0 = _mm_mul_pd(_mm_loadu_pd(p.right + i), g0);
            __m128d b1 = _mm_mul_pd(_mm_loadu_pd(p.right + i + 2), g1);
            if constexpr (kScaled) {
                b0 = _mm_mul_pd(b0, scale);
                b1 = _mm_mul_pd(b1, scale);
            }
            const __m128 y1 = _mm_movelh_ps(_mm_cvtpd_ps(b0), _mm_cvtpd_ps(b1));
            _mm_storeu_ps(p.o1 + i, y1);
            mOut1 = _mm_max_ps(_mm_and_ps(y1, abs), mOut1);
        }
        mIn0 = _mm_max_ps(_mm_and_ps(x0, abs), mIn0);
        mIn1 = _mm_max_ps(_mm_and_ps(x1, abs), mIn1);
        mKey0 = _mm_max_pd(_mm_loadu_pd(p.level + i), mKey0);
        mKey1 = _mm_max_pd(_mm_loadu_pd(p.level + i + 2), mKey1);
        mLow0 = _mm_min_pd(g0, mLow0);
        mLow1 = _mm_min_pd(g1, mLow1);
        if constexpr (kRest) {
            mHigh0 = _mm_max_pd(g0, mHigh0);
            mHigh1 = _mm_max_pd(g1, mHigh1);
            mNan = _mm_or_pd(mNan, _mm_or_pd(_mm_cmpunord_pd(g0, g0), _mm_cmpunord_pd(g1, g1)));
        }
        if constexpr (kStates) {
            const __m128i st = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.states + i));
            const __m128i priority = _mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), st), three);
            mTop = _mm_max_epi16(priority, mTop);
            mBottom = _mm_min_epi16(priority, mBottom);
        }
    }
    g.in0 = highest(mIn0);
    g.in1 = highest(mIn1);
    g.out0 = highest(mOut0);
    if constexpr (kStereo) g.out1 = highest(mOut1);
    g.key = highest(_mm_max_pd(mKey1, mKey0));
    g.low = lowest(_mm_min_pd(mLow1, mLow0));
    if constexpr (kRest) {
        g.high = highest(_mm_max_pd(mHigh1, mHigh0));
        g.nan = _mm_movemask_pd(mNan) != 0;
    }
    if constexpr (kStates) {
        g.top = highestPriority(mTop);
        g.bottom = lowestPriority(mBottom);
    }
#endif
    for (; i < end; ++i) gatherOne<kScaled, kStereo, kStates>(p, i, g);
}

template <bool kScaled, bool kStereo, bool kRuns>
void writeSse2(const MeteredOutput& what, MeterStretches& s) {
    // In a local, whose pointers the stores through o0 and o1 cannot change.
    const MeteredOutput p = what;
    int32_t r = 0;  // the run holding the stretch's first sample
    for (int32_t k = 0, i = 0; k < s.count; ++k) {
        const int32_t from = i, end = s.end[k], firstRun = r;
        Gathered g;
        if constexpr (kRuns) {
            runPriorities(*p.runs, r, end, g);
            if (g.top == 1)
                gatherSse2<kScaled, kStereo, false, true>(p, i, end, g);
            else
                gatherSse2<kScaled, kStereo, false, false>(p, i, end, g);
        } else {
            gatherSse2<kScaled, kStereo, true, true>(p, i, end, g);
        }
        store(p, from, end, g, kStereo, s, k, firstRun);
    }
}

#if defined(KVX_METER_PASSES_AVX)
// The same with four doubles per register. AVX without FMA: a fused
// multiply-add would round the output differently.
#pragma GCC push_options
#pragma GCC target("avx,no-fma")

inline double highest(__m256d m) { return highest(_mm_max_pd(_mm256_extractf128_pd(m, 1), _mm256_castpd256_pd128(m))); }
inline double lowest(__m256d m) { return lowest(_mm_min_pd(_mm256_extractf128_pd(m, 1), _mm256_castpd256_pd128(m))); }

template <bool kScaled, bool kStereo, bool kStates, bool kRest>
[[gnu::always_inline]] inline void gatherAvx(const MeteredOutput& p, int32_t& i, int32_t end, Gathered& g) {
    const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m256d scale = _mm256_set1_pd(p.outGain);
    const __m128i three = _mm_set1_epi32(3);
    __m128 mIn0 = _mm_setzero_ps(), mIn1 = mIn0, mOut0 = mIn0, mOut1 = mIn0;
    __m256d mKey = _mm256_setzero_pd(), mLow = _mm256_set1_pd(1.0), mHigh = _mm256_set1_pd(g.high);
    __m256d mNan = _mm256_setzero_pd();
    __m128i mTop = _mm_setzero_si128(), mBottom = three;
    for (; i + 4 <= end; i += 4) {
        const __m128 x0 = _mm_loadu_ps(p.in0 + i), x1 = _mm_loadu_ps(p.in1 + i);
        const __m256d gain = _mm256_loadu_pd(p.gains + i);
        __m256d a = _mm256_mul_pd(_mm256_loadu_pd(p.left + i), gain);
        if constexpr (kScaled) a = _mm256_mul_pd(a, scale);
        const __m128 y0 = _mm256_cvtpd_ps(a);
        _mm_storeu_ps(p.o0 + i, y0);
        mOut0 = _mm_max_ps(_mm_and_ps(y0, abs), mOut0);
        if constexpr (kStereo) {
            __m256d b = _mm256_mul_pd(_mm256_loadu_pd(p.right + i), gain);
            if constexpr (kScaled) b = _mm256_mul_pd(b, scale);
            const __m128 y1 = _mm256_cvtpd_ps(b);
            _mm_storeu_ps(p.o1 + i, y1);
            mOut1 = _mm_max_ps(_mm_and_ps(y1, abs), mOut1);
        }
        mIn0 = _mm_max_ps(_mm_and_ps(x0, abs), mIn0);
        mIn1 = _mm_max_ps(_mm_and_ps(x1, abs), mIn1);
        mKey = _mm256_max_pd(_mm256_loadu_pd(p.level + i), mKey);
        mLow = _mm256_min_pd(gain, mLow);
        if constexpr (kRest) {
            mHigh = _mm256_max_pd(gain, mHigh);
            mNan = _mm256_or_pd(mNan, _mm256_cmp_pd(gain, gain, _CMP_UNORD_Q));
        }
        if constexpr (kStates) {
            const __m128i st = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.states + i));
            const __m128i priority = _mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), st), three);
            mTop = _mm_max_epi16(priority, mTop);
            mBottom = _mm_min_epi16(priority, mBottom);
        }
    }
    g.in0 = highest(mIn0);
    g.in1 = highest(mIn1);
    g.out0 = highest(mOut0);
    if constexpr (kStereo) g.out1 = highest(mOut1);
    g.key = highest(mKey);
    g.low = lowest(mLow);
    if constexpr (kRest) {
        g.high = highest(mHigh);
        g.nan = _mm256_movemask_pd(mNan) != 0;
    }
    if constexpr (kStates) {
        g.top = highestPriority(mTop);
        g.bottom = lowestPriority(mBottom);
    }
    for (; i < end; ++i) gatherOne<kScaled, kStereo, kStates>(p, i, g);
}

template <bool kScaled, bool kStereo, bool kRuns>
void writeAvx(const MeteredOutput& what, MeterStretches& s) {
    // In a local, whose pointers the stores through o0 and o1 cannot change.
    const MeteredOutput p = what;
    int32_t r = 0;  // the run holding the stretch's first sample
    for (int32_t k = 0, i = 0; k < s.count; ++k) {
        const int32_t from = i, end = s.end[k], firstRun = r;
        Gathered g;
        if constexpr (kRuns) {
            runPriorities(*p.runs, r, end, g);
            if (g.top == 1)
                gatherAvx<kScaled, kStereo, false, true>(p, i, end, g);
            else
                gatherAvx<kScaled, kStereo, false, false>(p, i, end, g);
        } else {
            gatherAvx<kScaled, kStereo, true, true>(p, i, end, g);
        }
        store(p, from, end, g, kStereo, s, k, firstRun);
    }
}

#pragma GCC pop_options
#endif

using Pass = void (*)(const MeteredOutput&, MeterStretches&);

template <bool kScaled, bool kStereo>
Pass pass(bool avx, bool runs) {
#if defined(KVX_METER_PASSES_AVX)
    if (avx) return runs ? writeAvx<kScaled, kStereo, true> : writeAvx<kScaled, kStereo, false>;
#endif
    (void)avx;
    return runs ? writeSse2<kScaled, kStereo, true> : writeSse2<kScaled, kStereo, false>;
}

// Chosen while the module loads: the audio thread's first block must not run a
// guarded static initialisation, which may lock.
bool useAvx = [] {
#if defined(KVX_METER_PASSES_AVX)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}();

}  // namespace

bool& meterPassesUseAvx() { return useAvx; }

void writeOutputTakingMeters(const MeteredOutput& p, MeterStretches& s) {
    const bool stereo = p.o1 != nullptr, runs = p.runs != nullptr;
    const Pass run = p.outGain == 1.0 ? (stereo ? pass<false, true>(useAvx, runs) : pass<false, false>(useAvx, runs))
                                      : (stereo ? pass<true, true>(useAvx, runs) : pass<true, false>(useAvx, runs));
    run(p, s);
}

}  // namespace kvx
