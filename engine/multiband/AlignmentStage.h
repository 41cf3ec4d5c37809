#pragma once
// The full path's alignment: two rings that hold the key analysis and the audio
// back by one common delay D, and the transition that fades the output out,
// has the rings rebuilt and fades it in again when D, the crossover kind or the
// band count changes. The rings are lent by the engine (AlignmentRings of this
// stage's capacity); a configuration with D of 1 or more is only applied while
// they are attached. Allocates nothing.

#include <cstdint>

#include "engine/multiband/AlignmentConfig.h"
#include "engine/multiband/AlignmentRings.h"
#include "engine/dsp/DspMath.h"
#include "engine/EngineTypes.h"
#include "engine/keychain/KeyAnalysis.h"

enum ReconfigureState : int32_t { kReconfigureIdle = 0, kReconfigureFadingOut = 1, kReconfigureFadingIn = 2 };

// What a new configuration asks of the engine.
enum class ReconfigureRoad : int32_t {
    kNone,             // nothing audible changes (also: a fade-out turned back)
    kRebuildNow,       // nothing has been heard yet: rebuild without a fade
    kToggleMultiband,  // multiband on or off carried by the band transition alone
    kFade,             // fade out, rebuild, fade in
};

class AlignmentStage {
public:
    // The ring capacity for the rate and block size, and the fade step. The
    // rings attached before are let go when they no longer fit.
    void prepare(double sampleRate, int32_t maxBlockSize);
    // The rings to write into, of this stage's capacity, or none. Takes effect
    // for the configuration in effect only at the next rebuild.
    void attachRings(AlignmentRings* rings);
    bool ringsAttached() const { return analysis_ != nullptr; }
    // Clears the rings; a transition that was running completes at once.
    void reset();
    // A transition's pending configuration is given up: the one in effect stays.
    void dropPending() {
        pending_ = config_;
        if (state_ == kReconfigureFadingOut) state_ = kReconfigureFadingIn;
    }
    // A configuration that cannot be rebuilt yet: the output goes silent at once
    // and stays so until the rebuild at the bottom of the fade can run.
    void holdSilentFor(const AlignmentConfig& next) {
        pending_ = next;
        state_ = kReconfigureFadingOut;
        fade_ = 0.0;
    }

    // Chooses the road for a new configuration and takes it as far as this
    // stage goes; the engine does the rebuild for kRebuildNow and the crossover
    // restart for kToggleMultiband.
    ReconfigureRoad reconfigure(const AlignmentConfig& next, bool force, bool audioHasRun);

    // Rebuild: the analysis ring continues from the latest analysis, the audio
    // ring restarts silent (and ramps in when rampInput is set). With rampInput
    // it is the rebuild at the bottom of a transition, which then fades in.
    void rebuild(const AlignmentConfig& config, bool rampInput);

    // Per sample, before anything else: true when the fade-out has reached 0 and
    // the pending configuration must be rebuilt on this very sample (again on
    // every sample while the rebuild has to wait).
    bool stepTransition() {
        if (state_ == kReconfigureFadingOut) {
            fade_ = fade_ - step_ > 0.0 ? fade_ - step_ : 0.0;
            return !(fade_ > 0.0);
        }
        if (state_ == kReconfigureFadingIn) {
            fade_ = fade_ + step_ < 1.0 ? fade_ + step_ : 1.0;
            if (fade_ >= 1.0) state_ = kReconfigureIdle;
        }
        return false;
    }

    KeyAnalysis alignAnalysis(const KeyAnalysis& a) {
        current_ = a;
        const int32_t d = config_.alignmentDelay;
        if (d < 1) return a;
        analysis_[static_cast<size_t>(analysisWrite_)] = a;
        const KeyAnalysis delayed = analysis_[static_cast<size_t>((analysisWrite_ - d) & mask_)];
        analysisWrite_ = (analysisWrite_ + 1) & mask_;
        return delayed;
    }

