#pragma once
// Open / hold / release decision of one detector channel, with hysteresis.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum GateState : int32_t { kStateClosed = 0, kStateOpen = 1, kStateHold = 2, kStateReleased = 3 };

// Meter priority of a state code: open 3, hold 2, released 1, anything else 0.
inline int32_t statePriority(int32_t code) {
    switch (code) {
        case kStateOpen: return 3;
        case kStateHold: return 2;
        case kStateReleased: return 1;
        default: return 0;
    }
}

// The states after each sample of a block, as runs: run r holds state[r] up
// to (not including) sample end[r], from the end of the run before (or 0); the
// last ends at the block's length. Room for a state per sample.
struct GateStateRuns {
    static constexpr int32_t kMax = 128;
    int32_t count = 0;
    int32_t end[kMax];
    int32_t state[kMax];
    // Samples [from, to) in state s, joined to the last run when it has s too.
    void mark(int32_t from, int32_t to, int32_t s) {
        if (to <= from) return;
        if (count > 0 && state[count - 1] == s) {
            end[count - 1] = to;
            return;
        }
        end[count] = to;
        state[count] = s;
        ++count;
    }
};

struct GateStateMachine {
    double openThreshold = 0.01;
    double closeThreshold = 0.0063;
    int32_t holdSamples = 0;  // H; may be 0 or negative (releases at once)
    int32_t state = kStateReleased;
    int32_t holdCounter = 0;

    void configure(double open, double close, int32_t hold) {
        openThreshold = open;
        closeThreshold = close < open ? close : open;
        holdSamples = hold;
    }
    void reset() {
        state = kStateReleased;
        holdCounter = 0;
    }
    // n steps, sample i allowed when allowed[i] (every sample without kAllowed):
    // target[i] is openValue while open or holding after sample i, else
    // closedValue, and states[i] (with kStates) the state after it. True if any
    // sample was open or holding. Stretches that stay open, or stay shut, take
    // one comparison per sample.
    template <bool kStates = false, bool kAllowed = false>
    bool stepBlock(const double* level, double openValue, double closedValue, double* target, int32_t n,
                   int32_t* states = nullptr, const bool* allowed = nullptr) {
        return stepBlockAsking<kStates, kAllowed>(level, openValue, closedValue, target, n, states,
                                                  [allowed](int32_t i) { return allowed[i]; });
    }
    // stepBlock that asks allowedAt(i) for sample i's flag only where a step
    // reads it (shut with the level at the open threshold, or holding with it
    // at the close threshold), in order; the same sample may be asked twice.
    template <bool kStates, bool kAllowed, class AllowedAt>
    bool stepBlockAsking(const double* level, double openValue, double closedValue, double* target, int32_t n,
                         int32_t* states, AllowedAt&& allowedAt) {
        if constexpr (kStates) {
            StatesPerSample sink{states};
            return walkBlock<kAllowed>(level, openValue, closedValue, target, n, sink, allowedAt);
        } else {
            NoStates sink;
            return walkBlock<kAllowed>(level, openValue, closedValue, target, n, sink, allowedAt);
        }
    }

    // stepBlock<true> with the states as runs (for readers that look at
    // stretches of them) instead of one per sample; n <= GateStateRuns::kMax.
    template <bool kAllowed = false>
    bool stepBlockRuns(const double* level, double openValue, double closedValue, double* target, int32_t n,
                       GateStateRuns& runs, const bool* allowed = nullptr) {
        runs.count = 0;
        StatesAsRuns sink{runs};
        return walkBlock<kAllowed>(level, openValue, closedValue, target, n, sink,
                                   [allowed](int32_t i) { return allowed[i]; });
    }

