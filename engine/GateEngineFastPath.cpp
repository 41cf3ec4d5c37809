// The per-block entry, the set-up both paths share and the fast path: the
// whole signal, no latency beyond the lookahead.

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/dsp/DspMath.h"
#include "engine/GateEngine.h"

using kvx::magnitudeOrZero;

namespace {
// Samples per pass of the fast path: its buffers live on the stack.
constexpr int32_t kFastChunk = KeyChunk::kLength;
static_assert(KeyStretch::kLength % kFastChunk == 0, "chunks tile the key's stretches");

// min(from, and min(l[i], r[i]) for every i), as std::min takes them one after
// another. A NaN never wins that (neither test takes it into the minimum), and
// gains are never -0, so taking them in four lanes gives the same bits without
// the one-minimum-per-sample chain.
double lowestGain(double from, const double* l, const double* r, int32_t n) {
    int32_t i = 0;
#if defined(__SSE2__)
    if (n >= 4) {
        __m128d a = _mm_set1_pd(from), b = a;
        for (; i + 4 <= n; i += 4) {
            a = _mm_min_pd(_mm_min_pd(_mm_loadu_pd(r + i), _mm_loadu_pd(l + i)), a);
            b = _mm_min_pd(_mm_min_pd(_mm_loadu_pd(r + i + 2), _mm_loadu_pd(l + i + 2)), b);
        }
        a = _mm_min_pd(b, a);
        from = std::min(_mm_cvtsd_f64(a), _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)));
    }
#endif
    for (; i < n; ++i) from = std::min(from, std::min(l[i], r[i]));
    return from;
}
}  // namespace

// Chooses the path for a whole block. Alignment delay, multiband, a link group and the Focus and
// Notch monitors exist only in processFull, and so do the fades between configurations, which must
// finish there.
bool GateEngine::needsFullPath() const {
    const AlignmentConfig& c = alignment_.current();
    if (c.alignmentDelay >= 1 || c.multiband) return true;
    if (mixer_.transition() > 0.0 || alignment_.transitionRunning()) return true;
    if (settings_.linkGroup >= 1) return true;
    if (requestedMonitor_ == kMonitorFocus || requestedMonitor_ == kMonitorNotch) return true;
    // Switching such a monitor off does not release the full path at once: it stays in use until
    // the fade has reached zero.
    return monitorFade_ > 0.0 && (monitorInEffect_ == kMonitorFocus || monitorInEffect_ == kMonitorNotch);
}

// Makes the arguments usable, then picks one path for the block. Both paths work on the same
// members, so they can change over between blocks. An empty block still goes through, because
// beginBlock has to reset the result and the queue and may have notes to flush.
void GateEngine::process(const float* const* inputs, float* const* outputs, int32_t numChannels,
                         const float* const* sidechain, int32_t sidechainChannels, int32_t numSamples,
                         MidiOutQueue& queue, BlockResult& result) {
    // Missing buffers make an empty block; a missing second channel makes it mono.
    if (!inputs || !outputs || numChannels < 1 || !inputs[0] || !outputs[0]) {
        numSamples = 0;
        numChannels = 1;
    } else if (numChannels >= 2 && (!inputs[1] || !outputs[1])) {
        numChannels = 1;
    }
    // A negative length counts as empty, and channels beyond the second are neither read nor
    // written.
    numSamples = std::max(numSamples, 0);
    numChannels = std::min(numChannels, 2);
    if (numSamples > 0) audioHasRun_ = true;
    if (needsFullPath())
        processFull(inputs, outputs, numChannels, sidechain, sidechainChannels, numSamples, queue, result);
    else
        processFast(inputs, outputs, numChannels, sidechain, sidechainChannels, numSamples, queue, result);
}

