/*
 * Turns settings into the coefficients, lengths and targets that the per-sample code reads, and
 * steps the output gain, monitor and bypass stages. prepare sizes everything for a sample rate,
 * applies the settings by force and then resets, in that order, because reset starts from values
 * that applySettings derives. Called without force, applySettings leaves the output gain and
 * bypass fade where they are, and the step functions carry them to the new targets.
 */
#include "engine/GateEngine.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/DspMath.h"

using kvx::clampd;
using kvx::roundHalfAway;

namespace {

// Clamp that sends NaN to the low bound.
double clampOrLow(double x, double lo, double hi) { return std::isnan(x) ? lo : clampd(x, lo, hi); }

// A value that would poison the signal state (NaN or infinite) falls back.
double finiteOr(double x, double fallback) { return std::isfinite(x) ? x : fallback; }

// Milliseconds to a sample count that always fits the counters.
int64_t msToSamples(double ms, double sr) { return roundHalfAway(clampd(ms * 0.001 * sr, -1e9, 1e9)); }

}  // namespace

// Prepares at a default rate and block size, so the engine holds a valid configuration before the
// first outside call of prepare.
GateEngine::GateEngine(SpareBuffers* spares) : spares_(spares) { prepare(48000.0, 4096); }

GateSettings GateEngine::sanitized(const GateSettings& in) {
    GateSettings s = in;
    s.thresholdDb = clampOrLow(s.thresholdDb, -120.0, 0.0);
    s.hysteresisDb = clampOrLow(s.hysteresisDb, 0.0, 60.0);
    s.rangeDb = clampOrLow(s.rangeDb, 0.0, 90.0);
    // An infinite lookahead becomes 0 here, not the maximum.
    s.lookaheadMs = std::isfinite(s.lookaheadMs) ? clampd(s.lookaheadMs, 0.0, kMaxLookaheadMs) : 0.0;
    s.midiNote = std::clamp(s.midiNote, 0, 127);
    s.midiChannel = std::clamp(s.midiChannel, 1, 16);
    // Times, ratios and levels that are not numbers would poison every later
    // sample; they act as their defaults.
    const GateSettings d;
    s.attackMs = finiteOr(s.attackMs, d.attackMs);
    s.holdMs = finiteOr(s.holdMs, d.holdMs);
    // Only NaN is replaced: GainEnvelope::configure takes an infinite release as one that never
    // advances.
    s.releaseMs = std::isnan(s.releaseMs) ? d.releaseMs : s.releaseMs;
    s.ratio = finiteOr(s.ratio, d.ratio);
    s.kneeDb = finiteOr(s.kneeDb, d.kneeDb);
    s.outputDb = finiteOr(s.outputDb, d.outputDb);
    // Infinity may pass, because applySettings limits the margin to 48 dB either way.
    s.rejectMarginDb = std::isnan(s.rejectMarginDb) ? d.rejectMarginDb : s.rejectMarginDb;
    s.velocitySpanDb = finiteOr(s.velocitySpanDb, d.velocitySpanDb);
    s.retriggerSensDb = finiteOr(s.retriggerSensDb, d.retriggerSensDb);
    s.retriggerMs = finiteOr(s.retriggerMs, d.retriggerMs);
    s.noteLengthMs = finiteOr(s.noteLengthMs, d.noteLengthMs);
    return s;
}

void GateEngine::prepare(double sampleRate, int32_t maxBlockSize) {
    sampleRate_ = kvx::sanitizeRate(sampleRate);
    maxBlockSize_ = std::max<int32_t>(1, maxBlockSize);
    prepareAlignment();

    audioDelay_.prepare(sampleRate_, kMaxLookaheadMs);
    keyListenDelay_.prepare(sampleRate_, kMaxLookaheadMs);

    const int32_t capacity = windowCapacity(sampleRate_);
    for (auto& w : detectorWindows_) w.setCapacity(capacity);
    for (auto& w : rejectWindows_) w.setCapacity(capacity);
    triggerWindow_.setCapacity(capacity);

    keyChain_.setSampleRate(sampleRate_);
    sidechainRefChain_.setSampleRate(sampleRate_);

    // The monitor and bypass fades are linear over 10 ms, 480 steps at 48 kHz; the output gain
    // instead follows a one-pole curve with a 10 ms time constant.
    fadeStep_ = 1.0 / std::max(sampleRate_ * 0.01, 1.0);
    outputCoef_ = std::exp(-1.0 / (sampleRate_ * 0.01));

    meters_.prepare(sampleRate_);
    // 3 ms, or 144 samples at 48 kHz. It must be set before applySettings, which copies it into
    // the trigger's configuration.
    velocityWindow_ = static_cast<int32_t>(std::max<int64_t>(0, roundHalfAway(sampleRate_ * 0.003)));

    applySettings(settings_, true);
    reset();
}

