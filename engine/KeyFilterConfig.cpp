/*
 * Copies the key-filter fields out of the settings, turns the enabled filters into a cascade of
 * biquad sections, and picks the frequency that sizes the detector window. A disabled filter adds
 * no section, so the count and tap index follow the switches and slopes.
 */
#include "engine/KeyFilterConfig.h"

#include <cmath>

KeyFilterConfig KeyFilterConfig::fromSettings(const GateSettings& s) {
    KeyFilterConfig c;
    c.keyHpOn = s.keyHpOn;
    c.keyHpHz = s.keyHpHz;
    c.keyHpSlope = s.keyHpSlope;
    c.keyLpOn = s.keyLpOn;
    c.keyLpHz = s.keyLpHz;
    c.keyLpSlope = s.keyLpSlope;
    c.keyBandOn = s.keyBandOn;
    c.keyBandHz = s.keyBandHz;
    c.keyBandQ = s.keyBandQ;
    c.keyFocusOn = s.keyFocusOn;
    c.focusHz = s.focusHz;
    c.focusWidthOct = s.focusWidthOct;
    c.focusSlope = s.focusSlope;
    c.keyNotchOn = s.keyNotchOn;
    c.notchHz = s.notchHz;
    c.notchQ = s.notchQ;
    c.notchDepthDb = s.notchDepthDb;
    return c;
}

// No bound is checked, so out must have room for the whole cascade. A 24 dB high-pass, a 12 dB
// low-pass and a notch give tap index 3 and count 4.
int32_t KeyFilterConfig::design(double sampleRate, BiquadSection* out, int32_t* tapIndex) const {
    int32_t n = 0;
    if (keyHpOn) {
        if (keyHpSlope == kSlope24dB) {
            out[n++] = designHighPass(keyHpHz, kButterworthQ4[0], sampleRate);
            out[n++] = designHighPass(keyHpHz, kButterworthQ4[1], sampleRate);
        } else {
            out[n++] = designHighPass(keyHpHz, kButterworthQ2[0], sampleRate);
        }
    }
    if (keyLpOn) {
        if (keyLpSlope == kSlope24dB) {
            out[n++] = designLowPass(keyLpHz, kButterworthQ4[0], sampleRate);
            out[n++] = designLowPass(keyLpHz, kButterworthQ4[1], sampleRate);
        } else {
            out[n++] = designLowPass(keyLpHz, kButterworthQ2[0], sampleRate);
        }
    }
    // The tap carries the key after the high-pass and low-pass only.
    const int32_t tap = n;
    if (keyBandOn) out[n++] = designBandPass(keyBandHz, keyBandQ, sampleRate);
    if (keyFocusOn) n += designFocus(focusHz, focusWidthOct, focusSlope == kFocus48dB, sampleRate, out + n);
    if (keyNotchOn) out[n++] = designNotch(notchHz, notchQ, notchDepthDb, sampleRate);
    if (tapIndex != nullptr) *tapIndex = tap;
    return n;
}

// Takes the highest of high-pass cutoff, band-pass centre and lower Focus edge among the filters
// that are on: 30 Hz and a band at 150 Hz give 150.
double keyMaxFrequency(const KeyFilterConfig& c) {
    double f = (c.keyHpOn && c.keyHpHz > 0.0) ? c.keyHpHz : 0.0;  // NaN counts as 0
    if (c.keyBandOn && c.keyBandHz > f) f = c.keyBandHz;
    if (c.keyFocusOn) {
        const double low = focusEdges(c.focusHz, c.focusWidthOct).low;
        if (low > f) f = low;
    }
    return f > 0.0 ? f : 20.0;
}