BlockSetup GateEngine::beginBlock(int32_t numChannels, const float* const* sidechain, int32_t sidechainChannels,
                                  MidiOutQueue& queue, BlockResult& result) {
    const GateSettings& s = settings_;
    BlockSetup b;
    b.mono = numChannels < 2;
    result = BlockResult{};
    queue.count = 0;

    const bool sidePresent = sidechain && sidechainChannels >= 1 && sidechain[0];
    b.sideStereo = sidePresent && sidechainChannels >= 2 && sidechain[1];
    b.externalKey = sidePresent && s.keySource == kKeyExternal;
    b.keyStereo = b.externalKey ? b.sideStereo : !b.mono;
    b.linked = s.stereoLink || b.mono;
    b.side0 = sidePresent ? sidechain[0] : nullptr;
    b.side1 = b.sideStereo ? sidechain[1] : b.side0;

    if (s.gateMode == kModeDuck) {
        openTargetDb_ = -rangeTarget_;
        closedTargetDb_ = 0.0;
    } else {
        openTargetDb_ = 0.0;
        closedTargetDb_ = -rangeTarget_;
    }

    if (s.bleedRejectOn) {
        if (s.rejectSource == kRejectBand)
            b.bleed = BleedMode::kBand;
        else if (s.rejectSource == kRejectSidechain && sidePresent && !b.externalKey)
            b.bleed = BleedMode::kSidechain;
    }
    bleedActive_ = b.bleed != BleedMode::kOff;

    b.triggerOn = s.midiOut && !s.bypass;
    if (noteChannelChanged_ || (triggerWasOn_ && !b.triggerOn)) {
        trigger_.flush(0, queue);
        noteChannelChanged_ = false;
    }
    if (b.triggerOn && !triggerWasOn_) {
        // The window has not moved since the trigger was last on.
        const double peak =
            triggerPeakLeftAt_ == triggerWindow_.pushCount() ? triggerWindow_.latest() : triggerPeak_;
        trigger_.arm(std::max(detectorLevel_[0], detectorLevel_[1]), peak);
    }
    triggerWasOn_ = b.triggerOn;

    if (!b.linked && wasLinked_) handOverToUnlinked();
    wasLinked_ = b.linked;

    b.metersOn = meters_.enabled();
    b.keyListen = b.metersOn || monitorFade_ > 0.0 || requestedMonitor_ != 0;
    b.expand = s.gateMode == kModeExpand;
    return b;
}

