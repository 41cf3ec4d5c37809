#pragma once
// Expand mode: the peak hold ahead of the curve, and the curve itself.

#include <cstdint>

struct ExpanderHold {
    int32_t holdSamples = 0;
    double heldLevel = 0.0;
    int32_t counter = 0;

    // The level to use for this sample.
    double step(double x) {
        if (x > heldLevel) {
            heldLevel = x;
            counter = holdSamples;
            return x;
        }
        if (x == heldLevel) {
            if (counter > 0) counter = holdSamples;
            heldLevel = x;
            return x;
        }
        if (counter > 0) {
            --counter;
            return heldLevel;
        }
        heldLevel = x;
        return x;
    }
};

struct ExpanderParams {
    double thresholdDb = -40.0;
    double ratio = 2.0;
    double kneeDb = 6.0;
    double rangeDb = 40.0;
};

// Gain reduction in positive dB for a level, with a quadratic soft knee,
// never more than the range.
double expanderGainDb(double levelDb, const ExpanderParams& p);
