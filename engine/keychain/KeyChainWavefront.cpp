#include "engine/keychain/KeyChainWavefront.h"

#if defined(KVX_KEY_WAVEFRONT)
#include <emmintrin.h>
#if defined(KVX_KEY_WAVE_AVX)
#include <immintrin.h>
#endif

#include <algorithm>
#include <type_traits>
#include <utility>

namespace kvx {
namespace {

#define KVX_INLINE __attribute__((always_inline))

// descending<Lo, Hi>(f) calls f(Hi - 1), ..., f(Lo) with compile-time indices
// (a section takes its input before the section below it overwrites it);
// ascending<N>(f) calls f(0), ..., f(N - 1). Defined once per instruction set,
// as code compiled for one set cannot be inlined into code for the other.
#define KVX_WAVE_UNROLLING                                                    \
    template <int Lo, int Hi, class F>                                        \
    KVX_INLINE inline void descending(F&& f) {                                \
        if constexpr (Hi > Lo) {                                              \
            [&]<int... I>(std::integer_sequence<int, I...>) KVX_INLINE {      \
                (f(std::integral_constant<int, Hi - 1 - I>{}), ...);          \
            }(std::make_integer_sequence<int, Hi - Lo>{});                    \
        }                                                                     \
    }                                                                         \
    template <int N, class F>                                                 \
    KVX_INLINE inline void ascending(F&& f) {                                 \
        [&]<int... I>(std::integer_sequence<int, I...>) KVX_INLINE {          \
            (f(std::integral_constant<int, I>{}), ...);                       \
        }(std::make_integer_sequence<int, N>{});                              \
    }

namespace sse2 {
KVX_WAVE_UNROLLING
}  // namespace sse2
using namespace sse2;

// The release riding along: both lanes in one register, ReleaseAhead::step's
// operations in its order (maxpd(d, floor) is d > floor ? d : floor).
template <bool kOn>
struct ReleaseLanes {
    explicit ReleaseLanes(const KeyWaveRiders&) {}
    KVX_INLINE void step(int32_t) {}
};

template <>
struct ReleaseLanes<true> {
    explicit ReleaseLanes(const KeyWaveRiders& riders) : ReleaseLanes(riders.release) {}
    explicit ReleaseLanes(const ReleaseAhead* r)
        : d(_mm_set_pd(r->fromDb[1], r->fromDb[0])),
          to(_mm_set_pd(r->toDb[1], r->toDb[0])),
          coef(_mm_set1_pd(r->coef)),
          floor(_mm_set1_pd(-96.0)),
          out0(r->db[0]),
          out1(r->db[1]) {}
    KVX_INLINE void step(int32_t i) {
        d = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_max_pd(d, floor), to), coef), to);
        _mm_store_sd(out0 + i, d);
        _mm_storeh_pd(out1 + i, d);
    }
    __m128d d, to, coef, floor;
    double* out0;
    double* out1;
};

// The band section riding along, on the wave's input.
template <bool kOn>
struct BandLanes {
    explicit BandLanes(const KeyWaveRiders&) {}
    KVX_INLINE void step(int32_t, __m128d) {}
    void finish() {}
};

template <>
struct BandLanes<true> {
    explicit BandLanes(const KeyWaveRiders& r) : lanes(*r.band), y0(r.band0), y1(r.band1) {}
    KVX_INLINE void step(int32_t i, __m128d x) {
        const __m128d y = lanes.step(x);
        _mm_store_sd(y0 + i, y);
        _mm_storeh_pd(y1 + i, y);
    }
    void finish() { lanes.store(); }
    StereoBiquadLanes lanes;
    double* y0;
    double* y1;
};

// The detector riding along, on the wave's output: the window's pushes in
// SlidingMaxWindow::push's order (maxsd(a, b) is a > b ? a : b, the magnitude
// |y1| > |y0| ? |y1| : |y0|, which is std::max(|y0|, |y1|)).
template <bool kOn>
struct DetectorLanes {
    explicit DetectorLanes(const KeyWaveRiders&) {}
    KVX_INLINE void step(int32_t, __m128d) {}
    void finish() {}
};

