#pragma once
// One biquad section run on two channels (the reject band-pass, the notch monitor).

#include "engine/Biquad.h"

class StereoBiquad {
public:
    void setSection(const BiquadSection& s) { section_ = s; }
    const BiquadSection& section() const { return section_; }
    // channel <= 0 uses channel 0's states. A non-finite result zeroes that
    // channel's states and returns 0.
    double process(int32_t channel, double x);
    // n samples of both channels, exactly as process(0, x0[i]) and process(1, x1[i])
    // for each i: the two channels share one register per state.
    void processStereoBlock(const double* x0, const double* x1, double* y0, double* y1, int32_t n);
    void clear();

private:
    BiquadSection section_{};
    BiquadState states_[2]{};
};
