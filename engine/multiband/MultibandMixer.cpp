/*
 * Splits audio into bands, weights each band with a gain derived from the gate gain and the band's
 * depth, and sums the bands again. setFrequencies uses the rate stored by prepare and fills
 * crossoverHz_, which configure, rebuild and restartZeroLatency pass on to the crossovers, so it
 * has to run before them. Audio then goes through mixBands sample by sample, or through splitBlock
 * and mixBlock while transition and depths are settled. Both paths lower the same bandMinGain_
 * values, which hold until resetBandMinGains.
 */
#include "engine/multiband/MultibandMixer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/dsp/DspMath.h"

double bandGain(double g, double depth) {
    if (!(depth > 0.0) || g >= 1.0) return 1.0;
    if (depth >= 1.0) return g;
    return std::pow(std::max(g, 3.1622776601683795e-5), depth);
}

void MultibandMixer::prepare(double sampleRate) {
    const double sr = kvx::sanitizeRate(sampleRate);
    sampleRate_ = sr;
    zeroLatency_.setSampleRate(sr);
    // Both times are 10 ms, 480 samples at 48 kHz: a depth's distance to its target shrinks to 1/e
    // in that time, while the transition moves linearly by 1/480 a sample and covers its whole
    // range.
    depthCoef_ = std::exp(-1.0 / (0.01 * sr));
    transitionStep_ = 1.0 / std::max(1.0, 0.01 * sr);
}

void MultibandMixer::setFrequencies(const GateSettings& s) {
    const double in[2] = {s.crossoverLowHz, s.crossoverHighHz};
    // The count is held to 2..3 even for a single-band setting, so frequencies are worked out
    // before multiband comes on.
    sanitizeCrossoverFrequencies(std::clamp(s.bands, 2, 3), in, crossoverHz_, sampleRate_, 20.0, 20000.0, 1.0 / 3.0);
}

void MultibandMixer::configure(const GateSettings& s, const AlignmentConfig& current, bool force) {
    const int32_t unused = std::clamp(s.bands, 2, 3);  // kept for when multiband comes on
    // While multiband is on, the count follows current rather than s, as the two can differ.
    zeroLatency_.configure(current.multiband ? current.bands : unused, crossoverHz_);
    // Kernels are marked for a rebuild only when the count or a frequency changed.
    if (linearPhase_ && linearPhase_->built())
        linearPhase_->configure(current.linearPhase ? current.bands : unused, crossoverHz_);
    setDepthTargets(s, force);
}

void MultibandMixer::rebuild(const AlignmentConfig& config) {
    restartZeroLatency(config.bands);
    if (linearPhase_ && linearPhase_->built()) {
        linearPhase_->configure(config.bands, crossoverHz_);
        linearPhase_->resetSpread();  // marked kernels are ready when the first band output is
    }
    transition_ = config.multiband ? 1.0 : 0.0;
}

void MultibandMixer::restartZeroLatency(int32_t bands) {
    zeroLatency_.configure(bands, crossoverHz_);
    zeroLatency_.reset();
}

void MultibandMixer::setDepthTargets(const GateSettings& s, bool force) {
    for (int32_t b = 0; b < kBands; ++b) {
        const double d = std::isfinite(s.bandDepth[b]) ? kvx::clampd(s.bandDepth[b], 0.0, 1.0) : 1.0;
        // A gate that is off becomes depth 0, for which bandGain returns 1, so the band passes
        // unreduced. A non-finite depth counts as full depth.
        depthTarget_[b] = s.bandGate[b] ? d : 0.0;
        if (force) depthCurrent_[b] = depthTarget_[b];
    }
}

void MultibandMixer::reset() {
    std::copy(std::begin(depthTarget_), std::end(depthTarget_), depthCurrent_);
    resetBandMinGains();
}

// 1.0 is the highest gain bandGain gives, so it is the neutral start for a running minimum.
void MultibandMixer::resetBandMinGains() { std::fill(std::begin(bandMinGain_), std::end(bandMinGain_), 1.0); }

// Relies on splitsAhead having held: it checks that a linear-phase crossover is attached and that
// the crossover writes no more than kBands bands into left and right.
void MultibandMixer::splitBlock(const AlignmentConfig& config, const double* x0, const double* x1, int32_t n,
                                double* const* left, double* const* right) {
    const int32_t bands = config.bands < kBands ? config.bands : kBands;
    int32_t filled;
    if (config.linearPhase) {
        linearPhase_->pushBlock(x0, x1, n, left, right);
        filled = linearPhase_->bands();
    } else {
        zeroLatency_.splitBlock(x0, x1, n, left, right);
        filled = zeroLatency_.bands();
    }
    // With config.bands = 3 and a crossover still set to 2, band 2 is zeroed here; otherwise the
    // mix would add whatever its buffer held.
    for (int32_t b = filled; b < bands; ++b)
        for (int32_t i = 0; i < n; ++i) left[b][i] = right[b][i] = 0.0;
}

