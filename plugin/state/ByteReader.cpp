/*
 * Decodes numbers, blocks and strings from a byte range. The reads all go through take, which
 * checks the length and moves the position, so a failed claim consumes nothing.
 */
#include "plugin/state/ByteReader.h"

#include <cstring>

namespace KorvaneVX {

// Null bytes count as an empty range, whatever length is given.
ByteReader::ByteReader(const uint8_t* bytes, size_t length)
    : data(bytes), size(bytes != nullptr ? length : 0) {}

ByteReader::ByteReader(const std::vector<uint8_t>& bytes)
    : ByteReader(bytes.data(), bytes.size()) {}

bool ByteReader::take(size_t n, const uint8_t*& start) {
    // Comparing with what remains, not pos + n with size, cannot overflow for a huge n.
    if (!ok || n > remaining()) {
        ok = false;
        return false;
    }
    start = data + pos;
    pos += n;
    return true;
}

bool ByteReader::readU8(uint8_t& value) {
    const uint8_t* p = nullptr;
    if (!take(1, p)) return false;
    value = p[0];
    return true;
}

bool ByteReader::readU32(uint32_t& value) {
    const uint8_t* p = nullptr;
    if (!take(4, p)) return false;
    value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return true;
}

bool ByteReader::readU64(uint64_t& value) {
    const uint8_t* p = nullptr;
    if (!take(8, p)) return false;
    uint64_t v = 0;
    // Starts at the last byte, which is the most significant.
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    value = v;
    return true;
}

bool ByteReader::readBytes(uint8_t* dst, size_t n) {
    const uint8_t* p = nullptr;
    if (!take(n, p)) return false;
    if (n > 0) std::memcpy(dst, p, n);
    return true;
}

bool ByteReader::skip(size_t n) {
    const uint8_t* p = nullptr;
    return take(n, p);
}

bool ByteReader::readString(std::string& text, size_t maxLength) {
    uint32_t length = 0;
    if (!readU32(length)) return false;
    // Refused before any text is claimed or allocated. The length field has already been consumed,
    // and text keeps its old value.
    if (length > maxLength) {
        ok = false;
        return false;
    }
    const uint8_t* p = nullptr;
    if (!take(length, p)) return false;
    if (length > 0) text.assign(reinterpret_cast<const char*>(p), length);
    else text.clear();
    return true;
}

}  // namespace KorvaneVX
