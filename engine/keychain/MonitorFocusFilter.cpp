/*
 * Runs a copied cascade of sections on two channels, each with its own states; with no sections a
 * finite input passes unchanged.
 */
#include "engine/keychain/MonitorFocusFilter.h"

void MonitorFocusFilter::assign(const BiquadSection* sections, int32_t n) {
    if (sections == nullptr || n < 0) n = 0;
    if (n > kMaxSections) n = kMaxSections;
    for (int32_t i = 0; i < n; ++i) sections_[i] = sections[i];
    count_ = n;
}

double MonitorFocusFilter::process(int32_t channel, double x) {
    BiquadState* st = states_[channel <= 0 ? 0 : 1];
    double v = x;
    for (int32_t i = 0; i < count_; ++i) v = tickFlush(sections_[i], st[i], v);
    // Left in the recursive states, a NaN would spoil the samples that follow.
    if (!std::isfinite(v)) {
        clear();
        return 0.0;
    }
    return v;
}

void MonitorFocusFilter::clear() {
    for (auto& channel : states_)
        for (auto& st : channel) st = BiquadState{};
}