template <>
struct DetectorLanes<true> {
    explicit DetectorLanes(const KeyWaveRiders& r)
        : run(*r.detector->run),
          magnitude(r.detector->magnitude),
          level(r.detector->level),
          values(run.values),
          suffix(run.suffix),
          mask(run.mask),
          at(run.first),
          count(run.count),
          newer(_mm_set_sd(run.newer)) {
        // The trigger's window rides the float form only.
        if (r.detector->peakRun) r.detector->peakRun->count = 0;
    }
    KVX_INLINE void step(int32_t i, __m128d y) {
        const __m128d a = _mm_and_pd(y, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
        const __m128d m = _mm_max_sd(_mm_unpackhi_pd(a, a), a);
        _mm_store_sd(magnitude + i, m);
        if (i < count) {
            const int64_t k = at + i;
            _mm_store_sd(values + (k & mask), m);
            newer = _mm_max_sd(m, newer);
            const __m128d older = _mm_load_sd(suffix + ((k - run.length + 1) & mask));
            _mm_store_sd(level + i, _mm_max_sd(older, newer));
        }
    }
    void finish() { run.newer = _mm_cvtsd_f64(newer); }
    SlidingMaxWindow::SteadyRun& run;
    double* magnitude;
    double* level;
    double* values;
    const double* suffix;
    int64_t mask, at;
    int32_t count;
    __m128d newer;
};

// One register per state, both channels in its lanes. The arrays are indexed by
// constants only, so they live in registers (or plain spill slots).
// The input T is double, or float for one section (converted as it is read).
// With kBandOut the band rides on the wave's output instead of its input.
template <int N, bool kRelease, bool kBand, bool kDetect = false, class T = double, bool kBandOut = false>
void waveSse2(const BiquadSection* sec, BiquadState* st0, BiquadState* st1, const T* x0, const T* x1, double* y0,
              double* y1, int32_t n, const KeyWaveRiders& riders) {
    static_assert(N == 1 || (!kDetect && std::is_same_v<T, double>), "only a lone section's wave takes these");
    ReleaseLanes<kRelease> side(riders);
    BandLanes<kBand> band(riders);
    DetectorLanes<kDetect> detect(riders);
    __m128d b0[N], b1[N], b2[N], a1[N], a2[N], s1[N], s2[N], in[N + 1];
    ascending<N>([&](auto kc) KVX_INLINE {
        constexpr int k = kc;
        b0[k] = _mm_set1_pd(sec[k].b0);
        b1[k] = _mm_set1_pd(sec[k].b1);
        b2[k] = _mm_set1_pd(sec[k].b2);
        a1[k] = _mm_set1_pd(sec[k].a1);
        a2[k] = _mm_set1_pd(sec[k].a2);
        s1[k] = _mm_set_pd(st1[k].s1, st0[k].s1);
        s2[k] = _mm_set_pd(st1[k].s2, st0[k].s2);
    });
    // tickFlush's operations in its order, without the flush.
    auto tick = [&](auto kc) KVX_INLINE {
        constexpr int k = kc;
        const __m128d x = in[k];
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0[k], x), s1[k]);
        s1[k] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1[k], x), _mm_mul_pd(a1[k], y)), s2[k]);
        s2[k] = _mm_sub_pd(_mm_mul_pd(b2[k], x), _mm_mul_pd(a2[k], y));
        in[k + 1] = y;
    };
    auto load = [&](int32_t i) KVX_INLINE {
        if constexpr (std::is_same_v<T, float>)
            in[0] = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(x0 + i), _mm_load_ss(x1 + i)));
        else
            in[0] = _mm_loadh_pd(_mm_load_sd(x0 + i), x1 + i);
        if constexpr (!kBandOut) band.step(i, in[0]);
    };
    auto store = [&](int32_t i) KVX_INLINE {
        _mm_store_sd(y0 + i, in[N]);
        _mm_storeh_pd(y1 + i, in[N]);
        if constexpr (kBandOut) band.step(i, in[N]);
        detect.step(i, in[N]);
    };
    // Filling: in step s only sections 0..s have a sample.
    ascending<N - 1>([&](auto sc) KVX_INLINE {
        load(decltype(sc)::value);
        descending<0, decltype(sc)::value + 1>(tick);
        side.step(decltype(sc)::value);
    });
    for (int32_t s = N - 1; s < n; ++s) {
        load(s);
        descending<0, N>(tick);
        store(s - (N - 1));
        side.step(s);
    }
    // Draining: in step n + e sections e + 1.. N - 1 still have a sample.
    ascending<N - 1>([&](auto ec) KVX_INLINE {
        descending<decltype(ec)::value + 1, N>(tick);
        store(n + decltype(ec)::value - (N - 1));
    });
    ascending<N>([&](auto kc) KVX_INLINE {
        constexpr int k = kc;
        _mm_store_sd(&st0[k].s1, s1[k]);
        _mm_storeh_pd(&st1[k].s1, s1[k]);
        _mm_store_sd(&st0[k].s2, s2[k]);
        _mm_storeh_pd(&st1[k].s2, s2[k]);
    });
    band.finish();
    detect.finish();
}