    // True when open or holding after this sample.
    bool step(double level, bool allowed) {
        return stepAsking(level, [allowed] { return allowed; });
    }
    // step taking allowed() only where it reads it.
    template <class Allowed>
    bool stepAsking(double level, Allowed&& allowed) {
        switch (state) {
            case kStateOpen:
                if (level >= closeThreshold) return true;
                if (holdSamples >= 1) {
                    state = kStateHold;
                    holdCounter = holdSamples - 1;
                    return true;
                }
                state = kStateReleased;
                return false;
            case kStateHold:
                if (level >= closeThreshold && allowed()) {
                    state = kStateOpen;
                    return true;
                }
                if (holdCounter > 0) {
                    --holdCounter;
                    return true;
                }
                state = kStateReleased;
                return false;
            default:  // closed or released
                if (level >= openThreshold && allowed()) {
                    state = kStateOpen;
                    return true;
                }
                return false;
        }
    }

private:
    // Where a block walk puts the state after each sample: nowhere, one per
    // sample (four(j, s) for samples j..j+3, two, one), or as runs (a whole
    // stretch at its end, stretch(from, to, s)); step(i, s) for a single step.
    struct NoStates {
        void four(int32_t, int32_t) {}
        void two(int32_t, int32_t) {}
        void one(int32_t, int32_t) {}
        void stretch(int32_t, int32_t, int32_t) {}
        void step(int32_t, int32_t) {}
    };
    struct StatesPerSample {
        int32_t* states;
        void four(int32_t j, int32_t s) {
#if defined(__SSE2__)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(states + j), _mm_set1_epi32(s));
#else
            states[j] = states[j + 1] = states[j + 2] = states[j + 3] = s;
#endif
        }
        void two(int32_t j, int32_t s) { states[j] = states[j + 1] = s; }
        void one(int32_t j, int32_t s) { states[j] = s; }
        void stretch(int32_t, int32_t, int32_t) {}
        void step(int32_t i, int32_t s) { states[i] = s; }
    };
    struct StatesAsRuns {
        GateStateRuns& runs;
        void four(int32_t, int32_t) {}
        void two(int32_t, int32_t) {}
        void one(int32_t, int32_t) {}
        void stretch(int32_t from, int32_t to, int32_t s) { runs.mark(from, to, s); }
        void step(int32_t i, int32_t s) { runs.mark(i, i + 1, s); }
    };

#if defined(__SSE2__)
    // From j on, while every level stays at or above the threshold (kAbove) or every
    // one stays below it, writes value, four samples at a time, then two; returns
    // where that ends, for the one-at-a-time test to go on from.
    template <bool kAbove, class Sink>
    static int32_t steadyStretch(const double* level, double threshold, double value, double* target, int32_t j,
                                 int32_t n, Sink& sink, int32_t s) {
        const __m128d t = _mm_set1_pd(threshold), v = _mm_set1_pd(value);
        const int want = kAbove ? 3 : 0;
        for (; j + 4 <= n; j += 4) {
            const __m128d a = _mm_cmpge_pd(_mm_loadu_pd(level + j), t);
            const __m128d b = _mm_cmpge_pd(_mm_loadu_pd(level + j + 2), t);
            if (_mm_movemask_pd(kAbove ? _mm_and_pd(a, b) : _mm_or_pd(a, b)) != want) break;
            _mm_storeu_pd(target + j, v);
            _mm_storeu_pd(target + j + 2, v);
            sink.four(j, s);
        }
        for (; j + 2 <= n && _mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(level + j), t)) == want; j += 2) {
            target[j] = target[j + 1] = value;
            sink.two(j, s);
        }
        return j;
    }
#endif

    // The block walk of stepBlockAsking and stepBlockRuns: stretches that stay
    // open, or stay shut, take one comparison per sample (four at a time, then
    // two), the rest one step each.
    template <bool kAllowed, class Sink, class AllowedAt>
    bool walkBlock(const double* level, double openValue, double closedValue, double* target, int32_t n, Sink& sink,
                   AllowedAt&& allowedAt) {
        bool any = false;
        for (int32_t i = 0; i < n;) {
            if (state == kStateOpen) {
                const double close = closeThreshold;
                int32_t j = i;
#if defined(__SSE2__)
                j = steadyStretch<true>(level, close, openValue, target, j, n, sink, kStateOpen);
#endif
                for (; j < n && level[j] >= close; ++j) {
                    target[j] = openValue;
                    sink.one(j, kStateOpen);
                }
                sink.stretch(i, j, kStateOpen);
                any = any || j > i;
                i = j;
            } else if (state != kStateHold) {
                const double open = openThreshold;
                const int32_t shut = state;
                int32_t j = i;
#if defined(__SSE2__)
                // Below the threshold (a NaN level too), whatever they are allowed.
                j = steadyStretch<false>(level, open, closedValue, target, j, n, sink, shut);
#endif
                for (; j < n && !(level[j] >= open && (!kAllowed || allowedAt(j))); ++j) {
                    target[j] = closedValue;
                    sink.one(j, shut);
                }
                sink.stretch(i, j, shut);
                i = j;
            }
            if (i == n) break;
            const bool on = stepAsking(level[i], [&] { return !kAllowed || allowedAt(i); });
            target[i] = on ? openValue : closedValue;
            sink.step(i, state);
            ++i;
            any = any || on;
        }
        return any;
    }
};
