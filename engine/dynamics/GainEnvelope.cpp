#include "engine/dynamics/GainEnvelope.h"

#include <cmath>

#include "engine/dsp/BatchExp.h"
#include "engine/dsp/DspMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr double kSilentDb = -1e300;  // stands for gain 0
constexpr double kDbToLn = 0.11512925464970229;  // ln(10) / 20

// Release steps toward target from sample i while the target stays: step's
// release branch less its exp (exponent[i] = the exp's argument). Stops at the
// sample that arrives (arrived, db its dB) or at the target's end.
template <bool kMute, bool kSnap>
int32_t releaseRun(const double* t, int32_t i, int32_t m, double target, double to, double coef, double& db,
                   double* exponent, bool& arrived) {
    double d = db;
    for (; i < m && t[i] == target; ++i) {
        const double next = ((d > -96.0 ? d : -96.0) - to) * coef + to;
        const bool atTarget = kMute ? !(next > -90.0) : std::fabs(next - target) < 1e-6;
        if (atTarget || (kSnap && next > -1e-6 && next != 0.0)) {
            arrived = true;
            db = next;
            return i;
        }
        d = next;
        exponent[i] = d * kDbToLn;
    }
    db = d;
    return i;
}

// releaseRun with the dB of each step taken from a walk worked out ahead
// (ahead[i]: the dB after sample i). The steps do not wait on each other, and
// the snap test is always made, which changes nothing where releaseRun skips it.
int32_t releaseRunAhead(const double* t, const double* ahead, int32_t i, int32_t m, double target, bool mute,
                        double& db, double* exponent, bool& arrived) {
    const int32_t first = i;
#if defined(__SSE2__)
    // Two samples at a time while both go on; the pair where the run ends is
    // left to the loop below. The tests are the loop's, a NaN failing them alike.
    {
        const __m128d vTarget = _mm_set1_pd(target), toLn = _mm_set1_pd(kDbToLn);
        const __m128d close = _mm_set1_pd(1e-6), nearZero = _mm_set1_pd(-1e-6), silent = _mm_set1_pd(-90.0);
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        for (; i + 2 <= m; i += 2) {
            const __m128d next = _mm_loadu_pd(ahead + i);
            const __m128d atTarget = mute ? _mm_cmpngt_pd(next, silent)
                                          : _mm_cmplt_pd(_mm_and_pd(_mm_sub_pd(next, vTarget), absMask), close);
            const __m128d snap = _mm_and_pd(_mm_cmpgt_pd(next, nearZero), _mm_cmpneq_pd(next, _mm_setzero_pd()));
            const __m128d stays = _mm_cmpeq_pd(_mm_loadu_pd(t + i), vTarget);
            if (_mm_movemask_pd(_mm_andnot_pd(_mm_or_pd(atTarget, snap), stays)) != 3) break;
            _mm_storeu_pd(exponent + i, _mm_mul_pd(next, toLn));
        }
    }
#endif
    for (; i < m && t[i] == target; ++i) {
        const double next = ahead[i];
        const bool atTarget = mute ? !(next > -90.0) : std::fabs(next - target) < 1e-6;
        if (atTarget || (next > -1e-6 && next != 0.0)) {
            arrived = true;
            db = next;
            return i;
        }
        exponent[i] = next * kDbToLn;
    }
    if (i > first) db = ahead[i - 1];
    return i;
}

}  // namespace

void GainEnvelope::configure(double sampleRate, double attackMs, double releaseMs, double rangeDb, bool duck) {
    const double sr = kvx::sanitizeRate(sampleRate);
    fullMute_ = rangeDb >= 90.0;
    const double range = rangeDb > 0.0 ? (rangeDb < 90.0 ? rangeDb : 90.0) : 0.0;  // NaN -> 0
    floorGain_ = fullMute_ ? 0.0 : std::pow(10.0, -range / 20.0);
    const double attackSamples = attackMs * 0.001 * sr;
    attackStep_ = 1.0 / (attackSamples > 1.0 ? attackSamples : 1.0);  // NaN -> instant
    releaseCoef_ = releaseMs > 0.0 ? std::exp(-1.0 / (releaseMs * 0.001 * sr)) : 0.0;
    duck_ = duck;
}

void GainEnvelope::setGain(double g) {
    releasing_ = false;
    if (g > 0.0) {
        gain_ = g;
        gainDb_ = 20.0 * std::log10(g);
    } else {  // NaN too
        gain_ = 0.0;
        gainDb_ = kSilentDb;
    }
}

