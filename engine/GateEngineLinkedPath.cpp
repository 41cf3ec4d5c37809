// The fast path's most common case on its own: a track gated by one linked
// detector, no Bleed Reject, monitor or fades to step, meters or not. Every stage
// is a tight pass over the chunk with its state in locals.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/dsp/DspMath.h"
#include "engine/GateEngine.h"
#include "engine/meters/MeterChunkPasses.h"

namespace {
constexpr int32_t kChunk = 128;
static_assert(kChunk <= KeyFilterChain::kFloatBlock);

// m[i] = max(|a[i]|, |b[i]|), two samples per register.
void magnitudes(const double* a, const double* b, double* m, int32_t n) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128d abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    // maxpd(y, x) is y > x ? y : x, which is std::max(x, y) for numbers.
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(m + i, _mm_max_pd(_mm_and_pd(_mm_loadu_pd(b + i), abs), _mm_and_pd(_mm_loadu_pd(a + i), abs)));
#endif
    for (; i < n; ++i) m[i] = std::max(std::fabs(a[i]), std::fabs(b[i]));
}

// The smallest of gains[0..n) and start, by std::min's rule.
double lowest(const double* gains, int32_t n, double start) {
    int32_t i = 0;
    double low = start;
#if defined(__SSE2__)
    // minpd(g, m) is g < m ? g : m, std::min(m, g) lane by lane.
    __m128d m = _mm_set1_pd(start);
    for (; i + 2 <= n; i += 2) m = _mm_min_pd(_mm_loadu_pd(gains + i), m);
    double lanes[2];
    _mm_storeu_pd(lanes, m);
    low = std::min(lanes[0], lanes[1]);
#endif
    for (; i < n; ++i) low = std::min(low, gains[i]);
    return low;
}

// rest.at(gain) as lo <= gain <= hi, which a NaN gain fails as rest.at does.
void restBounds(const EnvelopeRest& rest, double& lo, double& hi) {
    const double inf = std::numeric_limits<double>::infinity();
    lo = rest.duck ? 1.0 : (rest.fullMute ? 0.0 : -inf);
    hi = rest.duck ? inf : (rest.fullMute ? 0.0 : rest.floorBound);
}

// codes[i] = GateEngine::stateCodeFor(false, states[i], gains[i], rest): a
// released gate whose envelope has come to rest shows closed.
void gateStateCodes(const int32_t* states, const double* gains, const EnvelopeRest& rest, int32_t* codes, int32_t n) {
    double lo, hi;
    restBounds(rest, lo, hi);
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128d vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
    const __m128i released = _mm_set1_epi32(kStateReleased), closed = _mm_set1_epi32(kStateClosed);
    for (; i + 4 <= n; i += 4) {
        const __m128d g0 = _mm_loadu_pd(gains + i), g1 = _mm_loadu_pd(gains + i + 2);
        const __m128d r0 = _mm_and_pd(_mm_cmple_pd(vlo, g0), _mm_cmple_pd(g0, vhi));
        const __m128d r1 = _mm_and_pd(_mm_cmple_pd(vlo, g1), _mm_cmple_pd(g1, vhi));
        // One 32-bit mask per gain.
        const __m128i atRest =
            _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(r0), _mm_castpd_ps(r1), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(states + i));
        const __m128i shut = _mm_and_si128(_mm_cmpeq_epi32(s, released), atRest);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i),
                         _mm_or_si128(_mm_andnot_si128(shut, s), _mm_and_si128(shut, closed)));
    }
#endif
    for (; i < n; ++i) codes[i] = GateEngine::stateCodeFor(false, states[i], gains[i], rest);
}

// The runs' states, one per sample.
void expandRuns(const GateStateRuns& runs, int32_t* states) {
    for (int32_t k = 0, from = 0; k < runs.count; from = runs.end[k++])
        std::fill(states + from, states + runs.end[k], runs.state[k]);
}

