// The fast path in its plain per-sample form, every stage of one sample after the
// other through the engine's per-sample steps: the reference the engine's block
// form must match (same outputs within rounding, same decisions, same notes).

#include "tests/engine/FastPathReference.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/DspMath.h"

using kvx::magnitudeOrZero;

void FastPathReference::process(GateEngine& e, const float* const* inputs, float* const* outputs,
                                int32_t numChannels, const float* const* sidechain, int32_t sidechainChannels,
                                int32_t numSamples, MidiOutQueue& queue, BlockResult& result) {
    // The tests pass whole buffers of one or two channels: no guards needed here.
    if (numSamples > 0) e.audioHasRun_ = true;
    perSample(e, inputs, outputs, numChannels, sidechain, sidechainChannels, numSamples, queue, result);
}

void FastPathReference::perSample(GateEngine& e, const float* const* inputs, float* const* outputs,
                                  int32_t numChannels, const float* const* sidechain, int32_t sidechainChannels,
                                  int32_t numSamples, MidiOutQueue& queue, BlockResult& result) {
    // The per-block set-up is the engine's own, shared by both of its paths; only
    // the per-sample work below is the reference.
    const BlockSetup b = e.beginBlock(numChannels, sidechain, sidechainChannels, queue, result);
    const bool mono = b.mono, externalKey = b.externalKey, keyStereo = b.keyStereo, linked = b.linked;
    const bool sideStereo = b.sideStereo, triggerOn = b.triggerOn, metersOn = b.metersOn;
    const bool keyListen = b.keyListen, expand = b.expand;
    const BleedMode bleed = b.bleed;
    const bool bleedOn = bleed != BleedMode::kOff;

    const float* in0 = numSamples > 0 ? inputs[0] : nullptr;
    const float* in1 = (numSamples > 0 && !mono) ? inputs[1] : in0;
    const float* sc0 = b.side0;
    const float* sc1 = b.side1;
    float* out0 = numSamples > 0 ? outputs[0] : nullptr;
    float* out1 = (numSamples > 0 && !mono) ? outputs[1] : nullptr;

    // Kept in locals: the outputs could alias the result as far as the compiler knows.
    double blockMin = 1.0;
    bool anyOpen = false;
    for (int32_t i = 0; i < numSamples; ++i) {
        const double inL = in0[i];
        const double inR = in1[i];
        const double keyIn0 = externalKey ? static_cast<double>(sc0[i]) : inL;
        const double keyIn1 = externalKey ? static_cast<double>(sc1[i]) : inR;

        KeyFilterOutput f0, f1;
        if (keyStereo) {
            e.keyChain_.processStereo(keyIn0, keyIn1, f0, f1);
        } else {
            f0 = e.keyChain_.process(0, keyIn0);
            f1 = f0;
        }

        StereoPair ref;
        if (bleedOn) {
            const double side0 = sc0 ? static_cast<double>(sc0[i]) : 0.0;
            const double side1 = sc1 ? static_cast<double>(sc1[i]) : side0;
            ref = e.bleedReference(bleed, f0.tap, f1.tap, keyStereo, side0, side1, sideStereo);
        }

        const DetectResult det = e.detectKey(magnitudeOrZero(f0.output), magnitudeOrZero(f1.output), ref.left,
                                           ref.right, linked, bleedOn);
        const double gL = e.channelGain(0, e.detectorLevel_[0], det.allowed0);
        const double gR = linked ? gL : e.channelGain(1, e.detectorLevel_[1], det.allowed1);

        if (!anyOpen) {
            if (expand)
                anyOpen = e.expanderOpen_[0] || (!linked && e.expanderOpen_[1]);
            else
                anyOpen = e.gates_[0].state == kStateOpen || e.gates_[0].state == kStateHold ||
                          (!linked && (e.gates_[1].state == kStateOpen || e.gates_[1].state == kStateHold));
        }

        const double level = std::max(e.detectorLevel_[0], e.detectorLevel_[1]);
        if (triggerOn) {
            e.triggerPeak_ = e.triggerWindow_.push(std::max(magnitudeOrZero(f0.tap), magnitudeOrZero(f1.tap)));
            const int32_t firstNew = queue.count;
            e.trigger_.detect(e.sampleClock_, i, level, e.triggerPeak_, det.allowed0 || det.allowed1, queue);
            if (metersOn) e.countNoteOns(queue, firstNew);
        }

        const StereoPair d = e.audioDelay_.process(inL, inR);

        const double g = e.stepOutputGain();
        StereoPair out{d.left * gL, d.right * gR};
        if (g != 1.0) {
            out.left *= g;
            out.right *= g;
        }

        StereoPair k{0.0, 0.0};
        if (keyListen) k = e.keyListenDelay_.process(f0.output, f1.output);

        StereoPair monitor;
        if (e.monitorInEffect_ == kMonitorKey)
            monitor = {k.left, mono ? k.left : k.right};
        else
            monitor = {(1.0 - gL) * d.left, (1.0 - gR) * d.right};
        out = e.stepMonitor(out, monitor);
        out = e.stepBypass(out, d);

        const float written0 = static_cast<float>(out.left);
        const float written1 = static_cast<float>(out.right);
        out0[i] = written0;
        if (!mono) out1[i] = written1;

        blockMin = std::min(blockMin, std::min(gL, gR));

        if (metersOn) {
            // The meters show what was written, after the conversion to float.
            e.accumulateMeters(inL, inR, written0, mono ? written0 : written1, level, std::min(gL, gR),
                             e.combinedStateCode(linked, !mono));
        }
        ++e.sampleClock_;
    }
    result.minGain = blockMin;
    result.anyOpen = anyOpen;
}
