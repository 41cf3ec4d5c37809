#pragma once
// The PRST payload of the controller's state: uint32 name length N, the name's N
// bytes, uint32 count C (at most 4096), then C entries of uint32 id and the value's
// 64 bits, all little-endian.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "presets/LoadedPresetState.h"

namespace KorvaneVX {

inline constexpr uint32_t kPresetChunkVersion = 1;

// Writes at most the first 4096 values; the name is not limited here.
std::vector<uint8_t> encodePresetChunk(const LoadedPresetState& state);

// Fails on a truncated payload, an empty name, a name over 1024 bytes or more than
// 4096 entries; `out` is emptied first and set only on success. Ids and values are
// not judged; bytes after the last entry are ignored.
bool decodePresetChunk(const uint8_t* data, size_t size, LoadedPresetState& out);

}  // namespace KorvaneVX