// A one-section wave, the detector riding along when the riders have one.
template <bool kRelease, bool kBand, bool kBandOut = false>
void waveOneOf(const BiquadSection* sec, BiquadState* st0, BiquadState* st1, const double* x0, const double* x1,
               double* y0, double* y1, int32_t n, const KeyWaveRiders& r) {
    if (r.detector)
        waveSse2<1, kRelease, kBand, true, double, kBandOut>(sec, st0, st1, x0, x1, y0, y1, n, r);
    else
        waveSse2<1, kRelease, kBand, false, double, kBandOut>(sec, st0, st1, x0, x1, y0, y1, n, r);
}

// A band on the output rides a wave of at most this many sections (the
// high-pass and low-pass before the tap): a longer one runs its first sections
// as a wave of their own, the release with them, and the band with the rest.
constexpr int32_t kBandOutMax = 4;

void splitForBandOut(KeyWaveFn wave, const BiquadSection* sec, int32_t count, BiquadState* st0, BiquadState* st1,
                     const double* x0, const double* x1, double* y0, double* y1, int32_t n,
                     const KeyWaveRiders& riders) {
    const int32_t head = count - kBandOutMax;
    KeyWaveRiders last = riders;
    last.release = nullptr;
    last.detector = nullptr;
    wave(sec, head, st0, st1, x0, x1, y0, y1, n, {riders.release});
    wave(sec + head, kBandOutMax, st0 + head, st1 + head, y0, y1, y0, y1, n, last);
}


