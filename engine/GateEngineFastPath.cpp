// The per-block entry and the fast per-sample path: the whole signal, no
// latency beyond the lookahead.

#include <algorithm>
#include <cmath>

#include "engine/DspMath.h"
#include "engine/GateEngine.h"

using kvx::magnitudeOrZero;

bool GateEngine::needsFullPath() const {
    // Alignment, reconfiguration fades and the band transition belong to the
    // multiband and link paths; their settings are tested here directly.
    if (settings_.multiband) return true;
    if (settings_.linkGroup >= 1 && settings_.linkGroup <= 8) return true;
    if (requestedMonitor_ == kMonitorFocus || requestedMonitor_ == kMonitorNotch) return true;
    if (monitorFade_ > 0.0 && (monitorInEffect_ == kMonitorFocus || monitorInEffect_ == kMonitorNotch)) return true;
    return false;
}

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
    numSamples = std::max(numSamples, 0);
    if (numSamples > 0) audioHasRun_ = true;
    // The multiband and link path is not part of this engine yet; its blocks
    // run the whole-signal path below.
    processFast(inputs, outputs, std::min(numChannels, 2), sidechain, sidechainChannels, numSamples, queue, result);
}

void GateEngine::processFast(const float* const* inputs, float* const* outputs, int32_t numChannels,
                             const float* const* sidechain, int32_t sidechainChannels, int32_t numSamples,
                             MidiOutQueue& queue, BlockResult& result) {
    const GateSettings& s = settings_;

    // Per-block set-up.
    const bool mono = numChannels < 2;
    result = BlockResult{};
    queue.count = 0;

    const bool sidePresent = sidechain && sidechainChannels >= 1 && sidechain[0];
    const bool sideStereo = sidePresent && sidechainChannels >= 2 && sidechain[1];
    const bool externalKey = sidePresent && s.keySource == kKeyExternal;
    const bool keyStereo = externalKey ? sideStereo : !mono;
    const bool linked = s.stereoLink || mono;

    if (s.gateMode == kModeDuck) {
        openTargetDb_ = -rangeTarget_;
        closedTargetDb_ = 0.0;
    } else {
        openTargetDb_ = 0.0;
        closedTargetDb_ = -rangeTarget_;
    }

    BleedMode bleed = BleedMode::kOff;
    if (s.bleedRejectOn) {
        if (s.rejectSource == kRejectBand)
            bleed = BleedMode::kBand;
        else if (s.rejectSource == kRejectSidechain && sidePresent && !externalKey)
            bleed = BleedMode::kSidechain;
    }
    bleedActive_ = bleed != BleedMode::kOff;
    const bool bleedOn = bleedActive_;

    const bool triggerOn = s.midiOut && !s.bypass;
    if (noteChannelChanged_ || (triggerWasOn_ && !triggerOn)) {
        trigger_.flush(0, queue);
        noteChannelChanged_ = false;
    }
    if (triggerOn && !triggerWasOn_) trigger_.arm(std::max(detectorLevel_[0], detectorLevel_[1]), triggerPeak_);
    triggerWasOn_ = triggerOn;

    if (!linked && wasLinked_) handOverToUnlinked();
    wasLinked_ = linked;

    const bool metersOn = meters_.enabled();
    const bool keyListen = metersOn || monitorFade_ > 0.0 || requestedMonitor_ != 0;
    const bool expand = s.gateMode == kModeExpand;

    const float* in0 = numSamples > 0 ? inputs[0] : nullptr;
    const float* in1 = (numSamples > 0 && !mono) ? inputs[1] : in0;
    const float* sc0 = sidePresent ? sidechain[0] : nullptr;
    const float* sc1 = sideStereo ? sidechain[1] : sc0;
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
            keyChain_.processStereo(keyIn0, keyIn1, f0, f1);
        } else {
            f0 = keyChain_.process(0, keyIn0);
            f1 = f0;
        }

        StereoPair ref;
        if (bleedOn) {
            const double side0 = sc0 ? static_cast<double>(sc0[i]) : 0.0;
            const double side1 = sc1 ? static_cast<double>(sc1[i]) : side0;
            ref = bleedReference(bleed, f0.tap, f1.tap, keyStereo, side0, side1, sideStereo);
        }

        const DetectResult det = detectKey(magnitudeOrZero(f0.output), magnitudeOrZero(f1.output), ref.left,
                                           ref.right, linked, bleedOn);
        const double gL = channelGain(0, detectorLevel_[0], det.allowed0);
        const double gR = linked ? gL : channelGain(1, detectorLevel_[1], det.allowed1);

        if (!anyOpen) {
            if (expand)
                anyOpen = expanderOpen_[0] || (!linked && expanderOpen_[1]);
            else
                anyOpen = gates_[0].state == kStateOpen || gates_[0].state == kStateHold ||
                          (!linked && (gates_[1].state == kStateOpen || gates_[1].state == kStateHold));
        }

        const double level = std::max(detectorLevel_[0], detectorLevel_[1]);
        if (triggerOn) {
            triggerPeak_ = triggerWindow_.push(std::max(magnitudeOrZero(f0.tap), magnitudeOrZero(f1.tap)));
            const int32_t firstNew = queue.count;
            trigger_.detect(sampleClock_, i, level, triggerPeak_, det.allowed0 || det.allowed1, queue);
            if (metersOn) countNoteOns(queue, firstNew);
        }

        const StereoPair d = audioDelay_.process(inL, inR);

        const double g = stepOutputGain();
        StereoPair out{d.left * gL, d.right * gR};
        if (g != 1.0) {
            out.left *= g;
            out.right *= g;
        }

        StereoPair k{0.0, 0.0};
        if (keyListen) k = keyListenDelay_.process(f0.output, f1.output);

        StereoPair monitor;
        if (monitorInEffect_ == kMonitorKey)
            monitor = {k.left, mono ? k.left : k.right};
        else
            monitor = {(1.0 - gL) * d.left, (1.0 - gR) * d.right};
        out = stepMonitor(out, monitor);
        out = stepBypass(out, d);

        const float written0 = static_cast<float>(out.left);
        const float written1 = static_cast<float>(out.right);
        out0[i] = written0;
        if (!mono) out1[i] = written1;

        blockMin = std::min(blockMin, std::min(gL, gR));

        if (metersOn) {
            // The meters show what was written, after the conversion to float.
            accumulateMeters(inL, inR, written0, mono ? written0 : written1, level, std::min(gL, gR),
                             combinedStateCode(linked, !mono));
        }
        ++sampleClock_;
    }
    result.minGain = blockMin;
    result.anyOpen = anyOpen;
}
