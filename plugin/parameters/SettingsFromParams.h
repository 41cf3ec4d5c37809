#pragma once
// Translation between the processor's flat store of 58 normalized values and the
// GateSettings record in plain units.

#include <cstdint>
#include <span>

#include "engine/GateSettings.h"
#include "plugin/parameters/ParamIds.h"

namespace KorvaneVX {

// Store position of a writable parameter (Bypass first, then the id blocks in
// ascending order), or -1 for every other id.
constexpr int32_t paramIndex(uint32_t id) {
    if (id == 1) return 0;
    if (id >= 100 && id <= 112) return static_cast<int32_t>(id) - 99;
    if (id >= 300 && id <= 308) return static_cast<int32_t>(id) - 286;
    if (id >= 400 && id <= 404) return static_cast<int32_t>(id) - 377;
    if (id >= 500 && id <= 508) return static_cast<int32_t>(id) - 472;
    if (id >= 600 && id <= 607) return static_cast<int32_t>(id) - 563;
    if (id == 1000 || id == 1001) return static_cast<int32_t>(id) - 955;
    if (id >= 2000 && id <= 2004) return static_cast<int32_t>(id) - 1953;
    for (int32_t k = 0; k < 3; ++k) {
        if (id == bandGateId(k)) return 52 + 2 * k;
        if (id == bandDepthId(k)) return 53 + 2 * k;
    }
    return -1;
}

// Pure; no lock, no allocation, so the audio thread may call it.
GateSettings settingsFromParams(std::span<const float, kNumWritableParams> store);

// Normalized value of one writable parameter for the given record; 0 for any other id.
double settingsToNormalized(uint32_t id, const GateSettings& settings);

// Normalized value of the id for a default-constructed GateSettings.
double defaultNormalized(uint32_t id);

// Whole value lo..hi of a normalized value, in hi - lo + 1 equal slots; NaN gives lo.
int32_t indexFromNormalized(double v, int32_t lo, int32_t hi);

}  // namespace KorvaneVX