    // alignAnalysis for a run of n samples, with the ring's slots filled and
    // read in place: fill(i, slot) writes sample i's analysis into slot and
    // take(i, a) receives what alignAnalysis would have returned for it.
    template <typename Fill, typename Take>
    void alignAnalysisRun(int32_t n, const Fill& fill, const Take& take) {
        if (n < 1) return;
        const int32_t d = config_.alignmentDelay;
        if (d < 1) {
            for (int32_t i = 0; i < n; ++i) {
                fill(i, current_);
                take(i, current_);
            }
            return;
        }
        int32_t w = analysisWrite_;
        for (int32_t i = 0; i < n; ++i) {
            fill(i, analysis_[static_cast<size_t>(w)]);
            take(i, analysis_[static_cast<size_t>((w - d) & mask_)]);
            w = (w + 1) & mask_;
        }
        current_ = analysis_[static_cast<size_t>((w - 1) & mask_)];
        analysisWrite_ = w;
    }

    // alignAnalysisRun as two passes over each stretch short enough that no
    // slot it fills is one it still has to read: fill(i, slot) for its
    // samples, then take(i, a) for them. For a take that needs nothing of
    // fill but the slots.
    template <typename Fill, typename Take>
    void alignAnalysisPasses(int32_t n, const Fill& fill, const Take& take) {
        const int32_t d = config_.alignmentDelay;
        if (d < 1) {
            alignAnalysisRun(n, fill, take);
            return;
        }
        const int32_t room = capacity_ - d;  // >= 1: D is at most the mask
        for (int32_t from = 0; from < n;) {
            const int32_t m = n - from < room ? n - from : room;
            int32_t w = analysisWrite_;
            for (int32_t i = from; i < from + m; ++i, w = (w + 1) & mask_) fill(i, analysis_[static_cast<size_t>(w)]);
            w = analysisWrite_;
            for (int32_t i = from; i < from + m; ++i, w = (w + 1) & mask_)
                take(i, analysis_[static_cast<size_t>((w - d) & mask_)]);
            analysisWrite_ = w;
            from += m;
        }
        if (n > 0) current_ = analysis_[static_cast<size_t>((analysisWrite_ - 1) & mask_)];
    }

    // After a rebuild with ramp the audio entering the ring rises from silence over 5 ms.
    StereoPair rampInput(StereoPair a) {
        if (ramp_ < 1.0) {
            const double s = kvx::smoothstep(ramp_);
            a.left *= s;
            a.right *= s;
            ramp_ = ramp_ + step_ < 1.0 ? ramp_ + step_ : 1.0;
        }
        return a;
    }

    // The full-band signal (delayed by D) and the crossover input (delayed by
    // the link latency) of the sample a.
    void alignAudio(StereoPair a, StereoPair& fullBand, StereoPair& crossoverInput) {
        const int32_t d = config_.alignmentDelay;
        if (d < 1) {
            fullBand = crossoverInput = a;
            return;
        }
        audio_[static_cast<size_t>(audioWrite_)] = a;
        fullBand = audio_[static_cast<size_t>((audioWrite_ - d) & mask_)];
        crossoverInput = audio_[static_cast<size_t>((audioWrite_ - config_.linkLatency) & mask_)];
        audioWrite_ = (audioWrite_ + 1) & mask_;
    }

    bool transitionRunning() const { return state_ != kReconfigureIdle; }
    // Output multiplier of the transition; only applied while it runs.
    double outputFade() const { return kvx::smoothstep(fade_); }

    const AlignmentConfig& current() const { return config_; }
    const AlignmentConfig& pending() const { return pending_; }
    ReconfigureState state() const { return state_; }
    double fade() const { return fade_; }
    double inputRamp() const { return ramp_; }
    int32_t capacity() const { return capacity_; }
    const KeyAnalysis& currentAnalysis() const { return current_; }

private:
    int32_t capacity_ = 1;
    int32_t mask_ = 0;
    KeyAnalysis* analysis_ = nullptr;  // capacity_ records each, lent by the engine
    StereoPair* audio_ = nullptr;
    int32_t analysisWrite_ = 0;
    int32_t audioWrite_ = 0;
    KeyAnalysis current_{};
    AlignmentConfig config_{};
    AlignmentConfig pending_{};
    ReconfigureState state_ = kReconfigureIdle;
    double fade_ = 1.0;
    double step_ = 1.0 / 240.0;
    double ramp_ = 1.0;
};
