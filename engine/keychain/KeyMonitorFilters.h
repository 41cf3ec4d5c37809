#pragma once
// The listen signals of monitor modes 3 and 4: the raw key through the Key
// Focus band alone, and what the Key Notch takes out of the raw key. Designed
// from the settings whether or not Focus and Notch are switched on, so the user
// can tune them by ear before using them.

#include "engine/EngineTypes.h"
#include "engine/GateSettings.h"
#include "engine/keychain/MonitorFocusFilter.h"
#include "engine/dsp/StereoBiquad.h"

class KeyMonitorFilters {
public:
    // New coefficients; the filter states stay.
    void design(const GateSettings& s, double sampleRate);
    void clear();

    // A mono key gives channel L on both sides.
    StereoPair focus(double keyL, double keyR, bool keyStereo) {
        const double l = focus_.process(0, keyL);
        return {l, keyStereo ? focus_.process(1, keyR) : l};
    }
    StereoPair notchRemoved(double keyL, double keyR, bool keyStereo) {
        const double l = keyL - notch_.process(0, keyL);
        return {l, keyStereo ? keyR - notch_.process(1, keyR) : l};
    }

    const MonitorFocusFilter& focusFilter() const { return focus_; }
    const StereoBiquad& notchFilter() const { return notch_; }

private:
    MonitorFocusFilter focus_;
    StereoBiquad notch_;
};
