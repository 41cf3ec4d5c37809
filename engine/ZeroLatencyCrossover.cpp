/*
 * Splits each stereo sample into bands by peeling them off from the bottom up: at every crossover
 * a doubled low-pass yields the finished band and a doubled high-pass passes the rest to the next
 * crossover. configure turns the frequencies into coefficients that both channels share, and split
 * runs them on states held per channel. configure alone leaves those states as they are, while
 * setSampleRate redesigns and then clears them.
 */
#include "engine/ZeroLatencyCrossover.h"

#include <algorithm>
#include <cmath>

#include "engine/DspMath.h"

namespace {

constexpr double kPi = 3.141592653589793;

// One section on both channels. Each state is flushed on its own, so a state
// that has decayed never holds a denormal while its partner is still large.
inline void tick2(const BiquadSection& c, double (&s1)[2], double (&s2)[2], double (&x)[2]) {
    for (int ch = 0; ch < 2; ++ch) {
        const double y = c.b0 * x[ch] + s1[ch];
        const double n1 = c.b1 * x[ch] - c.a1 * y + s2[ch];
        const double n2 = c.b2 * x[ch] - c.a2 * y;
        s1[ch] = std::fabs(n1) < 1e-30 ? 0.0 : n1;
        s2[ch] = std::fabs(n2) < 1e-30 ? 0.0 : n2;
        // x is both input and output, so it is overwritten only after n1 and n2 have used the
        // input.
        x[ch] = y;
    }
}

}  // namespace

int32_t ZeroLatencyCrossover::configure(int bands, const double* freqs) {
    bands_ = std::clamp(bands, 1, kMaxCrossoverBands);
    const int32_t crossovers = bands_ - 1;
    double sanitized[kMaxCrossovers];
    sanitizeCrossoverFrequencies(bands_, freqs, sanitized, sampleRate_, 20.0, 20000.0, 1.0 / 3.0);
    for (int32_t k = 0; k < crossovers; ++k) {
        crossoverHz_[k] = sanitized[k];
        const double f = std::max(1.0, std::min(sanitized[k], 0.49 * sampleRate_));  // even at absurd rates
        const double w = 2.0 * kPi * f / sampleRate_;
        const double c = std::cos(w);
        const double alpha = std::sin(w) * 0.7071067811865475;
        const double n = 1.0 / (1.0 + alpha);
        const double a1 = -2.0 * c * n;
        const double a2 = (1.0 - alpha) * n;
        lowpass_[k] = {0.5 * (1.0 - c) * n, (1.0 - c) * n, 0.5 * (1.0 - c) * n, a1, a2};
        highpass_[k] = {0.5 * (1.0 + c) * n, -(1.0 + c) * n, 0.5 * (1.0 + c) * n, a1, a2};
        // The numerator is the shared denominator reversed, which gives unit magnitude at every
        // frequency and the same phase as the doubled low-pass and high-pass of crossover k
        // summed.
        allpass_[k] = {a2, a1, 1.0, a1, a2};
    }
    return crossovers;
}

void ZeroLatencyCrossover::reset() {
    clearChannel(0);
    clearChannel(1);
}

// Covers all kMaxCrossovers slots, not just those in use, so a later configure with more bands
// picks up no history from before the clear.
void ZeroLatencyCrossover::clearChannel(int ch) {
    for (int32_t k = 0; k < kMaxCrossovers; ++k) {
        for (StereoState* st : {&lowStates_[k][0], &lowStates_[k][1], &highStates_[k][0], &highStates_[k][1]})
            st->s1[ch] = st->s2[ch] = 0.0;
        for (StereoState& st : allpassStates_[k]) st.s1[ch] = st.s2[ch] = 0.0;
    }
}

void ZeroLatencyCrossover::setSampleRate(double rate) {
    sampleRate_ = kvx::sanitizeRate(rate);
    // crossoverHz_ is source and destination here; configure sanitizes into a local array before
    // it writes back.
    configure(bands_, crossoverHz_);
    reset();
}

void ZeroLatencyCrossover::split(const double in[2], double out[][2]) {
    const int32_t last = bands_ - 1;
    double x[2] = {in[0], in[1]};
    for (int32_t k = 0; k < last; ++k) {
        double low[2] = {x[0], x[1]};
        tick2(lowpass_[k], lowStates_[k][0].s1, lowStates_[k][0].s2, low);
        tick2(lowpass_[k], lowStates_[k][1].s1, lowStates_[k][1].s2, low);
        tick2(highpass_[k], highStates_[k][0].s1, highStates_[k][0].s2, x);
        tick2(highpass_[k], highStates_[k][1].s1, highStates_[k][1].s2, x);
        // Gives this band the phase shift the higher bands get from the later crossovers, so that
        // the bands add up without notches. With 3 bands, band 0 passes allpass 1; band 1 and the
        // top band pass none.
        for (int32_t j = k + 1; j < last; ++j)
            tick2(allpass_[j], allpassStates_[k][j].s1, allpassStates_[k][j].s2, low);
        out[k][0] = low[0];
        out[k][1] = low[1];
    }
    out[last][0] = x[0];
    out[last][1] = x[1];

    // A NaN or infinity would otherwise circulate in the recursion for good.
    for (int ch = 0; ch < 2; ++ch) {
        double sum = 0.0;
        // One sum tests all bands, as opposite infinities add to NaN. Only the failing channel is
        // cleared.
        for (int32_t b = 0; b <= last; ++b) sum += out[b][ch];
        if (std::isfinite(sum)) continue;
        clearChannel(ch);
        for (int32_t b = 0; b <= last; ++b) out[b][ch] = 0.0;
    }
}
