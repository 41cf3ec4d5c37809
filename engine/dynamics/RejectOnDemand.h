#pragma once
// One channel's bleed reject decision over a chunk, worked out only at the
// samples whose gate step reads it (GateStateMachine::stepBlockAsking): an
// open gate, or a shut one below its threshold, never does, and the reject
// window then only keeps the values (skipBlock) instead of finding their
// maxima. Its values are magnitudes, never -0 or NaN, so every maximum it
// gives afterwards is the one push would have given.

#include <cstdint>

#include "engine/dsp/SlidingMaxWindow.h"

class RejectOnDemand {
public:
    // reference: the chunk's reference magnitudes; level: the detector's levels.
    RejectOnDemand(SlidingMaxWindow& window, const double* reference, const double* level, double margin)
        : window_(window), reference_(reference), level_(level), margin_(margin) {}

    // Sample i's flag as detectKey gives it: !(level < reject maximum * margin).
    // i is never below the sample asked last.
    bool operator()(int32_t i) {
        if (i < pushed_) return last_;
        window_.skipBlock(reference_ + pushed_, i - pushed_);
        last_ = !(level_[i] < window_.push(reference_[i]) * margin_);
        pushed_ = i + 1;
        return last_;
    }
    // The values not asked for, up to sample n, go into the window.
    void finish(int32_t n) {
        window_.skipBlock(reference_ + pushed_, n - pushed_);
        pushed_ = n;
    }

private:
    SlidingMaxWindow& window_;
    const double* reference_;
    const double* level_;
    double margin_;
    int32_t pushed_ = 0;
    bool last_ = true;
};
