#include "engine/StereoBiquad.h"

double StereoBiquad::process(int32_t channel, double x) {
    BiquadState& st = states_[channel <= 0 ? 0 : 1];
    const double y = tickFlush(section_, st, x);
    if (!std::isfinite(y)) {
        st = BiquadState{};
        return 0.0;
    }
    return y;
}

void StereoBiquad::clear() {
    states_[0] = BiquadState{};
    states_[1] = BiquadState{};
}
