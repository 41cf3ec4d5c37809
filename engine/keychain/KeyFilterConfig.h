#pragma once
// The key-filter fields of the settings and the cascade they design.

#include <cstdint>

#include "engine/dsp/Biquad.h"
#include "engine/GateSettings.h"

struct KeyFilterConfig {
    // The key-filter fields of a settings record; by default those of a default
    // record, so the two sets of defaults cannot drift apart.
    explicit KeyFilterConfig(const GateSettings& s);
    KeyFilterConfig() : KeyFilterConfig(GateSettings{}) {}

    bool keyHpOn;
    double keyHpHz;
    int32_t keyHpSlope;
    bool keyLpOn;
    double keyLpHz;
    int32_t keyLpSlope;
    bool keyBandOn;
    double keyBandHz;
    double keyBandQ;
    bool keyFocusOn;
    double focusHz;
    double focusWidthOct;
    int32_t focusSlope;
    bool keyNotchOn;
    double notchHz;
    double notchQ;
    double notchDepthDb;

    static constexpr int32_t kMaxSections = 14;

    // Writes the sections in the fixed order high-pass, low-pass, band-pass,
    // Focus, notch; returns the count. tapIndex (optional) receives the number
    // of leading high-pass and low-pass sections.
    int32_t design(double sampleRate, BiquadSection* out, int32_t* tapIndex = nullptr) const;
};

// The frequency that sets the detector window; 20 Hz when nothing sets it.
double keyMaxFrequency(const KeyFilterConfig& c);
