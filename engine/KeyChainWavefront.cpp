#include "engine/KeyChainWavefront.h"

#if defined(KVX_KEY_WAVEFRONT)
#include <emmintrin.h>

#include <type_traits>
#include <utility>

namespace kvx {
namespace {

#define KVX_INLINE __attribute__((always_inline))

// f(Hi - 1), ..., f(Lo) with compile-time indices: a section takes its input
// before the section below it overwrites it.
template <int Lo, int Hi, class F>
KVX_INLINE inline void descending(F&& f) {
    if constexpr (Hi > Lo) {
        [&]<int... I>(std::integer_sequence<int, I...>) KVX_INLINE {
            (f(std::integral_constant<int, Hi - 1 - I>{}), ...);
        }(std::make_integer_sequence<int, Hi - Lo>{});
    }
}

template <int N, class F>
KVX_INLINE inline void ascending(F&& f) {
    [&]<int... I>(std::integer_sequence<int, I...>) KVX_INLINE {
        (f(std::integral_constant<int, I>{}), ...);
    }(std::make_integer_sequence<int, N>{});
}

// One register per state, both channels in its lanes. The arrays are indexed by
// constants only, so they live in registers (or plain spill slots).
template <int N>
void waveSse2(const BiquadSection* sec, BiquadState* st0, BiquadState* st1, const double* x0, const double* x1,
              double* y0, double* y1, int32_t n) {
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
    auto load = [&](int32_t i) KVX_INLINE { in[0] = _mm_loadh_pd(_mm_load_sd(x0 + i), x1 + i); };
    auto store = [&](int32_t i) KVX_INLINE {
        _mm_store_sd(y0 + i, in[N]);
        _mm_storeh_pd(y1 + i, in[N]);
    };
    // Filling: in step s only sections 0..s have a sample.
    ascending<N - 1>([&](auto sc) KVX_INLINE {
        load(decltype(sc)::value);
        descending<0, decltype(sc)::value + 1>(tick);
    });
    for (int32_t s = N - 1; s < n; ++s) {
        load(s);
        descending<0, N>(tick);
        store(s - (N - 1));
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
}

}  // namespace

void keyWaveSse2(const BiquadSection* sec, int32_t count, BiquadState* st0, BiquadState* st1, const double* x0,
                 const double* x1, double* y0, double* y1, int32_t n) {
    switch (count) {
        case 1: return waveSse2<1>(sec, st0, st1, x0, x1, y0, y1, n);
        case 2: return waveSse2<2>(sec, st0, st1, x0, x1, y0, y1, n);
        case 3: return waveSse2<3>(sec, st0, st1, x0, x1, y0, y1, n);
        case 4: return waveSse2<4>(sec, st0, st1, x0, x1, y0, y1, n);
        case 5: return waveSse2<5>(sec, st0, st1, x0, x1, y0, y1, n);
        case 6: return waveSse2<6>(sec, st0, st1, x0, x1, y0, y1, n);
        case 7: return waveSse2<7>(sec, st0, st1, x0, x1, y0, y1, n);
        case 8: return waveSse2<8>(sec, st0, st1, x0, x1, y0, y1, n);
        case 9: return waveSse2<9>(sec, st0, st1, x0, x1, y0, y1, n);
        default: return waveSse2<10>(sec, st0, st1, x0, x1, y0, y1, n);
    }
}

KeyWaveFn& keyWaveActive() {
    static KeyWaveFn active = keyWaveSse2;
    return active;
}

}  // namespace kvx
#endif
