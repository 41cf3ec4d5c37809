#pragma once
// Little-endian writers that append to a byte vector. None can fail.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace KorvaneVX {

void appendU32(std::vector<uint8_t>& bytes, uint32_t value);
void appendFloat(std::vector<uint8_t>& bytes, float value);    // its bit pattern
void appendDouble(std::vector<uint8_t>& bytes, double value);  // its bit pattern, 8 bytes
void appendString(std::vector<uint8_t>& bytes, std::string_view text);  // uint32 length, bytes
void appendBytes(std::vector<uint8_t>& bytes, const uint8_t* data, size_t n);

}  // namespace KorvaneVX
