// The full path's chunked road, taken while no transition runs and no Focus
// or Notch monitor plays: each stage a pass over a chunk, as on the fast path.

#include <algorithm>
#include <cmath>

#include "engine/dsp/DspMath.h"
#include "engine/GateEngine.h"

using kvx::magnitudeOrZero;

void GateEngine::processFullChunks(const BlockSetup& b, const float* in0, const float* in1, float* out0, float* out1,
                                   int32_t numSamples, MidiOutQueue& queue, BlockResult& result) {
    constexpr int32_t kChunk = KeyChunk::kLength;
    constexpr int32_t kBands = MultibandMixer::kBands;
    const bool mono = b.mono, linked = b.linked, expand = b.expand;
    const AlignmentConfig& config = alignment_.current();
    const bool receiving = link_.receiving();
    // With no delay and no exchange the analysis is what the gate takes.
    const bool analysisAsIs = config.alignmentDelay < 1 && !receiving && !link_.sending();
    const float* key0In = b.externalKey ? b.side0 : in0;
    const float* key1In = b.externalKey ? b.side1 : in1;

    double blockMin = 1.0;
    bool anyOpen = false;
    // Each stage a pass over the chunk, as on the fast path: the key filters,
    // the detector, the analysis held back by D with the link exchange, the
    // gate decisions and gains; the audio through the delays, the crossover
    // and the band mix; then the output stages sample by sample (or, with
    // nothing to step, a pass of their own).
    for (int32_t base = 0; base < numSamples; base += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - base);
        KeyChunk keys;
        filterKeyChunk(b, key0In + base, key1In + base, n, keys);

        double level[kChunk], levels[2][kChunk];
        bool allowed[2][kChunk];
        detectBlock(b, base, n, keys.key0, keys.key1, keys.tap0, keys.tap1, levels[0], levels[1], level, allowed[0],
                    allowed[1], keys.bandDone ? keys.band[0] : nullptr, keys.bandDone ? keys.band[1] : nullptr);
        double peak[kChunk];
        if (b.triggerOn) {
            for (int32_t i = 0; i < n; ++i)
                peak[i] = std::max(magnitudeOrZero(keys.tap0[i]), magnitudeOrZero(keys.tap1[i]));
            triggerWindow_.pushBlock(peak, peak, n);
        }

        // What the gate takes, D samples behind: the levels (an expander's
        // input) and allowed flags per channel, the trigger's level, verdict
        // and peak, the key the monitor plays.
        double heldLevels[2][kChunk], heldLevel[kChunk], heldPeak[kChunk], heldKey[2][kChunk];
        bool heldAllows[2][kChunk], heldAllowed[kChunk];
        const double* gateLevel[2] = {heldLevels[0], heldLevels[1]};
        const bool* gateAllowed[2] = {heldAllows[0], heldAllows[1]};
        const double* triggerLevel = heldLevel;
        const double* triggerPeak = heldPeak;
        const double* monitorKey[2] = {heldKey[0], heldKey[1]};
        // One sample's analysis, written where it is wanted (a ring slot or the stack).
        auto fillAnalysis = [&](int32_t i, KeyAnalysis& now) {
            now.detectorL = levels[0][i];
            now.detectorR = levels[1][i];
            now.triggerPeak = b.triggerOn ? peak[i] : 0.0;
            now.monitorKeyL = keys.key0[i];
            now.monitorKeyR = keys.key1[i];
            now.allowedL = allowed[0][i];
            now.allowedR = allowed[1][i];
        };
        auto analysisAt = [&](int32_t i) {
            KeyAnalysis now;
            fillAnalysis(i, now);
            return now;
        };
        if (analysisAsIs) {
            // alignAnalysis would hand each sample's analysis back and keep the latest.
            alignment_.alignAnalysis(analysisAt(n - 1));
            for (int32_t c = 0; c < 2; ++c) {
                if (expand) {
                    for (int32_t i = 0; i < n; ++i) {
                        heldLevels[c][i] = allowed[c][i] ? levels[c][i] : 0.0;
                        heldAllows[c][i] = true;
                    }
                } else {
                    gateLevel[c] = levels[c];
                    gateAllowed[c] = allowed[c];
                }
            }
            if (b.triggerOn)
                for (int32_t i = 0; i < n; ++i) heldAllowed[i] = allowed[0][i] || allowed[1][i];
            triggerLevel = level;  // detectBlock's maximum of the two levels
            triggerPeak = peak;
            monitorKey[0] = keys.key0;
            monitorKey[1] = keys.key1;
        } else if (!receiving && !link_.sending()) {
            // Held back by D with nothing exchanged: the ring in passes, then
            // the gate's inputs from the delayed analysis.
            double* delayed[2] = {heldLevels[0], heldLevels[1]};
            bool* delayedAllowed[2] = {heldAllows[0], heldAllows[1]};
            alignment_.alignAnalysisPasses(
                n, fillAnalysis,
                [&](int32_t i, const KeyAnalysis& a) {
                    delayed[0][i] = a.detectorL;
                    delayed[1][i] = a.detectorR;
                    delayedAllowed[0][i] = a.allowedL;
                    delayedAllowed[1][i] = a.allowedR;
                    heldPeak[i] = a.triggerPeak;
                    heldKey[0][i] = a.monitorKeyL;
                    heldKey[1][i] = a.monitorKeyR;
                });
            // What receive and the steps after it make of them while nothing is received.
            for (int32_t i = 0; i < n; ++i) {
                heldLevel[i] = std::max(delayed[0][i], linked ? delayed[0][i] : delayed[1][i]);
                heldAllowed[i] = delayedAllowed[0][i] || delayedAllowed[1][i];
            }
            detectorLevel_[0] = delayed[0][n - 1];
            detectorLevel_[1] = linked ? delayed[0][n - 1] : delayed[1][n - 1];
            if (expand) {
                for (int32_t c = 0; c < 2; ++c)
                    for (int32_t i = 0; i < n; ++i) {
                        delayed[c][i] = delayedAllowed[c][i] ? delayed[c][i] : 0.0;
                        delayedAllowed[c][i] = true;
                    }
            }
        } else {
            auto fill = [&](int32_t i, KeyAnalysis& now) {
                fillAnalysis(i, now);
                link_.send(base + i, now.detectorL, now.detectorR, now.allowedL, now.allowedR, openThreshold_);
            };
            auto take = [&](int32_t i, const KeyAnalysis& a) {
                LinkedKey key{{a.detectorL, a.detectorR}, {a.allowedL, a.allowedR}};
                if (receiving) {
                    link_.receive(base + i, config.alignmentDelay, openThreshold_, key);
                } else {
                    // What receive gives while nothing is received.
                    for (int32_t c = 0; c < 2; ++c) key.expanderInput[c] = key.allowed[c] ? key.detector[c] : 0.0;
                }
                detectorLevel_[0] = key.detector[0];
                detectorLevel_[1] = linked ? key.detector[0] : key.detector[1];
                for (int32_t c = 0; c < 2; ++c) {
                    heldLevels[c][i] = expand ? key.expanderInput[c] : key.detector[c];
                    heldAllows[c][i] = expand || key.allowed[c];
                }
                heldLevel[i] = std::max(detectorLevel_[0], detectorLevel_[1]);
                heldAllowed[i] = key.allowed[0] || key.allowed[1];
                heldPeak[i] = a.triggerPeak;
                heldKey[0][i] = a.monitorKeyL;
                heldKey[1][i] = a.monitorKeyR;
            };
            alignment_.alignAnalysisRun(n, fill, take);
        }

        double gains[2][kChunk];
        int32_t states[2][kChunk];
        const double* const ahead[2] = {keys.releasing[0] ? keys.aheadDb[0] : nullptr,
                                        keys.releasing[1] ? keys.aheadDb[1] : nullptr};
        if (gateChunk(b, n, gateLevel, gateAllowed, ahead, gains, states)) anyOpen = true;
        const double* gainL = gains[0];
        const double* gainR = linked ? gains[0] : gains[1];

        // The audio of the chunk: lookahead, the ramp after a rebuild, then D.
        double fullL[kChunk], fullR[kChunk], crossL[kChunk], crossR[kChunk];
        if (audioDelay_.steady()) {
            audioDelay_.processSteadyBlock(in0 + base, in1 + base, fullL, fullR, n);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                const StereoPair d = audioDelay_.process(in0[base + i], in1[base + i]);
                fullL[i] = d.left;
                fullR[i] = d.right;
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            StereoPair f, x;
            alignment_.alignAudio(alignment_.rampInput({fullL[i], fullR[i]}), f, x);
            fullL[i] = f.left;
            fullR[i] = f.right;
            crossL[i] = x.left;
            crossR[i] = x.right;
        }

        // While the band mix stands still its bands are split and mixed as
        // passes; otherwise the mixer steps sample by sample below.
        const bool monitorsOn = monitorFade_ > 0.0 || requestedMonitor_ != 0;
        const bool bandsAhead = mixer_.splitsAhead(config);
        const bool mixIdle = !config.multiband && mixer_.settled(false);
        double mixL[kChunk], mixR[kChunk], mixDeltaL[kChunk], mixDeltaR[kChunk], mixMin[kChunk];
        if (bandsAhead) {
            double bandL[kBands][kChunk], bandR[kBands][kChunk];
            double* const left[kBands] = {bandL[0], bandL[1], bandL[2]};
            double* const right[kBands] = {bandR[0], bandR[1], bandR[2]};
            mixer_.splitBlock(config, crossL, crossR, n, left, right);
            mixer_.mixBlock(left, right, std::min(config.bands, kBands), gainL, gainR, linked, !mono, n, mixL, mixR,
                            monitorsOn ? mixDeltaL : nullptr, monitorsOn ? mixDeltaR : nullptr, mixMin);
        }

        const bool plainOut = !b.keyListen && !monitorsOn && !b.metersOn && bypassFade_ == bypassTarget_ &&
                              !(bypassFade_ > 0.0) && outputGain_ == outputTarget_;
        if (plainOut) {
            // Nothing but the gained (or band-wise) samples times the output
            // gain: the trigger takes its pass first, then the samples go out.
            if (b.triggerOn) {
                for (int32_t i = 0; i < n; ++i) {
                    triggerPeak_ = triggerPeak[i];
                    trigger_.detect(sampleClock_ + i, base + i, triggerLevel[i], triggerPeak_, heldAllowed[i], queue);
                }
            }
            const double g = outputGain_;
            if (bandsAhead) {
                double lowest = blockMin;
                for (int32_t i = 0; i < n; ++i) lowest = std::min(lowest, mixMin[i]);
                blockMin = lowest;
                if (g != 1.0) {
                    for (int32_t i = 0; i < n; ++i) {
                        out0[base + i] = static_cast<float>(mixL[i] * g);
                        if (!mono) out1[base + i] = static_cast<float>(mixR[i] * g);
                    }
                } else {
                    for (int32_t i = 0; i < n; ++i) out0[base + i] = static_cast<float>(mixL[i]);
                    if (!mono)
                        for (int32_t i = 0; i < n; ++i) out1[base + i] = static_cast<float>(mixR[i]);
                }
                sampleClock_ += n;
                continue;
            }
            for (int32_t i = 0; i < n; ++i) {
                StereoPair out;
                double m;
                {
                    GainedSample o;
                    o.out = {fullL[i] * gainL[i], fullR[i] * gainR[i]};
                    o.delta = {fullL[i] * (1.0 - gainL[i]), fullR[i] * (1.0 - gainR[i])};
                    o.minGain = std::min(gainL[i], gainR[i]);
                    if (!mixIdle) mixer_.process(config, {crossL[i], crossR[i]}, gainL[i], gainR[i], linked, !mono, o);
                    out = o.out;
                    m = o.minGain;
                }
                if (g != 1.0) {
                    out.left *= g;
                    out.right *= g;
                }
                out0[base + i] = static_cast<float>(out.left);
                if (!mono) out1[base + i] = static_cast<float>(out.right);
                blockMin = std::min(blockMin, m);
            }
            sampleClock_ += n;
            continue;
        }

        const EnvelopeRest rest = envelopeRest();
        for (int32_t i = 0; i < n; ++i) {
            const int32_t j = base + i;
            const double gL = gainL[i], gR = gainR[i];
            if (b.triggerOn) {
                triggerPeak_ = triggerPeak[i];
                const int32_t firstNew = queue.count;
                trigger_.detect(sampleClock_, j, triggerLevel[i], triggerPeak_, heldAllowed[i], queue);
                if (b.metersOn) countNoteOns(queue, firstNew);
            }

            const double inL = in0[j];
            const double inR = in1[j];
            const StereoPair f{fullL[i], fullR[i]};
            const double g = stepOutputGain();
            GainedSample o;
            if (bandsAhead) {
                // What mixBands gives with the transition at 1.
                o.out = {mixL[i], mixR[i]};
                if (monitorsOn) o.delta = {mixDeltaL[i], mixDeltaR[i]};
                o.minGain = mixMin[i];
            } else {
                o.out = {f.left * gL, f.right * gR};
                o.delta = {f.left * (1.0 - gL), f.right * (1.0 - gR)};
                o.minGain = std::min(gL, gR);
                if (!mixIdle) mixer_.process(config, {crossL[i], crossR[i]}, gL, gR, linked, !mono, o);
            }
            StereoPair out = o.out;
            if (g != 1.0) {
                out.left *= g;
                out.right *= g;
            }

            StereoPair kl{0.0, 0.0};
            if (b.keyListen) kl = keyListenDelay_.process(monitorKey[0][i], monitorKey[1][i]);
            if (monitorsOn) {
                const StereoPair monitor =
                    monitorInEffect_ == kMonitorDelta ? o.delta : StereoPair{kl.left, mono ? kl.left : kl.right};
                out = stepMonitor(out, monitor);
            }
            if (bypassFade_ > 0.0 || bypassFade_ != bypassTarget_) out = stepBypass(out, f);

            const float written0 = static_cast<float>(out.left);
            const float written1 = static_cast<float>(out.right);
            out0[j] = written0;
            if (!mono) out1[j] = written1;

            blockMin = std::min(blockMin, o.minGain);
            if (b.metersOn) {
                int32_t code = stateCodeFor(expand, states[0][i], gL, rest);
                if (!linked && !mono) {
                    const int32_t other = stateCodeFor(expand, states[1][i], gR, rest);
                    if (statePriority(other) > statePriority(code)) code = other;
                }
                accumulateMeters(inL, inR, written0, mono ? written0 : written1, triggerLevel[i], o.minGain, code);
            }
            ++sampleClock_;
        }
    }
    result.minGain = blockMin;
    result.anyOpen = anyOpen;
}
