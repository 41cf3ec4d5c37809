#pragma once
// Reading a stored state from the host's stream, which may be of any length and
// need not know its own size: reads of 4096 bytes until the stream runs dry,
// and never more than 1 MiB, so a huge or endless stream cannot exhaust memory.

#include <cstdint>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace KorvaneVX {

inline constexpr int32_t kStreamReadBytes = 4096;
inline constexpr int32_t kMaxStreamReads = 256;

// Stops after a read that fails, gives no bytes or gives fewer than 4096 bytes.
// A null stream gives no bytes.
std::vector<uint8_t> readWholeStream(Steinberg::IBStream* stream);

}  // namespace KorvaneVX
