#pragma once
// One entry of a link ring: a sender's key level for one 16-sample block of
// project time, packed with that block's stamp into a single 64-bit word so a
// reader never sees a level under another block's stamp.

#include <bit>
#include <cstdint>
#include <limits>

namespace VxLink {

// Samples per link block: levels are exchanged once per block.
inline constexpr int32_t kLinkBlockSamples = 16;
// Entries per ring: 65536 samples of project time.
inline constexpr int32_t kLinkRingSize = 4096;
// Block number of "nothing written yet".
inline constexpr int64_t kNoLinkStamp = -(int64_t{1} << 62);

struct LinkLevel {
    float level = std::numeric_limits<float>::quiet_NaN();  // key level / the sender's open threshold
    int32_t stamp = -1;                                      // low 32 bits of the block number

    constexpr uint64_t toWord() const {
        return (uint64_t{static_cast<uint32_t>(stamp)} << 32) | std::bit_cast<uint32_t>(level);
    }
    static constexpr LinkLevel fromWord(uint64_t word) {
        return {std::bit_cast<float>(static_cast<uint32_t>(word)), static_cast<int32_t>(word >> 32)};
    }
};

// The stamp a block is written and looked up under.
constexpr int32_t stampOf(int64_t block) { return static_cast<int32_t>(static_cast<uint32_t>(block)); }

// The empty entry: a NaN level with stamp -1.
inline constexpr uint64_t kEmptyLinkWord = LinkLevel{}.toWord();

}  // namespace VxLink