// Whether the n samples from in share memory with the n from o0 or from o1.
bool overlaps(const float* in, int32_t n, const float* o0, const float* o1) {
    const auto a = reinterpret_cast<uintptr_t>(in), bytes = static_cast<uintptr_t>(n) * sizeof(float);
    auto meets = [&](const float* o) {
        const auto b = reinterpret_cast<uintptr_t>(o);
        return a < b + bytes && b < a + bytes;
    };
    return meets(o0) || meets(o1);
}

// Whether one pass that reads each sample's inputs right before it writes its
// outputs reads and leaves what the separate loops do: each input is an output
// itself or apart from both, and two outputs lie apart.
bool fitsOnePass(const float* in0, const float* in1, const float* o0, const float* o1, int32_t n) {
    const float* other = o1 ? o1 : o0;
    auto fits = [&](const float* in) { return in == o0 || in == other || !overlaps(in, n, o0, other); };
    return fits(in0) && fits(in1) && (!o1 || !overlaps(o0, n, o1, o1));
}

}  // namespace

bool GateEngine::linkedGateApplies(const BlockSetup& b) const {
    // The key listen delay runs only for the meters here: no monitor is heard or fading.
    const bool keyListenQuiet = !b.keyListen || (b.metersOn && requestedMonitor_ == 0 && !(monitorFade_ > 0.0) &&
                                                 keyListenDelay_.steady());
    return b.linked && b.bleed == BleedMode::kOff && !b.expand && keyListenQuiet && bypassFade_ == bypassTarget_ &&
           !(bypassFade_ > 0.0) && outputGain_ == outputTarget_ && audioDelay_.steady();
}

