#pragma once
// The key-filter fields of the settings and the cascade they design.

#include <cstdint>

#include "engine/Biquad.h"
#include "engine/GateSettings.h"

struct KeyFilterConfig {
    bool keyHpOn = true;
    double keyHpHz = 30.0;
    int32_t keyHpSlope = kSlope12dB;
    bool keyLpOn = false;
    double keyLpHz = 8000.0;
    int32_t keyLpSlope = kSlope12dB;
    bool keyBandOn = false;
    double keyBandHz = 150.0;
    double keyBandQ = 2.0;
    bool keyFocusOn = false;
    double focusHz = 150.0;
    double focusWidthOct = 0.5;
    int32_t focusSlope = kFocus24dB;
    bool keyNotchOn = false;
    double notchHz = 250.0;
    double notchQ = 5.0;
    double notchDepthDb = 30.0;

    static constexpr int32_t kMaxSections = 14;

    static KeyFilterConfig fromSettings(const GateSettings& s);

    // Writes the sections in the fixed order high-pass, low-pass, band-pass,
    // Focus, notch; returns the count. tapIndex (optional) receives the number
    // of leading high-pass and low-pass sections.
    int32_t design(double sampleRate, BiquadSection* out, int32_t* tapIndex = nullptr) const;
};

// The frequency that sets the detector window; 20 Hz when nothing sets it.
double keyMaxFrequency(const KeyFilterConfig& c);
