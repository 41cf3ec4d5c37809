#pragma once
// The fourteen presets the plug-in ships, as settings records compiled into the
// module: each starts from the defaults and changes a few fields.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/GateSettings.h"

namespace KorvaneVX {

struct FactoryPreset {
    const char* category = "";  // the category folder's name
    const char* name = "";      // the file's stem
    GateSettings settings;
    int32_t sinceVersion = 1;   // the factory set that brought it
};

// The version of the factory set this module installs.
inline constexpr int32_t kFactoryPresetsVersion = 1;

// In installation order; built anew on each call.
std::vector<FactoryPreset> factoryPresets();

// Default settings, version 1, then the edit.
FactoryPreset makeFactoryPreset(const char* category, const char* name,
                                const std::function<void(GateSettings&)>& edit);

// A frequency of 0 switches that filter off and keeps its stored frequency (and for
// the band its Q); the slopes are always set.
void setKeyFilters(GateSettings& s, double hpHz, int32_t hpSlope, double lpHz, int32_t lpSlope,
                   double bandHz, double bandQ);

}  // namespace KorvaneVX