template <bool kTrigger, bool kMeters>
void GateEngine::processLinkedGate(const BlockSetup& b, const float* in0, const float* in1, float* out0,
                                   float* out1, int32_t numSamples, MidiOutQueue& queue, BlockResult& result) {
    const float* key0Source = b.externalKey ? b.side0 : in0;
    const float* key1Source = b.externalKey ? b.side1 : in1;
    // The trigger reads the key itself when the tap sits after the last section.
    const bool tapIsKey = keyChain_.tapIndex() >= keyChain_.sectionCount();
    const double openDb = openTargetDb_, closedDb = closedTargetDb_;
    const double outGain = outputGain_;
    SlidingMaxWindow& window = detectorWindows_[0];
    GateStateMachine& gate = gates_[0];
    double blockMin = 1.0;
    bool anyOpen = false;

    for (int32_t base = 0; base < numSamples; base += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - base);
        double keyStore0[kChunk], keyStore1[kChunk], tap0[kChunk], tap1[kChunk];
        // With the meters the key-listen line keeps the key: the key filters
        // write it straight into the line's rings where the chunk's places lie
        // in one stretch there.
        double* key0 = keyStore0;
        double* key1 = keyStore1;
        [[maybe_unused]] bool keyInLine = false;
        if constexpr (kMeters) keyInLine = keyListenDelay_.pushSteadyInPlace(key0, key1, n);
        // A release under way walks its dB beside the key filters' waves.
        double aheadDb[kChunk];
        ReleaseAhead release;
        const bool releasing = b.keyStereo && envelopes_[0].releaseAheadFrom(release.fromDb[0], release.toDb[0]);
        // A lone key section's wave is bound by its one dependent chain: the
        // detector's magnitudes and window pushes ride along to fill its idle time.
        double magnitude[kChunk], level[kChunk];
        SlidingMaxWindow::SteadyRun run = window.steadyRun(n);
        // The trigger's window takes the same magnitudes when its peaks are the
        // key's: while it is steady its pushes ride along too.
        [[maybe_unused]] double peak[kTrigger ? kChunk : 1];
        SlidingMaxWindow::SteadyRun peakRun{};
        if constexpr (kTrigger)
            if (tapIsKey) peakRun = triggerWindow_.steadyRun(n);
        const KeyWaveDetector detector{&run, magnitude, level, peakRun.count > 0 ? &peakRun : nullptr, peak};
        bool detected = false;
        if (b.keyStereo) {
            if (releasing) {
                // One envelope: the second lane walks the same and is not read.
                release.fromDb[1] = release.fromDb[0];
                release.toDb[1] = release.toDb[0];
                release.coef = envelopes_[0].releaseCoefficient();
                release.db[0] = release.db[1] = aheadDb;
            }
            // The chain reads the samples as they are; only the trigger reads taps
            // that are not the key itself.
            const bool taps = kTrigger && !tapIsKey;
            detected = keyChain_.processStereoBlock(key0Source + base, key1Source + base, key0, key1,
                                                    taps ? tap0 : nullptr, taps ? tap1 : nullptr, n,
                                                    {releasing ? &release : nullptr, nullptr, nullptr, nullptr, &detector});
        } else {
            // A mono key runs channel 0's cascade alone.
            for (int32_t i = 0; i < n; ++i) {
                const KeyFilterOutput f = keyChain_.process(0, key0Source[base + i]);
                key0[i] = key1[i] = f.output;
                tap0[i] = tap1[i] = f.tap;
            }
        }

        // The trigger's pushes done on the way.
        int32_t peaksDone = 0;
        // The chain turns non-finite results into zeros, so its outputs need no check.
        if (detected) {
            window.endSteadyRun(run.count, run.newer);
            if constexpr (kTrigger) {
                triggerWindow_.endSteadyRun(peakRun.count, peakRun.newer);
                peaksDone = peakRun.count;
            }
            window.pushBlock(magnitude + run.count, level + run.count, n - run.count);
        } else {
            magnitudes(key0, key1, magnitude, n);
            window.pushBlock(magnitude, level, n);
        }
        detectorLevel_[0] = detectorLevel_[1] = level[n - 1];

        double target[kChunk], gains[kChunk];
        // The meters read the gate's states per stretch: they come as runs.
        [[maybe_unused]] GateStateRuns runs;
        const bool open = kMeters ? gate.stepBlockRuns(level, openDb, closedDb, target, n, runs)
                                  : gate.stepBlock(level, openDb, closedDb, target, n);
        if (open) anyOpen = true;
        envelopes_[0].stepBlock(target, gains, n, releasing ? aheadDb : nullptr);
        if constexpr (kMeters)
            if (!keyInLine) keyListenDelay_.pushSteadyBlock(key0, key1, n);
        const int32_t firstEvent = queue.count;

        if constexpr (kTrigger) {
            double tapMagnitude[kChunk];
            const double* peakInput = magnitude;
            if (!tapIsKey) {
                for (int32_t i = 0; i < n; ++i)
                    tapMagnitude[i] = std::max(kvx::magnitudeOrZero(tap0[i]), kvx::magnitudeOrZero(tap1[i]));
                peakInput = tapMagnitude;
            }
            if (trigger_.peakUnusedIn(level, n)) {
                // Between hits the trigger reads no peak: the window only keeps the values.
                triggerWindow_.skipBlock(peakInput + peaksDone, n - peaksDone);
                trigger_.endNotesBlock(sampleClock_, base, n, queue);
            } else {
                if (peaksDone > 0) trigger_.detectBlock(sampleClock_, base, level, peak, peaksDone, queue);
                if (peaksDone < n)
                    trigger_.detectWindowed(sampleClock_ + peaksDone, base + peaksDone, level + peaksDone,
                                            peakInput + peaksDone, triggerWindow_, n - peaksDone, queue);
            }
            triggerPeakLeftAt_ = triggerWindow_.pushCount();
        }

        if constexpr (!kMeters) {
            // Nothing else reads the delayed input: it goes out times the gains as
            // it leaves the delay.
            audioDelay_.processSteadyBlockGained(in0 + base, in1 + base, gains, outGain, out0 + base,
                                                 out1 ? out1 + base : nullptr, n);
            blockMin = lowest(gains, n, blockMin);
            sampleClock_ += n;
            continue;
        }
        // The delayed samples are read where the rings hold them when they lie
        // in one stretch there; else copied out.
        double leftCopy[kChunk], rightCopy[kChunk];
        const double *left = leftCopy, *right = rightCopy;
        if (!audioDelay_.processSteadyInPlace(in0 + base, in1 + base, left, right, n))
            audioDelay_.processSteadyBlock(in0 + base, in1 + base, leftCopy, rightCopy, n);
        // A host that processes in place passes the input's buffers as the output's:
        // the meters keep a copy of the input from before it is overwritten.
        // Separate buffers need no copy.
        float* o0 = out0 + base;
        // A mono output has no second channel: the meters see the first twice.
        float* o1 = out1 ? out1 + base : o0;
        [[maybe_unused]] float inCopy0[kMeters ? kChunk : 1], inCopy1[kMeters ? kChunk : 1];
        [[maybe_unused]] const float* meterIn0 = in0 + base;
        [[maybe_unused]] const float* meterIn1 = in1 + base;
        // The meters' figures are taken in the output pass, per stretch up to a
        // slice's end, unless the chunk holds too many slice ends or the host's
        // buffers overlap oddly.
        [[maybe_unused]] MeterStretches stretches;
        bool metersAlong = false;
        if constexpr (kMeters) {
            metersAlong =
                meters_.planStretches(n, stretches) && fitsOnePass(meterIn0, meterIn1, o0, out1 ? o1 : nullptr, n);
            if (!metersAlong && (overlaps(meterIn0, n, o0, o1) || overlaps(meterIn1, n, o0, o1))) {
                std::copy(meterIn0, meterIn0 + n, inCopy0);
                std::copy(meterIn1, meterIn1 + n, inCopy1);
                meterIn0 = inCopy0;
                meterIn1 = inCopy1;
            }
        }
        if (metersAlong) {
            double lo, hi;
            restBounds(envelopeRest(), lo, hi);
            kvx::writeOutputTakingMeters({left, right, gains, outGain, meterIn0, meterIn1, o0, out1 ? o1 : nullptr,
                                          level, nullptr, lo, hi, &runs},
                                         stretches);
        } else if (outGain == 1.0) {
            for (int32_t i = 0; i < n; ++i) o0[i] = static_cast<float>(left[i] * gains[i]);
            if (out1)
                for (int32_t i = 0; i < n; ++i) o1[i] = static_cast<float>(right[i] * gains[i]);
        } else {
            for (int32_t i = 0; i < n; ++i) o0[i] = static_cast<float>(left[i] * gains[i] * outGain);
            if (out1)
                for (int32_t i = 0; i < n; ++i) o1[i] = static_cast<float>(right[i] * gains[i] * outGain);
        }
        if (metersAlong) {
            // The output pass took the stretches' smallest gains (from 1, which
            // blockMin never exceeds) by the same rule.
            for (int32_t k = 0; k < stretches.count; ++k)
                blockMin = stretches.minGain[k] < blockMin ? stretches.minGain[k] : blockMin;
        } else {
            blockMin = lowest(gains, n, blockMin);
        }
        if constexpr (kMeters) {
            // The meters show what was written, after the conversion to float.
            if (metersAlong) {
                meters_.addStretches(stretches, queue, firstEvent, base);
            } else {
                int32_t states[kChunk], codes[kChunk];
                expandRuns(runs, states);
                gateStateCodes(states, gains, envelopeRest(), codes, n);
                meters_.accumulateBlock(meterIn0, meterIn1, o0, o1, level, gains, codes, n, queue, firstEvent, base);
            }
        }
        sampleClock_ += n;
    }
    result.minGain = blockMin;
    result.anyOpen = anyOpen;
}

void GateEngine::processLinkedGate(const BlockSetup& b, const float* in0, const float* in1, float* out0,
                                   float* out1, int32_t numSamples, MidiOutQueue& queue, BlockResult& result) {
    if (b.triggerOn) {
        if (b.metersOn)
            processLinkedGate<true, true>(b, in0, in1, out0, out1, numSamples, queue, result);
        else
            processLinkedGate<true, false>(b, in0, in1, out0, out1, numSamples, queue, result);
    } else if (b.metersOn) {
        processLinkedGate<false, true>(b, in0, in1, out0, out1, numSamples, queue, result);
    } else {
        processLinkedGate<false, false>(b, in0, in1, out0, out1, numSamples, queue, result);
    }
}
