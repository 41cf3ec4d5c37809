#pragma once
// Four-character codes: the 32-bit number whose most significant byte is the first
// character. Written little-endian like any number, so the stream shows them reversed.

#include <cstdint>
#include <string>

namespace KorvaneVX {

constexpr uint32_t fourcc(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

inline constexpr uint32_t kTagProcessorState = fourcc("KVX1");
inline constexpr uint32_t kTagControllerState = fourcc("KVXG");
inline constexpr uint32_t kTagChunkList = fourcc("KVXX");
inline constexpr uint32_t kTagParams = fourcc("PARM");
inline constexpr uint32_t kTagUiSize = fourcc("UISZ");
inline constexpr uint32_t kTagPreset = fourcc("PRST");

// The four characters, first one first; "?" for every byte outside 0x20..0x7E.
std::string fourccToText(uint32_t tag);

}  // namespace KorvaneVX
