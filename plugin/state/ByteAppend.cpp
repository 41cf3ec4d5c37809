/*
 * Builds the byte form of numbers and text by shifting values instead of copying memory, so the
 * result is the same on every machine.
 */
#include "plugin/state/ByteAppend.h"

#include <bit>

namespace KorvaneVX {

void appendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void appendFloat(std::vector<uint8_t>& bytes, float value) {
    appendU32(bytes, std::bit_cast<uint32_t>(value));
}

void appendDouble(std::vector<uint8_t>& bytes, double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
}

void appendString(std::vector<uint8_t>& bytes, std::string_view text) {
    appendU32(bytes, static_cast<uint32_t>(text.size()));
    appendBytes(bytes, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void appendBytes(std::vector<uint8_t>& bytes, const uint8_t* data, size_t n) {
    // An empty view may carry a null pointer, which is not used here.
    if (n == 0) return;
    bytes.insert(bytes.end(), data, data + n);
}

}  // namespace KorvaneVX