#if defined(KVX_KEY_WAVE_AVX)
// AVX without FMA: fused multiply-adds would round differently.
#pragma GCC push_options
#pragma GCC target("avx,no-fma")
namespace avx {
KVX_WAVE_UNROLLING

// Two sections in one 256-bit register, each with both channels: the low half
// of pair j is section j, the high half section j + P, P pairs in all (for an
// odd count the last high half runs a section of zeros that is never read or
// stored). So pair j takes both its inputs from pair j - 1's last output as
// it is, and only pair 0 joins two halves: the new sample below section P's
// input, the low half of pair P - 1's last output; shuffles would otherwise
// take the ports the ticks need.
template <int N, bool kRelease, bool kBand, bool kBandOut = false>
void waveAvx(const BiquadSection* sec, BiquadState* st0, BiquadState* st1, const double* x0, const double* x1,
             double* y0, double* y1, int32_t n, const KeyWaveRiders& riders) {
    ReleaseLanes<kRelease> side(riders);
    BandLanes<kBand> band(riders);
    constexpr int P = (N + 1) / 2;
    __m256d b0[P], b1[P], b2[P], a1[P], a2[P], s1[P], s2[P], out[P];
    auto pairOf = [&](auto get) KVX_INLINE {
        return [&](int j) KVX_INLINE {
            const __m128d lo = _mm_set1_pd(get(sec[j]));
            const __m128d hi = j + P < N ? _mm_set1_pd(get(sec[j + P])) : _mm_setzero_pd();
            return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
        };
    };
    ascending<P>([&](auto jc) KVX_INLINE {
        constexpr int j = jc;
        b0[j] = pairOf([](const BiquadSection& c) { return c.b0; })(j);
        b1[j] = pairOf([](const BiquadSection& c) { return c.b1; })(j);
        b2[j] = pairOf([](const BiquadSection& c) { return c.b2; })(j);
        a1[j] = pairOf([](const BiquadSection& c) { return c.a1; })(j);
        a2[j] = pairOf([](const BiquadSection& c) { return c.a2; })(j);
        const __m128d lo1 = _mm_set_pd(st1[j].s1, st0[j].s1);
        const __m128d lo2 = _mm_set_pd(st1[j].s2, st0[j].s2);
        __m128d hi1 = _mm_setzero_pd(), hi2 = _mm_setzero_pd();
        if constexpr (j + P < N) {
            hi1 = _mm_set_pd(st1[j + P].s1, st0[j + P].s1);
            hi2 = _mm_set_pd(st1[j + P].s2, st0[j + P].s2);
        }
        s1[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(lo1), hi1, 1);
        s2[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(lo2), hi2, 1);
        out[j] = _mm256_setzero_pd();
    });
    // One step with sections Lo..Hi-1 holding a sample; a pair with only one
    // of them keeps the other's states.
    auto step = [&]<int Lo, int Hi>(__m128d x) KVX_INLINE {
        // Pair 0 reads the last pair's output of the step before.
        const __m128d lastLo = _mm256_castpd256_pd128(out[P - 1]);
        descending<0, P>([&](auto jc) KVX_INLINE {
            constexpr int j = jc;
            constexpr bool loOn = j >= Lo && j < Hi;
            constexpr bool hiReal = j + P < N;
            constexpr bool hiOn = hiReal && j + P >= Lo && j + P < Hi;
            if constexpr (loOn || hiOn) {
                __m256d v;
                if constexpr (j == 0)
                    v = _mm256_insertf128_pd(_mm256_castpd128_pd256(x), lastLo, 1);
                else
                    v = out[j - 1];
                const __m256d y = _mm256_add_pd(_mm256_mul_pd(b0[j], v), s1[j]);
                __m256d n1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(b1[j], v), _mm256_mul_pd(a1[j], y)), s2[j]);
                __m256d n2 = _mm256_sub_pd(_mm256_mul_pd(b2[j], v), _mm256_mul_pd(a2[j], y));
                if constexpr (!loOn) {
                    n1 = _mm256_blend_pd(n1, s1[j], 0x3);
                    n2 = _mm256_blend_pd(n2, s2[j], 0x3);
                }
                if constexpr (hiReal && !hiOn) {
                    n1 = _mm256_blend_pd(n1, s1[j], 0xc);
                    n2 = _mm256_blend_pd(n2, s2[j], 0xc);
                }
                s1[j] = n1;
                s2[j] = n2;
                out[j] = y;
            }
        });
    };
    auto load = [&](int32_t i) KVX_INLINE {
        const __m128d x = _mm_loadh_pd(_mm_load_sd(x0 + i), x1 + i);
        if constexpr (!kBandOut) band.step(i, x);
        return x;
    };
    auto store = [&](int32_t i) KVX_INLINE {
        // Section N - 1 is the high half of pair N - 1 - P.
        const __m128d y = _mm256_extractf128_pd(out[N - 1 - P], 1);
        _mm_store_sd(y0 + i, y);
        _mm_storeh_pd(y1 + i, y);
        if constexpr (kBandOut) band.step(i, y);
    };
    ascending<N - 1>([&](auto sc) KVX_INLINE {
        constexpr int s = sc;
        step.template operator()<0, s + 1>(load(s));
        side.step(s);
    });
    for (int32_t s = N - 1; s < n; ++s) {
        step.template operator()<0, N>(load(s));
        store(s - (N - 1));
        side.step(s);
    }
    ascending<N - 1>([&](auto ec) KVX_INLINE {
        constexpr int e = ec;
        step.template operator()<e + 1, N>(_mm_setzero_pd());
        store(n + e - (N - 1));
    });
    ascending<P>([&](auto jc) KVX_INLINE {
        constexpr int j = jc;
        const __m128d lo1 = _mm256_castpd256_pd128(s1[j]), lo2 = _mm256_castpd256_pd128(s2[j]);
        _mm_store_sd(&st0[j].s1, lo1);
        _mm_storeh_pd(&st1[j].s1, lo1);
        _mm_store_sd(&st0[j].s2, lo2);
        _mm_storeh_pd(&st1[j].s2, lo2);
        if constexpr (j + P < N) {
            const __m128d hi1 = _mm256_extractf128_pd(s1[j], 1), hi2 = _mm256_extractf128_pd(s2[j], 1);
            _mm_store_sd(&st0[j + P].s1, hi1);
            _mm_storeh_pd(&st1[j + P].s1, hi1);
            _mm_store_sd(&st0[j + P].s2, hi2);
            _mm_storeh_pd(&st1[j + P].s2, hi2);
        }
    });
    band.finish();
}

}  // namespace avx