void GateEngine::applySettings(const GateSettings& in, bool force) {
    // prepare passes settings_ itself as the argument, so both copies are taken before the member
    // is overwritten.
    const GateSettings prev = settings_;
    const GateSettings s = sanitized(in);
    settings_ = s;
    const double sr = sampleRate_;

    if (!force && (s.midiNote != prev.midiNote || s.midiChannel != prev.midiChannel)) noteChannelChanged_ = true;

    audioDelay_.setDelay(s.lookaheadMs);
    keyListenDelay_.setDelay(s.lookaheadMs);
    // Read after setDelay, since the hold length and the note-on delay below are both built on the
    // new lookahead.
    const int32_t L = audioDelay_.reportedDelay();

    const KeyFilterConfig keyConfig(s);
    keyChain_.configure(keyConfig);
    // Takes over the key chain's design, so keyChain_ has to be configured first.
    sidechainRefChain_.adoptDesign(keyChain_);

    // detectorWindowSamples takes a frequency that is not positive or not finite as 20 Hz.
    const double maxFrequency = keyMaxFrequency(keyConfig);
    windowLength_ = detectorWindowSamples(sr, maxFrequency);
    for (auto& w : detectorWindows_) w.setLength(windowLength_);
    for (auto& w : rejectWindows_) w.setLength(windowLength_);

    double f2 = s.keyBandOn ? s.keyBandHz : maxFrequency;
    if (std::isnan(f2)) f2 = 1000.0;
    f2 = std::max(f2, 1.0);
    // The window is half a period of f2, kept within 1 to 12.5 ms. At 48 kHz, 100 Hz gives 5 ms or
    // 240 samples, 1000 Hz is raised from 0.5 to 1 ms or 48 samples, and anything below 40 Hz
    // stays at 600.
    const int64_t wt = roundHalfAway(clampd(500.0 / f2, 1.0, 12.5) * 0.001 * sr);
    triggerWindow_.setLength(static_cast<int32_t>(std::max<int64_t>(1, wt)));

    if (force || s.rejectHz != prev.rejectHz || s.rejectQ != prev.rejectQ)
        rejectBandPass_.setSection(designBandPass(s.rejectHz, s.rejectQ, sr));
    // Levels gathered from the former reference would otherwise be compared with the key until
    // they left the windows.
    if (s.bleedRejectOn != prev.bleedRejectOn || s.rejectSource != prev.rejectSource) {
        rejectBandPass_.clear();
        for (auto& w : rejectWindows_) w.clear();
    }

    rejectMarginFactor_ = std::pow(10.0, clampd(s.rejectMarginDb, -48.0, 48.0) / 20.0);

    openThreshold_ = std::pow(10.0, s.thresholdDb / 20.0);
    // Hysteresis lowers only the closing side: -40 dB with 4 dB of hysteresis opens at 0.01 and
    // closes at about 0.0063.
    closeThreshold_ = std::pow(10.0, (s.thresholdDb - s.hysteresisDb) / 20.0);

    // A peak stays in the detector window for windowLength_ - 1 samples after it has passed, so
    // that much hold is already there and is subtracted. L is added because the audio comes out
    // that much later than the key. A 480-sample hold with a window of 100 and a lookahead of 240
    // gives 621. Short holds can make the result negative; the expander's copy is limited to 0,
    // the gates get it as it is.
    const int64_t h = msToSamples(std::max(s.holdMs, 0.0), sr) - windowLength_ + 1 + L;
    holdLength_ = static_cast<int32_t>(h);
    for (int c = 0; c < 2; ++c) {
        gates_[c].configure(openThreshold_, closeThreshold_, holdLength_);  // keeps close <= open
        expanderHolds_[c].holdSamples = std::max(holdLength_, 0);
    }

    const bool duck = s.gateMode == kModeDuck;
    for (auto& e : envelopes_) e.configure(sr, s.attackMs, s.releaseMs, s.rangeDb, duck);
    // A range of 90 dB means full mute, the same limit GainEnvelope::configure uses, so the target
    // becomes a huge finite number instead of 90.
    rangeTarget_ = s.rangeDb >= 90.0 ? 1e300 : s.rangeDb;

    expander_ = {s.thresholdDb, s.ratio, s.kneeDb, s.rangeDb};

    MidiTriggerConfig tc;
    tc.openThreshold = openThreshold_;
    tc.closeThreshold = closeThreshold_;
    tc.thresholdDb = s.thresholdDb;
    tc.note = s.midiNote;
    // Settings count channels from 1 to 16, the trigger from 0 to 15.
    tc.channel = s.midiChannel - 1;
    tc.velocityMode = s.velocityMode;
    tc.velocitySpanDb = s.velocitySpanDb;
    tc.fixedVelocity = s.fixedVelocity;
    tc.retriggerSensDb = s.retriggerSensDb;
    tc.retriggerSamples = static_cast<int32_t>(std::max<int64_t>(1, msToSamples(s.retriggerMs, sr)));
    tc.noteLengthSamples = static_cast<int32_t>(std::max<int64_t>(1, msToSamples(s.noteLengthMs, sr)));
    // Delays notes by the lookahead, so that they line up with the delayed audio.
    tc.noteOnDelay = L;
    tc.velocityWindow = velocityWindow_;
    trigger_.configure(tc);

    // 0 dB gives exactly 1 without going through pow. The lowest setting is -60 dB, a gain of
    // 0.001, not silence.
    outputTarget_ = s.outputDb == 0.0 ? 1.0 : std::pow(10.0, clampd(s.outputDb, -60.0, 24.0) / 20.0);
    bypassTarget_ = s.bypass ? 1.0 : 0.0;
    if (force) {
        outputGain_ = outputTarget_;
        bypassFade_ = bypassTarget_;
    }
    reconfigure(force);
}

