#pragma once
// The pair-chunk payload (the layout of PARM): uint32 count N, N pairs of uint32
// {key, value}, then a uint32 length T and T trailing bytes. PARM pairs are
// {parameter id, bits of the single-precision normalized value}.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/state/StateContainer.h"

namespace KorvaneVX {

struct StatePair {
    uint32_t key = 0;
    uint32_t value = 0;
    bool operator==(const StatePair&) const = default;
};

inline constexpr uint32_t kMaxStatePairs = 65536;

// A PARM pair: the value travels as the float's bit pattern.
inline StatePair floatPair(uint32_t id, float value) { return {id, std::bit_cast<uint32_t>(value)}; }
inline float pairFloat(const StatePair& pair) { return std::bit_cast<float>(pair.value); }

// Count, pairs and an empty trailing block.
StateChunk buildPairChunk(uint32_t id, uint32_t version, const std::vector<StatePair>& pairs);
void appendPairPayload(std::vector<uint8_t>& bytes, const std::vector<StatePair>& pairs,
                       const std::vector<uint8_t>& trailing);

// True only for a whole payload. Pairs read before a failure stay in `pairs`, and
// callers apply them: a cut-off state still restores what it holds.
bool parsePairChunk(const uint8_t* data, size_t size, std::vector<StatePair>& pairs,
                    std::vector<uint8_t>& trailing);
bool parsePairChunk(const StateChunk& chunk, std::vector<StatePair>& pairs);

}  // namespace KorvaneVX
