/*
 * Moves a linear gain toward a target in dB, one sample per call of step: the attack is a straight
 * line in gain, the release a one-pole curve in dB. configure derives the floor and both speeds
 * without touching the gain, while setGain places it outright. Gain and dB value are kept as a
 * pair, because step compares the target with the dB value to see whether anything is left to do.
 */
#include "engine/GainEnvelope.h"

#include <cmath>

#include "engine/DspMath.h"

namespace {
constexpr double kSilentDb = -1e300;  // stands for gain 0
constexpr double kDbToLn = 0.11512925464970229;  // ln(10) / 20
}

void GainEnvelope::configure(double sampleRate, double attackMs, double releaseMs, double rangeDb, bool duck) {
    const double sr = kvx::sanitizeRate(sampleRate);
    fullMute_ = rangeDb >= 90.0;
    const double range = rangeDb > 0.0 ? (rangeDb < 90.0 ? rangeDb : 90.0) : 0.0;  // NaN -> 0
    floorGain_ = fullMute_ ? 0.0 : std::pow(10.0, -range / 20.0);
    const double attackSamples = attackMs * 0.001 * sr;
    attackStep_ = 1.0 / (attackSamples > 1.0 ? attackSamples : 1.0);  // NaN -> instant
    // At 48 kHz a 100 ms release spans 4800 samples, in which the distance in dB shrinks to about
    // 37 %. Zero, negative and NaN times arrive in one step; an infinite time gives 1, so the
    // release never advances.
    releaseCoef_ = releaseMs > 0.0 ? std::exp(-1.0 / (releaseMs * 0.001 * sr)) : 0.0;
    duck_ = duck;
}

void GainEnvelope::setGain(double g) {
    if (g > 0.0) {
        gain_ = g;
        gainDb_ = 20.0 * std::log10(g);
    } else {  // NaN too
        gain_ = 0.0;
        gainDb_ = kSilentDb;
    }
}

double GainEnvelope::step(double targetDb) {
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
        // With a 40 dB range and a 48-sample attack the step is 0.99 / 48, about 0.0206. A gain
        // below the floor, possible after the range was made smaller, uses its own larger distance
        // to unity.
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
        // A mute aims at -96 dB but ends at -90, since the curve would never quite reach its
        // target. From 0 dB that takes about 2.8 time constants.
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
            // Landing exactly on the target lets the equality test at the top end the work.
            gainDb_ = targetDb;
            gain_ = targetGain_;
            return gain_;
        } else {
            gain_ = std::exp(db * kDbToLn);
            gainDb_ = db;
        }
    }
    if (gainDb_ > -1e-6 && gainDb_ != 0.0) {
        gainDb_ = 0.0;
        gain_ = 1.0;
    }
    return gain_;
}