template <bool kRelease, bool kBand>
void waveAvxOf(const BiquadSection* sec, int32_t count, BiquadState* st0, BiquadState* st1, const double* x0,
               const double* x1, double* y0, double* y1, int32_t n, const KeyWaveRiders& r) {
    switch (count) {
        // One section alone would leave half of each register idle, and the
        // joins of the halves cost more than they save.
        case 1: return waveOneOf<kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 2: return avx::waveAvx<2, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 3: return avx::waveAvx<3, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 4: return avx::waveAvx<4, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 5: return avx::waveAvx<5, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 6: return avx::waveAvx<6, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 7: return avx::waveAvx<7, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 8: return avx::waveAvx<8, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 9: return avx::waveAvx<9, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        default: return avx::waveAvx<10, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
    }
}

template <bool kRelease>
void waveAvxBandOut(const BiquadSection* sec, int32_t count, BiquadState* st0, BiquadState* st1, const double* x0,
                    const double* x1, double* y0, double* y1, int32_t n, const KeyWaveRiders& r) {
    switch (count) {
        case 1: return waveOneOf<kRelease, true, true>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 2: return avx::waveAvx<2, kRelease, true, true>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 3: return avx::waveAvx<3, kRelease, true, true>(sec, st0, st1, x0, x1, y0, y1, n, r);
        default: return avx::waveAvx<4, kRelease, true, true>(sec, st0, st1, x0, x1, y0, y1, n, r);
    }
}

void keyWaveAvx(const BiquadSection* sec, int32_t count, BiquadState* st0, BiquadState* st1, const double* x0,
                const double* x1, double* y0, double* y1, int32_t n, const KeyWaveRiders& riders) {
    const bool release = riders.release != nullptr, band = riders.band != nullptr;
    if (band && riders.bandOnOutput) {
        if (count > kBandOutMax) return splitForBandOut(keyWaveAvx, sec, count, st0, st1, x0, x1, y0, y1, n, riders);
        if (release) return waveAvxBandOut<true>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
        return waveAvxBandOut<false>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
    }
    if (release && band)
        waveAvxOf<true, true>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
    else if (release)
        waveAvxOf<true, false>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
    else if (band)
        waveAvxOf<false, true>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
    else
        waveAvxOf<false, false>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
}

#pragma GCC pop_options
#endif

}  // namespace

