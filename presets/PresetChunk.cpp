/*
 * Turns a loaded preset's name and values into a flat byte string and back. The encoder writes the
 * capped number of entries as the count, so the count always matches what follows it. The decoder
 * fills a local record and moves it out only after the last entry was read, so a payload that
 * fails halfway leaves nothing of itself behind.
 */
#include "presets/PresetChunk.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "plugin/state/ByteAppend.h"
#include "plugin/state/ByteReader.h"

namespace KorvaneVX {

std::vector<uint8_t> encodePresetChunk(const LoadedPresetState& state) {
    const size_t count = std::min(state.values.size(), kMaxPresetChunkValues);
    std::vector<uint8_t> bytes;
    // Four bytes for each of the two counts, then 4 + 8 for an entry: a four-byte name with two
    // values takes 8 + 4 + 24 = 36.
    bytes.reserve(8 + state.name.size() + 12 * count);
    appendString(bytes, state.name);
    appendU32(bytes, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        appendU32(bytes, state.values[i].id);
        appendDouble(bytes, state.values[i].value);
    }
    return bytes;
}

bool decodePresetChunk(const uint8_t* data, size_t size, LoadedPresetState& out) {
    out = LoadedPresetState{};
    if (data == nullptr) return false;
    ByteReader reader(data, size);
    LoadedPresetState decoded;
    uint32_t count = 0;
    if (!reader.readString(decoded.name, kMaxPresetNameBytes) || decoded.name.empty()) return false;
    if (!reader.readU32(count) || count > kMaxPresetChunkValues) return false;
    // Checked before reserving, so a stated count never allocates beyond the bytes.
    if (reader.remaining() / 12 < count) return false;
    decoded.values.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        PresetValue entry;
        uint64_t bits = 0;
        if (!reader.readU32(entry.id) || !reader.readU64(bits)) return false;
        entry.value = std::bit_cast<double>(bits);
        decoded.values.push_back(entry);
    }
    out = std::move(decoded);
    return true;
}

}  // namespace KorvaneVX
