#pragma once
// The multiband stage of the full path: each band of the aligned audio gets the
// gate gain of its channel raised to the band's depth, and the band-wise
// result is crossfaded with the full-band one over 10 ms whenever multiband is
// switched on or off. Band depths glide toward their settings. The
// linear-phase crossover is lent by the engine, which holds one only while a
// configuration may need it.

#include <cstdint>

#include "engine/multiband/AlignmentConfig.h"
#include "engine/EngineTypes.h"
#include "engine/GateSettings.h"
#include "engine/multiband/LinearPhaseCrossover.h"
#include "engine/multiband/ZeroLatencyCrossover.h"

// Gain of a band at depth 0..1 from the channel's gate gain g: the gain
// reduction in dB scaled by the depth, -90 dB at most.
double bandGain(double g, double depth);

// One sample of the gain stage: gained output, what the gain removed, and the
// lowest gain that counts for the meters and the block result.
struct GainedSample {
    StereoPair out;
    StereoPair delta;
    double minGain = 1.0;
};

class MultibandMixer {
public:
    static constexpr int32_t kBands = 3;

    MultibandMixer() = default;
    MultibandMixer(const MultibandMixer&) = delete;
    MultibandMixer& operator=(const MultibandMixer&) = delete;

    // Zero-latency crossover, glide and transition steps for the rate.
    void prepare(double sampleRate);
    // The linear-phase crossover to split with (built for the rate), or none.
    // It is configured with the frequencies here at the next configure or rebuild.
    void attachLinearPhase(LinearPhaseCrossover* crossover) { linearPhase_ = crossover; }
    // Crossover frequencies from the settings, ordered and spaced.
    void setFrequencies(const GateSettings& s);
    // New crossover coefficients for the configuration in effect (states kept)
    // and the depth targets from the band gates and depths; with force the
    // depths jump to them.
    void configure(const GateSettings& s, const AlignmentConfig& current, bool force);
    // The crossovers configured for config and cleared; the transition switches
    // at once, covered by the reconfiguration fade.
    void rebuild(const AlignmentConfig& config);
    // Multiband switched on from a settled single band: the zero-latency
    // crossover starts from silence.
    void restartZeroLatency(int32_t bands);
    // Depths jump to their targets; per-band minimum gains start afresh.
    void reset();

    // One sample of the stage: transition, depth glide and, while the
    // transition is above 0, the split of the crossover input x mixed into io.
    void process(const AlignmentConfig& config, StereoPair x, double gL, double gR, bool linked, bool stereo,
                 GainedSample& io) {
        advance(config.multiband);
        if (!(transition_ > 0.0)) return;
        const double in[2] = {x.left, x.right};
        double out[kMaxCrossoverBands][2];
        const int32_t n = config.bands < kBands ? config.bands : kBands;
        int32_t filled;
        if (config.linearPhase) {
            linearPhase_->push(in, out);
            filled = linearPhase_->bands();
        } else {
            zeroLatency_.split(in, out);
            filled = zeroLatency_.bands();
        }
        // A band the crossover did not fill (its count changed in the last
        // moments of a transition toward single band) is silent.
        for (int32_t b = filled; b < n; ++b) out[b][0] = out[b][1] = 0.0;
        StereoPair bands[kBands];
        for (int32_t b = 0; b < n; ++b) bands[b] = {out[b][0], out[b][1]};
        mixBands(bands, n, gL, gR, linked, stereo, io);
    }

    // Neither the transition nor a depth moves: process then only splits and
    // mixes (multiband on) or does nothing (off).
    bool settled(bool multiband) const {
        if (transition_ != (multiband ? 1.0 : 0.0)) return false;
        for (int32_t b = 0; b < kBands; ++b)
            if (depthCurrent_[b] != depthTarget_[b]) return false;
        return true;
    }
    // Settled with multiband on, and the crossover splits into no more bands than the mix takes.
    bool splitsAhead(const AlignmentConfig& config) const {
        if (!config.multiband || !settled(true)) return false;
        if (config.linearPhase) return linearPhase_ && linearPhase_->bands() <= kBands;
        return zeroLatency_.bands() <= kBands;
    }
    // While splitsAhead: the split of n samples of the crossover
    // input, as n process calls split them, into left[b]/right[b] for the
    // config's bands (those the crossover did not fill silent); mixBands then
    // takes each sample.
    void splitBlock(const AlignmentConfig& config, const double* x0, const double* x1, int32_t n,
                    double* const* left, double* const* right);

    // While splitsAhead: mixBands for n samples of the bands split ahead, the
    // transition at 1: outL/outR the band-wise output, deltaL/deltaR (when not
    // null) what the gains removed, minGain the lowest gain that counts.
    void mixBlock(const double* const* left, const double* const* right, int32_t bands, const double* gL,
                  const double* gR, bool linked, bool stereo, int32_t n, double* outL, double* outR, double* deltaL,
                  double* deltaR, double* minGain);

    // Transition and depth glide of one sample toward the configuration in effect.
    void advance(bool multiband) {
        const double target = multiband ? 1.0 : 0.0;
        if (transition_ < target)
            transition_ = transition_ + transitionStep_ < 1.0 ? transition_ + transitionStep_ : 1.0;
        else if (transition_ > target)
            transition_ = transition_ - transitionStep_ > 0.0 ? transition_ - transitionStep_ : 0.0;
        for (int32_t b = 0; b < kBands; ++b) {
            if (depthCurrent_[b] == depthTarget_[b]) continue;
            const double e = (depthCurrent_[b] - depthTarget_[b]) * depthCoef_;
            depthCurrent_[b] = (e < 1e-6 && e > -1e-6) ? depthTarget_[b] : depthTarget_[b] + e;
        }
    }

    // While the transition is above 0: the band-wise gains of bands[0..n) mixed
    // into the full-band sample by the transition.
    void mixBands(const StereoPair* bands, int32_t n, double gL, double gR, bool linked, bool stereo,
                  GainedSample& io);

    double transition() const { return transition_; }
    const double* crossoverHz() const { return crossoverHz_; }
    const ZeroLatencyCrossover& zeroLatency() const { return zeroLatency_; }
    // Null while none is attached.
    const LinearPhaseCrossover* linearPhase() const { return linearPhase_; }
    double depth(int32_t band) const { return depthCurrent_[band]; }
    double depthTarget(int32_t band) const { return depthTarget_[band]; }
    // Lowest band gain since the meters last took them.
    double bandMinGain(int32_t band) const { return bandMinGain_[band]; }
    void resetBandMinGains();

private:
    static constexpr int32_t kMixRun = 128;  // samples of band gains held at a time

    void setDepthTargets(const GateSettings& s, bool force);

    ZeroLatencyCrossover zeroLatency_;
    LinearPhaseCrossover* linearPhase_ = nullptr;  // present whenever a linear-phase configuration is in effect
    double sampleRate_ = 48000.0;
    double crossoverHz_[2] = {250.0, 2500.0};
    double depthCurrent_[kBands] = {1.0, 1.0, 1.0};
    double depthTarget_[kBands] = {1.0, 1.0, 1.0};
    double depthCoef_ = 0.0;
    double transition_ = 0.0;
    double transitionStep_ = 1.0 / 480.0;
    double bandMinGain_[kBands] = {1.0, 1.0, 1.0};
};
