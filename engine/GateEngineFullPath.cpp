// The full path: the fast path's steps with the key analysis and the audio
// held back by the alignment delay, the multiband stage, the Focus and Notch
// monitors and the reconfiguration fade. It steps every sample on its own
// while a transition runs or a Focus or Notch monitor plays, and otherwise
// runs each stage as a pass over a chunk.

#include <algorithm>
#include <cmath>

#include "engine/dsp/DspMath.h"
#include "engine/GateEngine.h"

using kvx::magnitudeOrZero;

// The per-sample steps of this path, here so that they inline into it.
inline KeySample GateEngine::analyseKey(const BlockSetup& b, double key0, double key1, int32_t i) {
    // Runs one sample through the key filters, the bleed reference and the detector. Each of them
    // advances its state, so there is exactly one call per sample.
    KeySample k;
    if (b.keyStereo) {
        keyChain_.processStereo(key0, key1, k.f0, k.f1);
    } else {
        k.f0 = keyChain_.process(0, key0);
        // A mono key runs filter channel 0 only and copies its output and tap.
        k.f1 = k.f0;
    }
    const bool bleedOn = b.bleed != BleedMode::kOff;
    StereoPair ref;
    if (bleedOn) {
        // i counts from the start of the block, as the side pointers do. Without a sidechain both
        // references are fed zero.
        const double side0 = b.side0 ? static_cast<double>(b.side0[i]) : 0.0;
        const double side1 = b.side1 ? static_cast<double>(b.side1[i]) : side0;
        ref = bleedReference(b.bleed, k.f0.tap, k.f1.tap, b.keyStereo, side0, side1, b.sideStereo);
    }
    // Besides the flags returned here, detectKey writes detectorLevel_, which processFull picks up
    // straight after this call.
    k.det = detectKey(magnitudeOrZero(k.f0.output), magnitudeOrZero(k.f1.output), ref.left, ref.right, b.linked,
                      bleedOn);
    return k;
}

inline void GateEngine::gateGains(const BlockSetup& b, double level0, bool allowed0, double level1, bool allowed1,
                           bool& anyOpen, double& gL, double& gR) {
    gL = channelGain(0, level0, allowed0);
    // Linked, channel 1's gate and envelope are not stepped at all; handOverToUnlinked brings them
    // up to date later.
    gR = b.linked ? gL : channelGain(1, level1, allowed1);
    // anyOpen stays true once set, so the states need no further look. The gains are stepped above
    // this test, as they must move on every sample.
    if (!anyOpen) {
        if (b.expand)
            anyOpen = expanderOpen_[0] || (!b.linked && expanderOpen_[1]);
        else
            anyOpen = gates_[0].state == kStateOpen || gates_[0].state == kStateHold ||
                      (!b.linked && (gates_[1].state == kStateOpen || gates_[1].state == kStateHold));
    }
}


