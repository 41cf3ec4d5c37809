/*
 * Designs the Focus and notch monitor filters from the settings, by way of a local section array
 * that focus_ copies, and clears both together.
 */
#include "engine/keychain/KeyMonitorFilters.h"

#include "engine/dsp/Biquad.h"

void KeyMonitorFilters::design(const GateSettings& s, double sampleRate) {
    BiquadSection sections[MonitorFocusFilter::kMaxSections];
    const int32_t n = designFocus(s.focusHz, s.focusWidthOct, s.focusSlope == kFocus48dB, sampleRate, sections);
    focus_.assign(sections, n);
    notch_.setSection(designNotch(s.notchHz, s.notchQ, s.notchDepthDb, sampleRate));
}

void KeyMonitorFilters::clear() {
    focus_.clear();
    notch_.clear();
}