void GateEngine::reset() {
    audioDelay_.reset();
    keyListenDelay_.reset();
    keyChain_.clearStates();
    sidechainRefChain_.clearStates();
    rejectBandPass_.clear();

    for (auto& w : detectorWindows_) w.clear();
    for (auto& w : rejectWindows_) w.clear();
    triggerWindow_.clear();
    triggerPeak_ = 0.0;
    triggerPeakLeftAt_ = -1;
    detectorLevel_[0] = detectorLevel_[1] = 0.0;

    for (int c = 0; c < 2; ++c) {
        gates_[c].reset();
        expanderHolds_[c].heldLevel = 0.0;
        expanderHolds_[c].counter = 0;
        expanderOpen_[c] = false;
        GainEnvelope& e = envelopes_[c];
        // Each envelope starts at rest: a ducker at unity, a gate at its floor, which is 0 for a
        // full mute.
        e.setGain(e.duck() ? 1.0 : e.floorGain());
    }

    triggerWasOn_ = false;
    noteChannelChanged_ = true;

    // The requested monitor is taken at once but its fade starts from 0, so it still fades in over
    // the first 10 ms.
    monitorInEffect_ = requestedMonitor_;
    monitorFade_ = 0.0;
    outputGain_ = outputTarget_;
    bypassFade_ = bypassTarget_;

    meters_.reset();

    // A transition that was running completes at once; the rebuild clears the
    // rings and the crossovers and starts the analysis from silence. One still
    // waiting for its buffers is given up: the settings apply it afresh.
    if (!buffersServe(alignment_.pending())) alignment_.dropPending();
    alignment_.reset();
    // current() is read after alignment_.reset(), which may just have completed a transition and
    // so changed the configuration in effect.
    applyAlignmentConfig(alignment_.current(), false);
    mixer_.reset();
    monitors_.clear();
    link_.reset();
    audioHasRun_ = false;
}

double GateEngine::stepOutputGain() {
    if (outputGain_ != outputTarget_) {
        const double d = (outputGain_ - outputTarget_) * outputCoef_;
        outputGain_ = outputTarget_ + d;
        // The curve alone would only creep toward the target. Snapping makes the comparison above
        // skip the work from then on; a change from 1 to 0.5 gets there after about 20 time
        // constants, or 200 ms.
        if (std::fabs(d) < 1e-9) outputGain_ = outputTarget_;
    }
    return outputGain_;
}

namespace {
// Moves x toward target by step without passing it.
double approach(double x, double target, double step) {
    // Ending exactly on the target matters, since stepBypass tests for equality and mixToward for
    // a full fade.
    if (x < target) return std::min(x + step, target);
    if (x > target) return std::max(x - step, target);
    return x;
}

StereoPair mixToward(StereoPair out, StereoPair other, double fade) {
    // A finished fade returns the other signal untouched, with no rounding from the mix.
    if (fade >= 1.0) return other;
    const double s = kvx::smoothstep(fade);
    out.left += (other.left - out.left) * s;
    out.right += (other.right - out.right) * s;
    return out;
}
}  // namespace

// Changes the monitor mode through the normal output: while the requested mode differs from the
// one in effect the fade runs down, at 0 the modes are swapped, and the next sample starts upward
// again. Going from one mode to another thus takes about 20 ms. The monitor argument has to carry
// the mode in effect, not the requested one, or the switch would be heard at once.
StereoPair GateEngine::stepMonitor(StereoPair out, StereoPair monitor) {
    if (!(monitorFade_ > 0.0) && requestedMonitor_ == 0) return out;
    const double target = (requestedMonitor_ == monitorInEffect_ && requestedMonitor_ != 0) ? 1.0 : 0.0;
    monitorFade_ = approach(monitorFade_, target, fadeStep_);
    if (monitorFade_ <= 0.0) {
        monitorInEffect_ = requestedMonitor_;
        return out;
    }
    return mixToward(out, monitor, monitorFade_);
}

StereoPair GateEngine::stepBypass(StereoPair out, StereoPair dry) {
    if (bypassFade_ != bypassTarget_) bypassFade_ = approach(bypassFade_, bypassTarget_, fadeStep_);
    // With bypass fully off the processed signal passes through unmixed.
    if (bypassFade_ <= 0.0) return out;
    return mixToward(out, dry, bypassFade_);
}
