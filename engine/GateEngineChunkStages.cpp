// The block stages both paths run a chunk at a time: the key through the
// filters, and the gate decisions and gains over the detector's levels.

#include "engine/GateEngine.h"

#include "engine/dynamics/RejectOnDemand.h"

template <int32_t L>
void GateEngine::filterKeyChunk(const BlockSetup& b, const float* k0, const float* k1, int32_t n, KeyBlock<L>& k) {
    const int32_t gated = b.linked ? 1 : 2;
    // The block may be one the engine keeps: nothing of its last use counts.
    k.releasing[0] = k.releasing[1] = false;
    k.bandDone = false;
    if (b.keyStereo) {
        // The key as the doubles the filters read: a chunk's on this stack,
        // the longer stretch's in the engine.
        constexpr bool onStack = L <= KeyChunk::kLength;
        double local[2][onStack ? L : 1];
        double* x0 = onStack ? local[0] : keyStretchIn_[0];
        double* x1 = onStack ? local[1] : keyStretchIn_[1];
        for (int32_t i = 0; i < n; ++i) {
            x0[i] = k0[i];
            x1[i] = k1[i];
        }
        // Releases under way walk their dB beside the key filters' waves, one
        // lane per gated channel.
        if (!b.expand) {
            for (int32_t c = 0; c < 2; ++c) {
                const int32_t from = c < gated ? c : 0;
                const bool on = envelopes_[from].releaseAheadFrom(k.release.fromDb[c], k.release.toDb[c]);
                k.releasing[c] = c < gated && on;
                k.release.db[c] = k.aheadDb[c];
            }
            k.release.coef = envelopes_[0].releaseCoefficient();
        }
        // The reject band-pass runs over the taps beside the waves too.
        KeyWaveRiders riders;
        if (k.releasing[0] || k.releasing[1]) riders.release = &k.release;
        if (b.bleed == BleedMode::kBand) riders = {riders.release, &rejectBandPass_, k.band[0], k.band[1]};
        keyChain_.processStereoBlock(x0, x1, k.key0, k.key1, k.tap0, k.tap1, n, riders);
        k.bandDone = riders.band != nullptr;
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const KeyFilterOutput f = keyChain_.process(0, k0[i]);
            k.key0[i] = k.key1[i] = f.output;
            k.tap0[i] = k.tap1[i] = f.tap;
        }
    }
}

template void GateEngine::filterKeyChunk(const BlockSetup&, const float*, const float*, int32_t, KeyChunk&);
template void GateEngine::filterKeyChunk(const BlockSetup&, const float*, const float*, int32_t, KeyStretch&);

void GateEngine::stretchReleases(const BlockSetup& b, int32_t offset, const double* aheadDb[2]) const {
    const KeyStretch& k = keyStretch_;
    const int32_t gated = b.linked ? 1 : 2;
    for (int32_t c = 0; c < 2; ++c) {
        aheadDb[c] = nullptr;
        if (!k.releasing[c]) continue;
        if (offset == 0) {
            aheadDb[c] = k.aheadDb[c];
            continue;
        }
        // The walk goes on from the dB the envelope stands at, toward the same
        // target with the same coefficient: the same steps a walk of its own
        // from here would take.
        double fromDb = 0.0, toDb = 0.0;
        const GainEnvelope& e = envelopes_[c < gated ? c : 0];
        if (e.releaseAheadFrom(fromDb, toDb) && fromDb == k.aheadDb[c][offset - 1] && toDb == k.release.toDb[c] &&
            envelopes_[0].releaseCoefficient() == k.release.coef)
            aheadDb[c] = k.aheadDb[c] + offset;
    }
}

bool GateEngine::gateChunk(const BlockSetup& b, int32_t n, const double* const levels[2],
                           const bool* const allowed[2], const double* const aheadDb[2],
                           double gains[][KeyChunk::kLength], int32_t states[][KeyChunk::kLength], const double* const reference[2]) {
    const int32_t gated = b.linked ? 1 : 2;
    bool anyOpen = false;
    for (int32_t c = 0; c < gated; ++c) {
        double target[KeyChunk::kLength];
        if (b.expand) {
            for (int32_t i = 0; i < n; ++i) {
                target[i] = gateTargetDb(c, levels[c][i], allowed[c][i]);
                states[c][i] = expanderOpen_[c] ? kStateOpen : kStateClosed;
                anyOpen = anyOpen || expanderOpen_[c];
            }
        } else if (reference) {
            // The reject window works out only the decisions the gate reads.
            RejectOnDemand ask(rejectWindows_[c], reference[c], levels[c], rejectMarginFactor_);
            if (gates_[c].stepBlockAsking<true, true>(levels[c], openTargetDb_, closedTargetDb_, target, n,
                                                      states[c], ask))
                anyOpen = true;
            ask.finish(n);
        } else {
            // gateTargetDb's gate branch, a chunk at a time.
            if (gates_[c].stepBlock<true, true>(levels[c], openTargetDb_, closedTargetDb_, target, n, states[c],
                                                allowed[c]))
                anyOpen = true;
        }
        envelopes_[c].stepBlock(target, gains[c], n, aheadDb[c]);
    }
    return anyOpen;
}
