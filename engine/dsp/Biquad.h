#pragma once
// One second-order section (transposed direct form II) and its designs.

#include <cmath>
#include <cstdint>

struct BiquadSection {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;  // a0 normalised to 1
};

struct BiquadState {
    double s1 = 0.0, s2 = 0.0;
};

// One tick. Both states are flushed to zero together once both are tiny, so
// decaying silence ends in exact zeros instead of denormals.
inline double tickFlush(const BiquadSection& c, BiquadState& st, double x) {
    const double y = c.b0 * x + st.s1;
    st.s1 = c.b1 * x - c.a1 * y + st.s2;
    st.s2 = c.b2 * x - c.a2 * y;
    if (std::fabs(st.s1) < 1e-30 && std::fabs(st.s2) < 1e-30) {
        st.s1 = 0.0;
        st.s2 = 0.0;
    }
    return y;
}

// Butterworth section Q values, lowest first.
inline constexpr double kButterworthQ2[1] = {0.7071067811865476};
inline constexpr double kButterworthQ4[2] = {0.541196100146197, 1.3065629648763766};
inline constexpr double kButterworthQ8[4] = {0.5097955791041592, 0.6013448869350453,
                                             0.8999762231364157, 2.5629154477415064};

BiquadSection designHighPass(double freq, double q, double sampleRate);
BiquadSection designLowPass(double freq, double q, double sampleRate);
BiquadSection designBandPass(double freq, double q, double sampleRate);  // 0 dB at the centre
BiquadSection designNotch(double freq, double q, double depthDb, double sampleRate);

struct FocusEdges {
    double low;
    double high;
};
FocusEdges focusEdges(double focusHz, double widthOct);

// Writes 4 (24 dB/oct) or 8 (48 dB/oct) sections, normalised to unity gain at
// the band's geometric centre; returns the count.
int32_t designFocus(double focusHz, double widthOct, bool steep, double sampleRate, BiquadSection* out);

double sectionMagnitudeSquared(const BiquadSection& s, double freq, double sampleRate);
