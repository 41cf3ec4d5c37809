#pragma once
// The UISZ payload of the controller's state: four little-endian int32, mode
// (0 auto, 1 fixed), scale in percent, width and height, each written clamped.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/userdata/UiSizeSettings.h"

namespace KorvaneVX {

inline constexpr uint32_t kUiSizeChunkVersion = 1;
inline constexpr size_t kUiSizeChunkBytes = 16;

// Another mode is written as auto; the scale is clamped for its mode, then written
// as lround(scale * 100).
std::vector<uint8_t> encodeUiSizeChunk(const UiSizeSettings& size);

// Fails on fewer than 16 bytes, a mode other than 0 or 1, or a percent, width or
// height that is not positive; `out` is then untouched. Otherwise the size, clamped.
// Bytes after the first 16 are ignored.
bool decodeUiSizeChunk(const uint8_t* data, size_t size, UiSizeSettings& out);

// A little-endian int32 at the cursor, which moves on by 4; false, with nothing
// read, when fewer than 4 bytes remain.
bool readI32At(const uint8_t*& cursor, const uint8_t* end, int32_t& out);

}  // namespace KorvaneVX
