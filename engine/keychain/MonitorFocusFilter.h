#pragma once
// A copy of the Key Focus sections, run on two channels for the Focus monitor.

#include "engine/dsp/Biquad.h"

class MonitorFocusFilter {
public:
    static constexpr int32_t kMaxSections = 8;
    // Copies up to 8 sections; the states are left as they are.
    void assign(const BiquadSection* sections, int32_t n);
    // A non-finite result zeroes the states of both channels and returns 0.
    double process(int32_t channel, double x);
    void clear();
    int32_t sectionCount() const { return count_; }

private:
    BiquadSection sections_[kMaxSections]{};
    BiquadState states_[2][kMaxSections]{};
    int32_t count_ = 0;
};
