#pragma once
// One parameter value of a preset: the id and its normalized value.

#include <cstdint>

namespace KorvaneVX {

struct PresetValue {
    uint32_t id = 0;
    double value = 0.0;
};

}  // namespace KorvaneVX
