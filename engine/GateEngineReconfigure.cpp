// The full path's configuration: ring sizes, the road a settings change takes
// (nothing, a band transition, or a fade around a rebuild) and the rebuild.

#include "engine/GateEngine.h"

void GateEngine::prepareAlignment() {
    alignment_.prepare(sampleRate_, maxBlockSize_);
    mixer_.prepare(sampleRate_);
}

void GateEngine::reconfigure(bool force) {
    const AlignmentConfig next = alignmentConfigFor(settings_, sampleRate_, maxBlockSize_, alignment_.capacity());
    // The reported latency follows the settings at once, also while the change waits for its rebuild.
    computedDelay_ = next.alignmentDelay;
    switch (alignment_.reconfigure(next, force, audioHasRun_)) {
        case ReconfigureRoad::kRebuildNow:
            applyAlignmentConfig(next, false);
            break;
        case ReconfigureRoad::kToggleMultiband:
        case ReconfigureRoad::kFade:
        case ReconfigureRoad::kNone:
            break;
    }
    mixer_.setDepthTargets(settings_, force);
    link_.reconfigure(settings_);
    monitors_.design(settings_, sampleRate_);
}

void GateEngine::applyAlignmentConfig(const AlignmentConfig& config, bool rampInput) {
    alignment_.rebuild(config, rampInput);
    // The fade covers the switch.
    mixer_.jumpTransition(alignment_.current().multiband);
}