void GateEngine::processFast(const float* const* inputs, float* const* outputs, int32_t numChannels,
                             const float* const* sidechain, int32_t sidechainChannels, int32_t numSamples,
                             MidiOutQueue& queue, BlockResult& result) {
    const BlockSetup b = beginBlock(numChannels, sidechain, sidechainChannels, queue, result);
    if (numSamples > 0 && linkedGateApplies(b)) {
        processLinkedGate(b, inputs[0], b.mono ? inputs[0] : inputs[1], outputs[0], b.mono ? nullptr : outputs[1],
                          numSamples, queue, result);
        return;
    }
    const bool mono = b.mono, externalKey = b.externalKey, linked = b.linked;
    const bool triggerOn = b.triggerOn, metersOn = b.metersOn;
    const bool keyListen = b.keyListen, expand = b.expand;

    const float* in0 = numSamples > 0 ? inputs[0] : nullptr;
    const float* in1 = (numSamples > 0 && !mono) ? inputs[1] : in0;
    const float* sc0 = b.side0;
    const float* sc1 = b.side1;
    float* out0 = numSamples > 0 ? outputs[0] : nullptr;
    float* out1 = (numSamples > 0 && !mono) ? outputs[1] : nullptr;

    const bool rejectOnDemand = !linked && b.bleed != BleedMode::kOff && !expand && !triggerOn;
    // Kept in locals: the outputs could alias the result as far as the compiler knows.
    double blockMin = 1.0;
    bool anyOpen = false;
    // The block runs in chunks, each stage as a pass over the chunk: the key
    // filters, the detector, the gate decisions and gains, then the samples out.
    for (int32_t base = 0; base < numSamples; base += kFastChunk) {
        const int32_t n = std::min(kFastChunk, numSamples - base);
        double level[kFastChunk], levels[2][kFastChunk];
        bool allowed[2][kFastChunk];
        double gains[2][kFastChunk];
        int32_t states[2][kFastChunk];

        // The key filters run a stretch of several chunks ahead.
        KeyStretch& keys = keyStretch_;
        const int32_t at = base % KeyStretch::kLength;
        if (at == 0) {
            const int32_t m = std::min(KeyStretch::kLength, numSamples - base);
            filterKeyChunk(b, (externalKey ? sc0 : in0) + base, (externalKey ? sc1 : in1) + base, m, keys);
        }
        const double* key0 = keys.key0 + at;
        const double* key1 = keys.key1 + at;
        const double* tap0 = keys.tap0 + at;
        const double* tap1 = keys.tap1 + at;

        // Unlinked, only the gate reads the reject decisions, and only where a
        // shut gate meets its threshold or a holding one its close threshold:
        // the reject windows are asked there and otherwise only keep the values.
        double reference[2][kFastChunk];
        const bool onDemand = rejectOnDemand;
        detectBlock(b, base, n, key0, key1, tap0, tap1, levels[0], levels[1], level, allowed[0], allowed[1],
                    keys.bandDone ? keys.band[0] + at : nullptr, keys.bandDone ? keys.band[1] + at : nullptr,
                    onDemand ? reference[0] : nullptr, onDemand ? reference[1] : nullptr);

        const double* const gateLevels[2] = {levels[0], levels[1]};
        const bool* const gateAllowed[2] = {allowed[0], allowed[1]};
        const double* const gateReference[2] = {reference[0], reference[1]};
        const double* ahead[2];
        stretchReleases(b, at, ahead);
        if (gateChunk(b, n, gateLevels, gateAllowed, ahead, gains, states, onDemand ? gateReference : nullptr))
            anyOpen = true;
        const double* gainL = gains[0];
        const double* gainR = linked ? gains[0] : gains[1];
        blockMin = lowestGain(blockMin, gainL, gainR, n);

        // The trigger has a pass of its own unless the meters count its notes into
        // their slices, which they close sample by sample in the loop below.
        const bool triggerInLoop = triggerOn && metersOn;
        double peak[kFastChunk];
        if (triggerOn) {
            for (int32_t i = 0; i < n; ++i) peak[i] = std::max(magnitudeOrZero(tap0[i]), magnitudeOrZero(tap1[i]));
            triggerWindow_.pushBlock(peak, peak, n);
        }
        if (triggerOn && !metersOn) {
            for (int32_t i = 0; i < n; ++i) {
                triggerPeak_ = peak[i];
                const bool allow = allowed[0][i] || allowed[1][i];
                if (!trigger_.idleAt(level[i], allow))
                    trigger_.detect(sampleClock_ + i, base + i, level[i], triggerPeak_, allow, queue);
            }
        }

        // Nothing but the delayed input times the gains: no meters, monitor, bypass,
        // gain glide or delay crossfade to step.
        const bool plainOut = !keyListen && bypassFade_ == bypassTarget_ && !(bypassFade_ > 0.0) &&
                              outputGain_ == outputTarget_ && audioDelay_.steady();
        if (plainOut) {
            // Each delayed sample goes out times its gain (and the output gain
            // unless it is 1) as it leaves the delay line.
            audioDelay_.processSteadyBlockGained(in0 + base, in1 + base, gainL, gainR, outputGain_, out0 + base,
                                                 mono ? nullptr : out1 + base, n);
            sampleClock_ += n;
            continue;
        }

        const EnvelopeRest rest = envelopeRest();
        for (int32_t i = 0; i < n; ++i) {
            const int32_t j = base + i;
            const double gL = gainL[i], gR = gainR[i];
            if (triggerInLoop) {
                triggerPeak_ = peak[i];
                const bool allow = allowed[0][i] || allowed[1][i];
                if (!trigger_.idleAt(level[i], allow)) {
                    const int32_t firstNew = queue.count;
                    trigger_.detect(sampleClock_, j, level[i], triggerPeak_, allow, queue);
                    countNoteOns(queue, firstNew);
                }
            }

            const double inL = in0[j], inR = in1[j];
            const StereoPair d = audioDelay_.process(inL, inR);
            const double g = stepOutputGain();
            StereoPair out{d.left * gL, d.right * gR};
            if (g != 1.0) {
                out.left *= g;
                out.right *= g;
            }

            StereoPair k{0.0, 0.0};
            if (keyListen) k = keyListenDelay_.process(key0[i], key1[i]);

            StereoPair monitor;
            if (monitorInEffect_ == kMonitorKey)
                monitor = {k.left, mono ? k.left : k.right};
            else
                monitor = {(1.0 - gL) * d.left, (1.0 - gR) * d.right};
            out = stepMonitor(out, monitor);
            out = stepBypass(out, d);

            const float written0 = static_cast<float>(out.left);
            const float written1 = static_cast<float>(out.right);
            out0[j] = written0;
            if (!mono) out1[j] = written1;

            if (metersOn) {
                // The meters show what was written, after the conversion to float.
                int32_t code = stateCodeFor(expand, states[0][i], gainL[i], rest);
                if (!linked && !mono) {
                    const int32_t other = stateCodeFor(expand, states[1][i], gainR[i], rest);
                    if (statePriority(other) > statePriority(code)) code = other;
                }
                accumulateMeters(inL, inR, written0, mono ? written0 : written1, level[i], std::min(gL, gR), code);
            }
            ++sampleClock_;
        }
    }
    result.minGain = blockMin;
    result.anyOpen = anyOpen;
}
