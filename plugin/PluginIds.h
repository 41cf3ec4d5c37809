#pragma once
// The two class identifiers and the product version, defined once for the
// whole module.

#include "pluginterfaces/base/funknown.h"

namespace KorvaneVX {

static const Steinberg::FUID kProcessorUID(0x12ED44BC, 0x474D4EB6, 0x9E7FAE8F, 0x7F0AA872);
static const Steinberg::FUID kControllerUID(0x5EA154CC, 0x53984964, 0x8B7B46CE, 0xF3AD8616);

inline constexpr const char* kProductVersion = "1.1.0.0";

}  // namespace KorvaneVX
