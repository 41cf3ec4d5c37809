/*
 * Packs the editor size into 16 bytes and unpacks it again, passing through sanitizeUiSize both
 * ways so that out-of-range values are neither stored nor handed back. The encoder and the decoder
 * rely on the same field order: mode, percent, width, height.
 */
#include "plugin/state/UiSizeChunk.h"

#include <algorithm>
#include <cmath>

#include "plugin/state/ByteAppend.h"

namespace KorvaneVX {

std::vector<uint8_t> encodeUiSizeChunk(const UiSizeSettings& size) {
    const UiSizeSettings s = sanitizeUiSize(size);
    std::vector<uint8_t> bytes;
    bytes.reserve(kUiSizeChunkBytes);
    appendU32(bytes, static_cast<uint32_t>(s.mode));
    appendU32(bytes, static_cast<uint32_t>(static_cast<int32_t>(std::lround(s.scale * 100.0))));
    appendU32(bytes, static_cast<uint32_t>(s.width));
    appendU32(bytes, static_cast<uint32_t>(s.height));
    return bytes;
}

bool readI32At(const uint8_t*& cursor, const uint8_t* end, int32_t& out) {
    if (cursor == nullptr || end - cursor < 4) return false;
    // Built byte by byte, so the result depends neither on the machine's byte order nor on
    // alignment.
    const uint32_t value = static_cast<uint32_t>(cursor[0]) | static_cast<uint32_t>(cursor[1]) << 8 |
                           static_cast<uint32_t>(cursor[2]) << 16 | static_cast<uint32_t>(cursor[3]) << 24;
    out = static_cast<int32_t>(value);
    cursor += 4;
    return true;
}

bool decodeUiSizeChunk(const uint8_t* data, size_t size, UiSizeSettings& out) {
    if (data == nullptr || size < kUiSizeChunkBytes) return false;
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    int32_t mode = 0, percent = 0, width = 0, height = 0;
    if (!readI32At(cursor, end, mode) || !readI32At(cursor, end, percent) || !readI32At(cursor, end, width) ||
        !readI32At(cursor, end, height)) {
        return false;
    }
    // The unsigned cast turns a negative mode into a huge number, so one comparison refuses -1 as
    // well as 2.
    if (static_cast<uint32_t>(mode) >= 2 || percent <= 0 || width <= 0 || height <= 0) return false;
    UiSizeSettings decoded;
    decoded.mode = mode;
    decoded.scale = percent * 0.01;
    decoded.width = width;
    decoded.height = height;
    // Positive values beyond the limits are pulled in, not refused: percent 300 in mode 1 becomes
    // scale 3.0, then 2.0.
    out = sanitizeUiSize(decoded);
    return true;
}

}  // namespace KorvaneVX
