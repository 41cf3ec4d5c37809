#pragma once
// The cascade of key filters for two key channels, with a tap after the
// high-pass and low-pass sections.

#include "engine/dsp/Biquad.h"
#include "engine/keychain/KeyFilterConfig.h"
#include "engine/keychain/KeyChainWavefront.h"

struct KeyFilterOutput {
    double output;
    double tap;
};

class KeyFilterChain {
public:
    KeyFilterChain();

    void configure(const KeyFilterConfig& c);
    // The same as configure with the other chain's config, taking its sections
    // instead of designing them again (both chains run at the same rate).
    void adoptDesign(const KeyFilterChain& other);
    void setSampleRate(double sr);
    void clearStates();

    // channel <= 0 uses channel 0's states, otherwise channel 1's.
    KeyFilterOutput process(int32_t channel, double x);
    // Both channels at once, exactly as two process calls; interleaving the two
    // independent cascades lets their ticks overlap.
    void processStereo(double x0, double x1, KeyFilterOutput& out0, KeyFilterOutput& out1);
    // n samples of both channels, exactly as n processStereo calls except that
    // tiny states are flushed once, at the end of the block. The sections run as
    // a wavefront (engine/keychain/KeyChainWavefront.h). The outputs must not overlap the inputs.
    // The riders' work is done too, beside the sections where the waves run:
    // the release's n steps, and the band over the taps. The detector's is
    // done only by a chain of one section, and counts only when this returns
    // true; otherwise its window has not moved and its outputs mean nothing.
    bool processStereoBlock(const double* x0, const double* x1, double* out0, double* out1, double* tap0,
                            double* tap1, int32_t n, const KeyWaveRiders& riders = {});

    // The same over float inputs, n <= kFloatBlock, with the taps written only
    // where tap0 and tap1 are not null. A lone section's wave reads the floats
    // as they are, which saves a pass over the block.
    static constexpr int32_t kFloatBlock = 128;
    bool processStereoBlock(const float* x0, const float* x1, double* out0, double* out1, double* tap0,
                            double* tap1, int32_t n, const KeyWaveRiders& riders = {});

    int32_t sectionCount() const { return count_; }
    int32_t tapIndex() const { return tap_; }
    const BiquadSection* sections() const { return sections_; }
    const KeyFilterConfig& config() const { return config_; }
    double sampleRate() const { return sampleRate_; }
    const BiquadState* states(int32_t channel) const { return states_[channel <= 0 ? 0 : 1]; }

private:
    void redesign();
    // Whether a new config changes which sections exist (states are cleared) or
    // only their values (states are kept).
    bool structureDiffers(const KeyFilterConfig& c) const;
    bool valuesDiffer(const KeyFilterConfig& c) const;
    // A non-finite output zeroes that channel's states; the tap follows the output at the end.
    KeyFilterOutput finish(BiquadState* st, double v, double tap);
    // processStereoBlock one sample at a time, the cascade in order; it takes
    // the blocks the wavefront cannot (short ones, non-finite samples).
    void processStereoBlockInOrder(const double* x0, const double* x1, double* out0, double* out1, double* tap0,
                                   double* tap1, int32_t n);
    void flushTinyStates();
    // Sections [from, to) over n samples as waves, x to y; a copy when empty.
    // The riders go with the first wave (a band on the output with the last);
    // false when there was none to take them.
    bool runWaves(int32_t from, int32_t to, const double* x0, const double* x1, double* y0, double* y1,
                  int32_t n, const KeyWaveRiders& riders);

    double sampleRate_ = 48000.0;
    KeyFilterConfig config_{};
    BiquadSection sections_[KeyFilterConfig::kMaxSections]{};
    int32_t count_ = 0;
    int32_t tap_ = 0;
    BiquadState states_[2][KeyFilterConfig::kMaxSections]{};
};
