#pragma once
// One 2.5 ms column of the editor's history, and the dB rules of the meters.

#include <cmath>
#include <cstdint>

struct MeterSlice {
    float keyDb = -200.0f;
    float inDb = -200.0f;
    float outDb = -200.0f;
    float grDb = 0.0f;
    uint8_t gateState = 0;
    uint8_t trigger = 0;
    uint8_t velocity = 0;
};

// 20 log10(x) for x > 1e-10, else -200.
inline float meterDb(double x) { return x > 1e-10 ? static_cast<float>(20.0 * std::log10(x)) : -200.0f; }

// Positive dB of gain reduction: 90 at gain 0, 0 at unity or above.
inline float gainReductionDb(double g) {
    if (g <= 0.0) return 90.0f;
    if (g >= 1.0) return 0.0f;
    return -meterDb(g);
}