void GateEngine::processFull(const float* const* inputs, float* const* outputs, int32_t numChannels,
                             const float* const* sidechain, int32_t sidechainChannels, int32_t numSamples,
                             MidiOutQueue& queue, BlockResult& result) {
    const BlockSetup b = beginBlock(numChannels, sidechain, sidechainChannels, queue, result);
    const bool mono = b.mono;
    // The new mode's key signal is computed as soon as it is asked for, while its fade-in starts.
    const int32_t monitorKeyMode = monitorInEffect_ != 0 ? monitorInEffect_ : requestedMonitor_;
    link_.beginBlock(settings_, numSamples);
    if (numSamples < 1) return;

    const float* in0 = inputs[0];
    const float* in1 = mono ? in0 : inputs[1];
    float* out0 = outputs[0];
    float* out1 = mono ? nullptr : outputs[1];

    // A rebuild that waits for its buffers takes the spares that came meanwhile.
    if (alignment_.state() == kReconfigureFadingOut && !buffersServe(alignment_.pending()))
        takeSpares(alignment_.pending());

    // Without a transition the configuration holds for the whole block, and
    // without the Focus and Notch monitors the key is nothing but the filters'.
    if (alignment_.state() == kReconfigureIdle && monitorKeyMode != kMonitorFocus &&
        monitorKeyMode != kMonitorNotch && !perSampleOnly_) {
        processFullChunks(b, in0, in1, out0, out1, numSamples, queue, result);
        return;
    }

    double blockMin = 1.0;
    bool anyOpen = false;
    for (int32_t i = 0; i < numSamples; ++i) {
        if (alignment_.stepTransition()) applyAlignmentConfig(alignment_.pending(), true);
        const AlignmentConfig& config = alignment_.current();

        const double inL = in0[i];
        const double inR = in1[i];
        const double keyIn0 = b.externalKey ? static_cast<double>(b.side0[i]) : inL;
        const double keyIn1 = b.externalKey ? static_cast<double>(b.side1[i]) : inR;

        // Key analysis of this sample, then held back by D.
        const KeySample k = analyseKey(b, keyIn0, keyIn1, i);
        KeyAnalysis now;
        now.detectorL = detectorLevel_[0];
        now.detectorR = detectorLevel_[1];
        now.triggerPeak =
            b.triggerOn ? triggerWindow_.push(std::max(magnitudeOrZero(k.f0.tap), magnitudeOrZero(k.f1.tap))) : 0.0;
        StereoPair monitorKey;
        if (monitorKeyMode == kMonitorFocus)
            monitorKey = monitors_.focus(keyIn0, keyIn1, b.keyStereo);
        else if (monitorKeyMode == kMonitorNotch)
            monitorKey = monitors_.notchRemoved(keyIn0, keyIn1, b.keyStereo);
        else
            monitorKey = {k.f0.output, k.f1.output};
        now.monitorKeyL = monitorKey.left;
        now.monitorKeyR = monitorKey.right;
        now.allowedL = k.det.allowed0;
        now.allowedR = k.det.allowed1;

        // Sent before the alignment; received D samples behind and merged after it.
        link_.send(i, now.detectorL, now.detectorR, now.allowedL, now.allowedR, openThreshold_);
        const KeyAnalysis a = alignment_.alignAnalysis(now);
        if (b.triggerOn) triggerPeak_ = a.triggerPeak;
        LinkedKey key{{a.detectorL, a.detectorR}, {a.allowedL, a.allowedR}};
        link_.receive(i, config.alignmentDelay, openThreshold_, key);
        detectorLevel_[0] = key.detector[0];
        detectorLevel_[1] = b.linked ? key.detector[0] : key.detector[1];

        double gL, gR;
        if (b.expand)
            gateGains(b, key.expanderInput[0], true, key.expanderInput[1], true, anyOpen, gL, gR);
        else
            gateGains(b, key.detector[0], key.allowed[0], key.detector[1], key.allowed[1], anyOpen, gL, gR);

        const double level = std::max(detectorLevel_[0], detectorLevel_[1]);
        if (b.triggerOn) {
            const int32_t firstNew = queue.count;
            trigger_.detect(sampleClock_, i, level, triggerPeak_, key.allowed[0] || key.allowed[1], queue);
            if (b.metersOn) countNoteOns(queue, firstNew);
        }

        // Audio: lookahead, the ramp after a rebuild, then D.
        const StereoPair delayed = alignment_.rampInput(audioDelay_.process(inL, inR));
        StereoPair f, x;
        alignment_.alignAudio(delayed, f, x);

        const double g = stepOutputGain();
        GainedSample o;
        o.out = {f.left * gL, f.right * gR};
        o.delta = {f.left * (1.0 - gL), f.right * (1.0 - gR)};
        o.minGain = std::min(gL, gR);
        mixer_.process(config, x, gL, gR, b.linked, !mono, o);
        StereoPair out = o.out;
        if (g != 1.0) {
            out.left *= g;
            out.right *= g;
        }

        StereoPair kl{0.0, 0.0};
        if (b.keyListen) kl = keyListenDelay_.process(a.monitorKeyL, a.monitorKeyR);
        // The output stages are stepped only while they have something to do.
        if (monitorFade_ > 0.0 || requestedMonitor_ != 0) {
            const StereoPair monitor =
                monitorInEffect_ == kMonitorDelta ? o.delta : StereoPair{kl.left, mono ? kl.left : kl.right};
            out = stepMonitor(out, monitor);
        }
        if (bypassFade_ > 0.0 || bypassFade_ != bypassTarget_) out = stepBypass(out, f);
        if (alignment_.transitionRunning()) {
            const double s = alignment_.outputFade();
            out.left *= s;
            out.right *= s;
        }

        const float written0 = static_cast<float>(out.left);
        const float written1 = static_cast<float>(out.right);
        out0[i] = written0;
        if (!mono) out1[i] = written1;

        blockMin = std::min(blockMin, o.minGain);
        if (b.metersOn)
            accumulateMeters(inL, inR, written0, mono ? written0 : written1, level, o.minGain,
                             combinedStateCode(b.linked, !mono));
        ++sampleClock_;
    }
    result.minGain = blockMin;
    result.anyOpen = anyOpen;
}
