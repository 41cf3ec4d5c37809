#pragma once
// Which ids belong to the fixed list of writable parameters, and which of them are
// feature parameters. Free of the SDK, so readers of stored bytes can use them alone.

#include <cstdint>

namespace KorvaneVX {

// One of the 58 writable ids (Bypass included); false for the outputs and all else.
bool isKnownParamId(uint32_t id);

// Key focus, key notch, link and multiband parameters: the ones a preset without
// any of them returns to their defaults.
bool isFeatureParamId(uint32_t id);

}  // namespace KorvaneVX