// The outputs are cleared before the bands and gains are read, so they must not overlap them.
// Depths are read once per band, which matches mixBands only while no depth is gliding. deltaL
// alone decides whether both deltas are written.
void MultibandMixer::mixBlock(const double* const* left, const double* const* right, int32_t bands,
                              const double* gL, const double* gR, bool linked, bool stereo, int32_t n, double* outL,
                              double* outR, double* deltaL, double* deltaR, double* minGain) {
    // Band after band over the run, each sample's sums in mixBands' order.
    for (int32_t i = 0; i < n; ++i) {
        outL[i] = outR[i] = 0.0;
        minGain[i] = 1.0;
    }
    if (deltaL)
        for (int32_t i = 0; i < n; ++i) deltaL[i] = deltaR[i] = 0.0;
    for (int32_t b = 0; b < bands; ++b) {
        const double depth = depthCurrent_[b];
        const double* bl = left[b];
        const double* br = right[b];
        // Gains go through small stack buffers, so any n works without allocating: n = 300 is done
        // as runs of 128, 128 and 44.
        double gbL[kMixRun], gbR[kMixRun];
        double bandMin = bandMinGain_[b];
        for (int32_t o = 0; o < n; o += kMixRun) {
            const int32_t m = std::min(kMixRun, n - o);
            if (depth >= 1.0) {
                // bandGain at full depth
                for (int32_t i = 0; i < m; ++i) gbL[i] = gL[o + i] >= 1.0 ? 1.0 : gL[o + i];
                if (!linked)
                    for (int32_t i = 0; i < m; ++i) gbR[i] = gR[o + i] >= 1.0 ? 1.0 : gR[o + i];
            } else {
                for (int32_t i = 0; i < m; ++i) gbL[i] = bandGain(gL[o + i], depth);
                if (!linked)
                    for (int32_t i = 0; i < m; ++i) gbR[i] = bandGain(gR[o + i], depth);
            }
            // When linked, gbR is never filled and gR never read; the right channel uses the left
            // gains.
            const double* gbr = linked ? gbL : gbR;
            for (int32_t i = 0; i < m; ++i) {
                outL[o + i] += gbL[i] * bl[o + i];
                outR[o + i] += gbr[i] * br[o + i];
            }
            if (deltaL)
                for (int32_t i = 0; i < m; ++i) {
                    // Output and delta add up to the band again: a gain of 0.25 on a sample of 0.8
                    // gives 0.2 out and 0.6 here.
                    deltaL[o + i] += (1.0 - gbL[i]) * bl[o + i];
                    deltaR[o + i] += (1.0 - gbr[i]) * br[o + i];
                }
            for (int32_t i = 0; i < m; ++i) {
                const double mb = (stereo && gbr[i] < gbL[i]) ? gbr[i] : gbL[i];
                bandMin = std::min(bandMin, mb);
                if (depth > 0.0) minGain[o + i] = std::min(minGain[o + i], mb);
            }
        }
        bandMinGain_[b] = bandMin;
    }
}

void MultibandMixer::mixBands(const StereoPair* bands, int32_t n, double gL, double gR, bool linked, bool stereo,
                              GainedSample& io) {
    double bl = 0.0, br = 0.0, dl = 0.0, dr = 0.0, m = 1.0;
    for (int32_t b = 0; b < n; ++b) {
        const double depth = depthCurrent_[b];
        const double gbL = bandGain(gL, depth);
        const double gbR = linked ? gbL : bandGain(gR, depth);
        bl += gbL * bands[b].left;
        br += gbR * bands[b].right;
        dl += (1.0 - gbL) * bands[b].left;
        dr += (1.0 - gbR) * bands[b].right;
        const double mb = (stereo && gbR < gbL) ? gbR : gbL;
        bandMinGain_[b] = std::min(bandMinGain_[b], mb);
        if (depth > 0.0) m = std::min(m, mb);
    }
    // At a full transition the incoming io is overwritten. Below it, io must already hold the
    // full-band result, because the code after this blends from that.
    if (transition_ >= 1.0) {
        io.out = {bl, br};
        io.delta = {dl, dr};
        io.minGain = m;
        return;
    }
    const double s = kvx::smoothstep(transition_);
    io.out.left += (bl - io.out.left) * s;
    io.out.right += (br - io.out.right) * s;
    io.delta.left += (dl - io.delta.left) * s;
    io.delta.right += (dr - io.delta.right) * s;
    // The minimum is not blended: the lower of the full-band and band-wise gains counts as soon as
    // the transition has begun.
    io.minGain = std::min(m, io.minGain);
}
