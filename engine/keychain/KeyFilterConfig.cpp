/*
 * Copies the key-filter fields out of the gate settings and turns them into a cascade of biquad
 * sections. design appends to one running count, so a filter that is off leaves no gap and the tap
 * index is the count reached after the low-pass. keyMaxFrequency reduces the same fields to the
 * highest frequency that the high-pass, band-pass and Focus ask for.
 */
#include "engine/keychain/KeyFilterConfig.h"

#include <cmath>

KeyFilterConfig::KeyFilterConfig(const GateSettings& s)
    : keyHpOn(s.keyHpOn),
      keyHpHz(s.keyHpHz),
      keyHpSlope(s.keyHpSlope),
      keyLpOn(s.keyLpOn),
      keyLpHz(s.keyLpHz),
      keyLpSlope(s.keyLpSlope),
      keyBandOn(s.keyBandOn),
      keyBandHz(s.keyBandHz),
      keyBandQ(s.keyBandQ),
      keyFocusOn(s.keyFocusOn),
      focusHz(s.focusHz),
      focusWidthOct(s.focusWidthOct),
      focusSlope(s.focusSlope),
      keyNotchOn(s.keyNotchOn),
      notchHz(s.notchHz),
      notchQ(s.notchQ),
      notchDepthDb(s.notchDepthDb) {}

int32_t KeyFilterConfig::design(double sampleRate, BiquadSection* out, int32_t* tapIndex) const {
    int32_t n = 0;
    if (keyHpOn) {
        // The steep slope is two second-order sections at one frequency with different Qs; any
        // other slope value gets a single section.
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
    // With a 24 dB high-pass, a single-section low-pass and the band-pass on, the tap is 3 and
    // Focus starts at out + 4.
    if (keyFocusOn) n += designFocus(focusHz, focusWidthOct, focusSlope == kFocus48dB, sampleRate, out + n);
    if (keyNotchOn) out[n++] = designNotch(notchHz, notchQ, notchDepthDb, sampleRate);
    if (tapIndex != nullptr) *tapIndex = tap;
    return n;
}

double keyMaxFrequency(const KeyFilterConfig& c) {
    double f = (c.keyHpOn && c.keyHpHz > 0.0) ? c.keyHpHz : 0.0;  // NaN counts as 0
    if (c.keyBandOn && c.keyBandHz > f) f = c.keyBandHz;
    if (c.keyFocusOn) {
        // Focus counts by its lower edge, not its centre.
        const double low = focusEdges(c.focusHz, c.focusWidthOct).low;
        if (low > f) f = low;
    }
    return f > 0.0 ? f : 20.0;
}
