// The full path's configuration: ring sizes, the road a settings change takes
// (nothing, a band transition, or a fade around a rebuild), the rebuild, and
// the buffers the configurations need.

#include "engine/GateEngine.h"

#include <new>

#include "engine/multiband/LinearPhaseSizes.h"
#include "engine/multiband/SpareBuffers.h"

namespace {
bool needsRings(const AlignmentConfig& c) { return c.alignmentDelay >= 1; }
}  // namespace

void GateEngine::prepareAlignment() {
    alignment_.prepare(sampleRate_, maxBlockSize_);
    mixer_.prepare(sampleRate_);
    // Buffers for the new rate and size: always, or what the settings in effect need.
    const AlignmentConfig c = alignmentConfigFor(settings_, sampleRate_, maxBlockSize_, alignment_.capacity());
    if (rings_ && rings_->capacity != alignment_.capacity()) rings_.reset();
    const bool kept = crossover_ && crossover_->sampleRate() == sampleRate_;
    if (!kept) crossover_.reset();
    holdBuffers(!spares_ || needsRings(c), !spares_ || c.linearPhase);
    // One that is kept starts afresh as a new one would.
    if (kept && crossover_)
        crossover_->build(sampleRate_, linearPhaseFirLength(sampleRate_), linearPhasePartition(sampleRate_),
                          MultibandMixer::kBands);
}

void GateEngine::holdBuffers(bool rings, bool crossover) {
    if (!rings)
        rings_.reset();
    else if (!rings_)
        rings_ = std::make_unique<AlignmentRings>(alignment_.capacity());
    if (!crossover)
        crossover_.reset();
    else if (!crossover_)
        crossover_ = SpareBuffers::makeCrossover(sampleRate_);
    lendBuffers();
}

void GateEngine::lendBuffers() {
    alignment_.attachRings(rings_.get());
    mixer_.attachLinearPhase(crossover_.get());
}

bool GateEngine::fitBuffers(const GateSettings& upcoming) {
    if (!spares_) return true;
    const AlignmentConfig up =
        alignmentConfigFor(sanitized(upcoming), sampleRate_, maxBlockSize_, alignment_.capacity());
    const AlignmentConfig& current = alignment_.current();
    const AlignmentConfig& pending = alignment_.pending();
    const bool rings = needsRings(current) || needsRings(pending) || needsRings(up);
    const bool crossover = current.linearPhase || pending.linearPhase || up.linearPhase;
    try {
        holdBuffers(rings, crossover);
    } catch (const std::bad_alloc&) {
        lendBuffers();
        return false;
    }
    return true;
}

bool GateEngine::buffersServe(const AlignmentConfig& config) const {
    return (!needsRings(config) || rings_) && (!config.linearPhase || crossover_);
}

// Audio thread: only what is lacking is taken, so nothing held is let go here.
void GateEngine::takeSpares(const AlignmentConfig& config) {
    if (!spares_) return;
    if (needsRings(config) && !rings_) rings_ = spares_->takeRings(alignment_.capacity());
    if (config.linearPhase && !crossover_) crossover_ = spares_->takeCrossover(sampleRate_);
    lendBuffers();
}

void GateEngine::reconfigure(bool force) {
    // Frequencies first, so that a rebuild below designs the crossovers for them.
    mixer_.setFrequencies(settings_);
    const AlignmentConfig next = alignmentConfigFor(settings_, sampleRate_, maxBlockSize_, alignment_.capacity());
    // The reported latency follows the settings at once, also while the change waits for its rebuild.
    computedDelay_ = next.alignmentDelay;
    const ReconfigureRoad road = alignment_.reconfigure(next, force, audioHasRun_);
    if ((road == ReconfigureRoad::kRebuildNow || road == ReconfigureRoad::kFade) && !buffersServe(next))
        takeSpares(next);  // for a fade, while it runs
    switch (road) {
        case ReconfigureRoad::kRebuildNow:
            if (buffersServe(next))
                applyAlignmentConfig(next, false);
            else
                alignment_.holdSilentFor(next);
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

// Without the buffers it needs, the rebuild waits: the transition stays at the
// bottom of its fade and asks again on the next sample.
void GateEngine::applyAlignmentConfig(const AlignmentConfig& config, bool rampInput) {
    if (!buffersServe(config)) return;
    alignment_.rebuild(config, rampInput);
    mixer_.rebuild(alignment_.current());
}