double GainEnvelope::step(double targetDb) {
    releasing_ = false;
    if (std::isnan(targetDb)) return gain_;  // no target: hold the gain
    const bool mute = targetDb <= -90.0;
    if (mute && gain_ == 0.0) return 0.0;
    if (!mute && targetDb == gainDb_) return gain_;
    if (targetDb != lastTargetDb_) {
        lastTargetDb_ = targetDb;
        targetGain_ = mute ? 0.0 : (targetDb >= 0.0 ? 1.0 : std::pow(10.0, targetDb / 20.0));
    }

    const bool rising = targetGain_ > gain_;
    if (rising != duck_) {
        // Attack: a straight line whose full swing from the floor takes the attack time.
        const double a = 1.0 - floorGain_, b = 1.0 - gain_;
        const double stepSize = (a > b ? a : b) * attackStep_;
        bool reached;
        if (rising) {
            gain_ += stepSize;
            reached = gain_ >= targetGain_;
        } else {
            gain_ -= stepSize;
            reached = gain_ <= targetGain_;
        }
        if (reached) {
            gain_ = targetGain_;
            gainDb_ = mute ? kSilentDb : targetDb;
        } else {
            gainDb_ = gain_ > 0.0 ? 20.0 * std::log10(gain_) : kSilentDb;
        }
    } else {
        // Release: one pole in dB, starting no lower than -96 dB.
        const double t = mute ? -96.0 : targetDb;
        const double from = gainDb_ > -96.0 ? gainDb_ : -96.0;
        const double db = (from - t) * releaseCoef_ + t;
        if (mute) {
            if (db > -90.0) {
                gain_ = std::exp(db * kDbToLn);
                gainDb_ = db;
            } else {
                gain_ = 0.0;
                gainDb_ = kSilentDb;
                return 0.0;
            }
        } else if (std::fabs(db - targetDb) < 1e-6) {
            gainDb_ = targetDb;
            gain_ = targetGain_;
            return gain_;
        } else {
            gain_ = std::exp(db * kDbToLn);
            gainDb_ = db;
        }
        releasing_ = true;
    }
    if (gainDb_ > -1e-6 && gainDb_ != 0.0) {
        gainDb_ = 0.0;
        gain_ = 1.0;
        releasing_ = false;
    }
    return gain_;
}

void GainEnvelope::stepBlock(const double* targetDb, double* gains, int32_t n, const double* aheadDb) {
    constexpr int32_t kBatch = 64;
    // The walk ahead holds while the release from the block's start goes on.
    bool ahead = aheadDb && n > 0 && releasing_ && targetDb[0] == lastTargetDb_;
    bool gainStale = false;  // gain_ lags gainDb_ by one of the batched exps
    for (int32_t base = 0; base < n; base += kBatch) {
        const int32_t m = n - base < kBatch ? n - base : kBatch;
        const double* t = targetDb + base;
        double* g = gains + base;
        double exponent[kBatch];
        for (int32_t i = 0; i < m;) {
            if (releasing_ && t[i] == lastTargetDb_) {
                // A run of release steps toward one target: step's release branch
                // less its exp, with the state in locals; the exps come after.
                const double target = t[i];
                const bool mute = target <= -90.0;
                const double to = mute ? -96.0 : target;
                const double coef = releaseCoef_;
                double db = gainDb_;
                const int32_t first = i;
                bool arrived = false;
                // Falling from at most -1e-6 dB with a coefficient below 1 - 1e-15, every
                // step lands at or below the one before (its rounding cannot climb), so
                // the snap to 0 dB cannot happen and is not tested.
                const bool falling = to < db && db <= -1e-6 && coef >= 0.0 && coef <= 1.0 - 1e-15;
                if (ahead)
                    i = releaseRunAhead(t, aheadDb + base, i, m, target, mute, db, exponent, arrived);
                else if (mute)
                    i = falling ? releaseRun<true, false>(t, i, m, target, to, coef, db, exponent, arrived)
                                : releaseRun<true, true>(t, i, m, target, to, coef, db, exponent, arrived);
                else
                    i = falling ? releaseRun<false, false>(t, i, m, target, to, coef, db, exponent, arrived)
                                : releaseRun<false, true>(t, i, m, target, to, coef, db, exponent, arrived);
                if (arrived || i < m) ahead = false;
                kvx::batchExp(exponent + first, g + first, i - first);
                if (!arrived) {
                    gainDb_ = db;
                    gainStale = i > first;
                    continue;
                }
                // Sample i arrives: at the target, or snapped to 0 dB.
                const bool atTarget = mute ? !(db > -90.0) : std::fabs(db - target) < 1e-6;
                if (atTarget) {
                    gain_ = mute ? 0.0 : targetGain_;
                    gainDb_ = mute ? kSilentDb : target;
                } else {
                    gain_ = 1.0;
                    gainDb_ = 0.0;
                }
                releasing_ = false;
                gainStale = false;
                g[i++] = gain_;
                continue;
            }
            ahead = false;
            if (gainStale) gain_ = std::exp(gainDb_ * kDbToLn);  // exactly what step would have left
            gainStale = false;
            // At rest on the target: step's own first answers, without the call.
            if (t[i] <= -90.0 ? gain_ == 0.0 : t[i] == gainDb_) {
                releasing_ = false;
                const double rest = t[i], gain = gain_;
                g[i++] = gain;
#if defined(__SSE2__)
                // Four at a time while all stay on the target (a NaN never does).
                {
                    const __m128d r = _mm_set1_pd(rest), v = _mm_set1_pd(gain);
                    for (; i + 4 <= m; i += 4) {
                        const __m128d a = _mm_cmpeq_pd(_mm_loadu_pd(t + i), r);
                        const __m128d b = _mm_cmpeq_pd(_mm_loadu_pd(t + i + 2), r);
                        if (_mm_movemask_pd(_mm_and_pd(a, b)) != 3) break;
                        _mm_storeu_pd(g + i, v);
                        _mm_storeu_pd(g + i + 2, v);
                    }
                }
#endif
                while (i < m && t[i] == rest) g[i++] = gain;
                continue;
            }
            g[i] = step(t[i]);
            ++i;
        }
    }
    if (gainStale) gain_ = std::exp(gainDb_ * kDbToLn);
}
