#pragma once
// The processor's stored state: a KVX1 container (version 1) whose one PARM chunk
// (version 1) holds {parameter id, float bits} pairs. Both the processor and the
// controller read it; plain bytes in and out, so it never runs in process.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/state/PairChunk.h"

namespace KorvaneVX {

std::vector<uint8_t> buildProcessorState(const std::vector<StatePair>& pairs);

// False only when the bytes are no KVX1 container (too short, another magic); `pairs`
// is then empty. Otherwise true, with the pairs of the first PARM chunk read as far as
// they go: a damaged chunk or list yields the whole pairs before the damage, a missing
// PARM none. Container and chunk versions are not judged.
bool readProcessorState(const uint8_t* data, size_t size, std::vector<StatePair>& pairs);

}  // namespace KorvaneVX
