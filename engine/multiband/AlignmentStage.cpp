/*
 * Carries a configuration change from request to effect. reconfigure() compares the request with
 * the configuration in effect and answers with the road to take. For a fade it stores the request
 * as pending, stepTransition() lowers the gain to 0, and rebuild() then refills the rings, applies
 * the configuration and starts the fade-in. prepare() comes before attachRings(), since only rings
 * of the capacity it computed are accepted.
 */
#include "engine/multiband/AlignmentStage.h"

#include <algorithm>

void AlignmentStage::prepare(double sampleRate, int32_t maxBlockSize) {
    const double sr = kvx::sanitizeRate(sampleRate);
    capacity_ = alignmentRingCapacity(sr, maxBlockSize);
    mask_ = capacity_ - 1;
    analysis_ = nullptr;
    audio_ = nullptr;
    // The fades last 5 ms: at a rate of 48000 the step is 1/240.
    step_ = 1.0 / std::max(1.0, 0.005 * sr);
    // A delay the new rings cannot hold waits for the forced reconfigure that follows.
    config_.alignmentDelay = std::min(config_.alignmentDelay, mask_);
    config_.linkLatency = std::min(config_.linkLatency, config_.alignmentDelay);
    pending_ = config_;
    state_ = kReconfigureIdle;
}

void AlignmentStage::attachRings(AlignmentRings* rings) {
    // Rings of another size would be indexed with the wrong mask, so they count as none.
    const bool fits = rings != nullptr && rings->capacity == capacity_;
    analysis_ = fits ? rings->analysis.data() : nullptr;
    audio_ = fits ? rings->audio.data() : nullptr;
}

void AlignmentStage::reset() {
    current_ = KeyAnalysis{};
    if (analysis_) {
        std::fill(analysis_, analysis_ + capacity_, KeyAnalysis{});
        std::fill(audio_, audio_ + capacity_, StereoPair{});
    }
    analysisWrite_ = audioWrite_ = 0;
    if (state_ != kReconfigureIdle) config_ = pending_;
    state_ = kReconfigureIdle;
    fade_ = 1.0;
    ramp_ = 1.0;
}

ReconfigureRoad AlignmentStage::reconfigure(const AlignmentConfig& next, bool force, bool audioHasRun) {
    if (force || (!audioHasRun && next != config_)) {
        state_ = kReconfigureIdle;
        fade_ = 1.0;
        pending_ = next;
        return ReconfigureRoad::kRebuildNow;
    }
    if (next == config_) {
        // Taken back before its rebuild: fade in again from where the fade-out got.
        if (state_ == kReconfigureFadingOut) state_ = kReconfigureFadingIn;
        pending_ = config_;
        return ReconfigureRoad::kNone;
    }
    // The band transition can carry the switch alone only if no delay changes and neither side is
    // linear-phase, because the rings then need no rebuild.
    const bool toggle = state_ == kReconfigureIdle && next.alignmentDelay == config_.alignmentDelay &&
                        next.linkLatency == config_.linkLatency && !next.linearPhase && !config_.linearPhase &&
                        next.multiband != config_.multiband;
    if (toggle) {
        config_.multiband = next.multiband;
        if (next.multiband) config_.bands = next.bands;
        pending_ = config_;
        return ReconfigureRoad::kToggleMultiband;
    }
    // A fade-in in progress turns into a fade-out from its present level; a
    // later change replaces an earlier pending one.
    pending_ = next;
    state_ = kReconfigureFadingOut;
    return ReconfigureRoad::kFade;
}

void AlignmentStage::rebuild(const AlignmentConfig& config, bool rampInput) {
    if (analysis_) {
        // Delayed reads right after the rebuild then find the latest analysis rather than empty
        // records.
        std::fill(analysis_, analysis_ + capacity_, current_);
        std::fill(audio_, audio_ + capacity_, StereoPair{});
    }
    analysisWrite_ = audioWrite_ = 0;
    ramp_ = rampInput ? 0.0 : 1.0;
    if (rampInput && state_ == kReconfigureFadingOut) state_ = kReconfigureFadingIn;
    config_ = config;
    // Without rings nothing can be held back.
    config_.alignmentDelay = analysis_ ? std::clamp(config_.alignmentDelay, 0, mask_) : 0;
    config_.linkLatency = std::clamp(config_.linkLatency, 0, config_.alignmentDelay);
    pending_ = config_;
}
