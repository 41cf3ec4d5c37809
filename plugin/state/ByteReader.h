#pragma once
// Little-endian reader over bytes it does not own. Every read checks the bytes that
// remain first, so no input can make it read past the end; the first failure clears
// `ok` and every later read fails too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KorvaneVX {

struct ByteReader {
    ByteReader(const uint8_t* bytes, size_t length);
    explicit ByteReader(const std::vector<uint8_t>& bytes);

    bool readU8(uint8_t& value);
    bool readU32(uint32_t& value);
    bool readU64(uint64_t& value);  // also how a double's bits are read
    bool readBytes(uint8_t* dst, size_t n);
    bool skip(size_t n);
    // uint32 length, then that many bytes; fails when the length exceeds maxLength.
    bool readString(std::string& text, size_t maxLength);
    size_t remaining() const { return pos < size ? size - pos : 0; }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool ok = true;

private:
    // Claims n bytes: true and their start, or false with ok cleared.
    bool take(size_t n, const uint8_t*& start);
};

}  // namespace KorvaneVX
