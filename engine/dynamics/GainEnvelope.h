#pragma once
// Moves the applied gain toward its target: a straight line in linear gain in
// the attack direction, one pole in dB in the release direction.

#include <cstdint>

class GainEnvelope {
public:
    // The gain itself is not touched.
    void configure(double sampleRate, double attackMs, double releaseMs, double rangeDb, bool duck);
    // The gain for this sample; targetDb <= -90 means silence.
    double step(double targetDb);
    // n samples at once: gains[i] is what step(targetDb[i]) would return, within
    // two units in the last place, and the state afterwards is exactly step's.
    // A release toward an unchanged target needs only its dB recurrence per
    // sample; the exps of a run are taken together.
    // With aheadDb (not null): the dB walk of a release that runs at the block's
    // start, worked out ahead from releaseAheadFrom's values just before
    // (ReleaseAhead::run, n steps); the release steps come from there.
    void stepBlock(const double* targetDb, double* gains, int32_t n, const double* aheadDb = nullptr);
    // A release is under way: fromDb and toDb for ReleaseAhead, to be continued
    // if the next targets stay where it heads.
    bool releaseAheadFrom(double& fromDb, double& toDb) const {
        fromDb = gainDb_;
        toDb = lastTargetDb_ <= -90.0 ? -96.0 : lastTargetDb_;
        return releasing_;
    }
    // gain = g; gain dB follows (-1e300 for g <= 0).
    void setGain(double g);

    double gain() const { return gain_; }
    double gainDb() const { return gainDb_; }
    double floorGain() const { return floorGain_; }
    bool fullMute() const { return fullMute_; }
    bool duck() const { return duck_; }
    double attackStep() const { return attackStep_; }
    double releaseCoefficient() const { return releaseCoef_; }
    // Raw copy of the gain pair (for handing one channel's state to the other).
    void copyGainFrom(const GainEnvelope& o) {
        gain_ = o.gain_;
        gainDb_ = o.gainDb_;
        releasing_ = false;
    }

private:
    double gain_ = 1.0;
    double gainDb_ = 0.0;
    double floorGain_ = 0.01;
    double attackStep_ = 1.0;
    double releaseCoef_ = 0.0;
    double lastTargetDb_ = 0.0;
    double targetGain_ = 1.0;
    bool fullMute_ = false;
    bool duck_ = false;
    // The last step was a release toward lastTargetDb_ that has not arrived: the
    // next step toward the same target is a release again.
    bool releasing_ = false;
};
