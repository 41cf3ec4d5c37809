#pragma once
// Splits a stereo signal, sample by sample and without latency, into up to
// eight bands: a tree of fourth-order Linkwitz-Riley pairs whose lower bands
// also pass the all-passes of the higher crossovers, so that every band has the
// same phase and the bands sum to an all-pass of the input.

#include <cstdint>

#include "engine/dsp/Biquad.h"
#include "engine/multiband/CrossoverFrequencies.h"

// Runs of two or three bands split as a wave in 256-bit registers where the
// CPU has them, chosen at run time. Not on Windows, where GCC misaligns
// 32-byte stack spills.
#if defined(__SSE2__) && defined(__linux__) && defined(__GNUC__)
#define KVX_CROSSOVER_WAVE 1
#endif

class ZeroLatencyCrossover {
public:
    // Clamps bands to 1..8, sanitises the first bands - 1 frequencies and
    // designs their sections; filter states are kept, so a moving frequency
    // glides. Returns bands - 1.
    int32_t configure(int bands, const double* freqs);
    void reset();
    // Rate (48000 when not positive or not finite), the stored configuration designed again,
    // and the states cleared.
    void setSampleRate(double rate);

    // One sample of both channels in; out[b] = {band b left, band b right},
    // lowest band first, for the configured number of bands. A channel whose
    // result is not finite starts again from silence and gives 0 in every band.
    void split(const double in[2], double out[][2]);

    // n split calls: in0/in1 the channels' samples, band0[b]/band1[b] their
    // bands' samples for b < bands().
    void splitBlock(const double* in0, const double* in1, int32_t n, double* const* band0, double* const* band1);

    double sampleRate() const { return sampleRate_; }
    int32_t bands() const { return bands_; }
    const double* crossoverHz() const { return crossoverHz_; }

private:
    // Both channels of one section; channel innermost so that the two ticks
    // can run side by side.
    struct StereoState {
        double s1[2] = {0.0, 0.0};
        double s2[2] = {0.0, 0.0};
    };

    void clearChannel(int ch);
#if defined(KVX_CROSSOVER_WAVE)
    // splitBlock for two or three bands while nothing in the run can become
    // non-finite (split's check of each sample then never acts).
    bool waveSafe(const double* in0, const double* in1, int32_t n) const;
    void splitWave(const double* in0, const double* in1, int32_t n, double* const* band0, double* const* band1);
#endif

    double sampleRate_ = 48000.0;
    int32_t bands_ = 3;
    double crossoverHz_[kMaxCrossovers] = {200.0, 2000.0, 6000.0, 9000.0, 12000.0, 15000.0, 18000.0};
    BiquadSection lowpass_[kMaxCrossovers]{};
    BiquadSection highpass_[kMaxCrossovers]{};
    BiquadSection allpass_[kMaxCrossovers]{};
    StereoState lowStates_[kMaxCrossovers][2]{};   // [crossover][stage]
    StereoState highStates_[kMaxCrossovers][2]{};  // [crossover][stage]
    StereoState allpassStates_[kMaxCrossovers][kMaxCrossovers]{};  // [band k][all-pass j > k]
};