namespace {
template <bool kRelease, bool kBand>
void waveSse2Of(const BiquadSection* sec, int32_t count, BiquadState* st0, BiquadState* st1, const double* x0,
                const double* x1, double* y0, double* y1, int32_t n, const KeyWaveRiders& r) {
    switch (count) {
        case 1: return waveOneOf<kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 2: return waveSse2<2, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 3: return waveSse2<3, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 4: return waveSse2<4, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 5: return waveSse2<5, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 6: return waveSse2<6, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 7: return waveSse2<7, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 8: return waveSse2<8, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 9: return waveSse2<9, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
        default: return waveSse2<10, kRelease, kBand>(sec, st0, st1, x0, x1, y0, y1, n, r);
    }
}
template <bool kRelease>
void waveSse2BandOut(const BiquadSection* sec, int32_t count, BiquadState* st0, BiquadState* st1, const double* x0,
                     const double* x1, double* y0, double* y1, int32_t n, const KeyWaveRiders& r) {
    switch (count) {
        case 1: return waveOneOf<kRelease, true, true>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 2: return waveSse2<2, kRelease, true, false, double, true>(sec, st0, st1, x0, x1, y0, y1, n, r);
        case 3: return waveSse2<3, kRelease, true, false, double, true>(sec, st0, st1, x0, x1, y0, y1, n, r);
        default: return waveSse2<4, kRelease, true, false, double, true>(sec, st0, st1, x0, x1, y0, y1, n, r);
    }
}
}  // namespace

void keyWaveSse2(const BiquadSection* sec, int32_t count, BiquadState* st0, BiquadState* st1, const double* x0,
                 const double* x1, double* y0, double* y1, int32_t n, const KeyWaveRiders& riders) {
    const bool release = riders.release != nullptr, band = riders.band != nullptr;
    if (band && riders.bandOnOutput) {
        if (count > kBandOutMax) return splitForBandOut(keyWaveSse2, sec, count, st0, st1, x0, x1, y0, y1, n, riders);
        if (release) return waveSse2BandOut<true>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
        return waveSse2BandOut<false>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
    }
    if (release && band)
        waveSse2Of<true, true>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
    else if (release)
        waveSse2Of<true, false>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
    else if (band)
        waveSse2Of<false, true>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
    else
        waveSse2Of<false, false>(sec, count, st0, st1, x0, x1, y0, y1, n, riders);
}

