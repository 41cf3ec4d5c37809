// The full path's configuration: ring sizes, the road a settings change takes
// (nothing, a band transition, or a fade around a rebuild) and the rebuild.

#include "engine/GateEngine.h"

void GateEngine::prepareAlignment() {
    alignment_.prepare(sampleRate_, maxBlockSize_);
    mixer_.prepare(sampleRate_);
}

void GateEngine::reconfigure(bool force) {
    // Frequencies first, so that a rebuild below designs the crossovers for them.
    mixer_.setFrequencies(settings_);
    const AlignmentConfig next = alignmentConfigFor(settings_, sampleRate_, maxBlockSize_, alignment_.capacity());
    // The reported latency follows the settings at once, also while the change waits for its rebuild.
    computedDelay_ = next.alignmentDelay;
    switch (alignment_.reconfigure(next, force, audioHasRun_)) {
        case ReconfigureRoad::kRebuildNow:
            applyAlignmentConfig(next, false);
            break;
        case ReconfigureRoad::kToggleMultiband:
            if (next.multiband && !(mixer_.transition() > 0.0)) mixer_.restartZeroLatency(next.bands);
            break;
        case ReconfigureRoad::kFade:
        case ReconfigureRoad::kNone:
            break;
    }
    mixer_.configure(settings_, alignment_.current(), force);
    link_.reconfigure(settings_);
    monitors_.design(settings_, sampleRate_);
}

void GateEngine::applyAlignmentConfig(const AlignmentConfig& config, bool rampInput) {
    alignment_.rebuild(config, rampInput);
    mixer_.rebuild(alignment_.current());
}
