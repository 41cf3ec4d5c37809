#pragma once
// Reading a stored state from the host's stream, which may be of any length and
// need not know its own size: reads of up to 4096 bytes until the stream runs
// dry, and never more than 1 MiB, so a huge or endless stream cannot exhaust
// memory. A read may give fewer bytes than asked for at any time, so only a
// failed or empty read ends the reading.

#include <cstdint>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace KorvaneVX {

inline constexpr int32_t kStreamReadBytes = 4096;
inline constexpr int32_t kMaxStreamBytes = 1 << 20;

// Stops after a read that fails or gives no bytes, or once 1 MiB has been read.
// A null stream gives no bytes.
std::vector<uint8_t> readWholeStream(Steinberg::IBStream* stream);

}  // namespace KorvaneVX