namespace {

// One window's steady pushes riding a lone section's wave, over stretches in
// which neither of its ring indices wraps: there a push is a store, two
// maxima and a load at plain offsets, with no index arithmetic on the wave's
// busy steps.
struct RidingPushes {
    RidingPushes(SlidingMaxWindow::SteadyRun* r, double* results)
        : run(r), out(results), count(r ? r->count : 0), newer(_mm_set_sd(r ? r->newer : 0.0)) {}
    // Shortens [i, stop) to where an index wraps or the pushes end; false when
    // sample i is not pushed.
    bool limit(int32_t i, int32_t& stop) {
        if (i >= count) return false;
        const int64_t ring = run->mask + 1;
        const int64_t at = (run->first + i) & run->mask, older = (run->first + i - run->length + 1) & run->mask;
        const int64_t room = std::min(ring - at, ring - older);
        stop = static_cast<int32_t>(std::min<int64_t>({stop, count, i + room}));
        values = run->values + at - i;
        suffix = run->suffix + older - i;
        return true;
    }
    KVX_INLINE void push(int32_t i, __m128d m) {
        _mm_store_sd(values + i, m);
        newer = _mm_max_sd(m, newer);
        _mm_store_sd(out + i, _mm_max_sd(_mm_load_sd(suffix + i), newer));
    }
    void finish() {
        if (run) run->newer = _mm_cvtsd_f64(newer);
    }
    SlidingMaxWindow::SteadyRun* run;
    double* out;
    int32_t count;
    __m128d newer;
    // For the current stretch, indexed by the sample.
    double* values = nullptr;
    const double* suffix = nullptr;
};

// A lone section over float inputs with the detector riding along (and the
// trigger's window when it comes): tickFlush's operations in its order without
// the flush, the pushes as DetectorLanes makes them. The block goes in
// stretches in which no window's ring index wraps and which pushes to a
// window or not throughout, each stretch a loop of its own.
template <bool kRelease>
void oneSectionDetecting(const BiquadSection* sec, BiquadState* st0, BiquadState* st1, const float* x0,
                         const float* x1, double* y0, double* y1, int32_t n, const KeyWaveRiders& riders) {
    ReleaseLanes<kRelease> side(riders);
    const KeyWaveDetector& d = *riders.detector;
    RidingPushes level(d.run, d.level), peak(d.peakRun, d.peak);
    const __m128d b0 = _mm_set1_pd(sec->b0), b1 = _mm_set1_pd(sec->b1), b2 = _mm_set1_pd(sec->b2);
    const __m128d a1 = _mm_set1_pd(sec->a1), a2 = _mm_set1_pd(sec->a2);
    const __m128d abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d s1 = _mm_set_pd(st1->s1, st0->s1), s2 = _mm_set_pd(st1->s2, st0->s2);
    double* magnitude = d.magnitude;
    auto stretch = [&]<bool kLevel, bool kPeak>(int32_t from, int32_t to) KVX_INLINE {
        for (int32_t i = from; i < to; ++i) {
            const __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(x0 + i), _mm_load_ss(x1 + i)));
            const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), s1);
            s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), s2);
            s2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
            _mm_store_sd(y0 + i, y);
            _mm_storeh_pd(y1 + i, y);
            const __m128d a = _mm_and_pd(y, abs);
            const __m128d m = _mm_max_sd(_mm_unpackhi_pd(a, a), a);
            _mm_store_sd(magnitude + i, m);
            if constexpr (kLevel) level.push(i, m);
            if constexpr (kPeak) peak.push(i, m);
            side.step(i);
        }
    };
    for (int32_t i = 0; i < n;) {
        int32_t stop = n;
        const bool onLevel = level.limit(i, stop), onPeak = peak.limit(i, stop);
        if (onLevel && onPeak)
            stretch.template operator()<true, true>(i, stop);
        else if (onLevel)
            stretch.template operator()<true, false>(i, stop);
        else if (onPeak)
            stretch.template operator()<false, true>(i, stop);
        else
            stretch.template operator()<false, false>(i, stop);
        i = stop;
    }
    _mm_store_sd(&st0->s1, s1);
    _mm_storeh_pd(&st1->s1, s1);
    _mm_store_sd(&st0->s2, s2);
    _mm_storeh_pd(&st1->s2, s2);
    level.finish();
    peak.finish();
}

}  // namespace

void keyWaveOneSection(const BiquadSection* sec, BiquadState* st0, BiquadState* st1, const float* x0,
                       const float* x1, double* y0, double* y1, int32_t n, const KeyWaveRiders& riders) {
    const bool release = riders.release != nullptr, detect = riders.detector != nullptr;
    if (release && detect)
        oneSectionDetecting<true>(sec, st0, st1, x0, x1, y0, y1, n, riders);
    else if (release)
        waveSse2<1, true, false, false>(sec, st0, st1, x0, x1, y0, y1, n, riders);
    else if (detect)
        oneSectionDetecting<false>(sec, st0, st1, x0, x1, y0, y1, n, riders);
    else
        waveSse2<1, false, false, false>(sec, st0, st1, x0, x1, y0, y1, n, riders);
}

namespace {

// Chosen while the module loads: the audio thread's first block must not run a
// guarded static initialisation, which may lock.
KeyWaveFn activeWave = [] {
#if defined(KVX_KEY_WAVE_AVX)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx")) return keyWaveAvx;
#endif
    return keyWaveSse2;
}();

}  // namespace

KeyWaveFn& keyWaveActive() { return activeWave; }

}  // namespace kvx
#endif
