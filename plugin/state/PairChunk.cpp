/*
 * Turns a list of pairs into a flat byte payload and back. Writing and reading walk the same order
 * (count, pairs, length, trailing bytes), so a change on one side needs the same change on the
 * other. buildPairChunk wraps the payload in a chunk, and the chunk overload of parsePairChunk
 * unwraps it and drops the trailing bytes.
 */
#include "plugin/state/PairChunk.h"

#include <algorithm>

#include "plugin/state/ByteAppend.h"
#include "plugin/state/ByteReader.h"

namespace KorvaneVX {

void appendPairPayload(std::vector<uint8_t>& bytes, const std::vector<StatePair>& pairs,
                       const std::vector<uint8_t>& trailing) {
    appendU32(bytes, static_cast<uint32_t>(pairs.size()));
    for (const StatePair& pair : pairs) {
        appendU32(bytes, pair.key);
        appendU32(bytes, pair.value);
    }
    appendU32(bytes, static_cast<uint32_t>(trailing.size()));
    appendBytes(bytes, trailing.data(), trailing.size());
}

StateChunk buildPairChunk(uint32_t id, uint32_t version, const std::vector<StatePair>& pairs) {
    StateChunk chunk;
    chunk.chunkId = id;
    chunk.chunkVersion = version;
    appendPairPayload(chunk.bytes, pairs, {});
    return chunk;
}

bool parsePairChunk(const uint8_t* data, size_t size, std::vector<StatePair>& pairs,
                    std::vector<uint8_t>& trailing) {
    pairs.clear();
    trailing.clear();
    ByteReader reader(data, size);
    uint32_t count = 0;
    if (!reader.readU32(count) || count > kMaxStatePairs) return false;
    // Capped by the bytes at hand, so a damaged count reserves little: 65536 stated with 80 bytes
    // left reserves room for 10 pairs.
    pairs.reserve(std::min<size_t>(count, reader.remaining() / 8));
    for (uint32_t i = 0; i < count; ++i) {
        StatePair pair;
        // One check covers both reads, so a cut inside a pair leaves out that pair entirely.
        if (reader.remaining() < 8) return false;
        reader.readU32(pair.key);
        reader.readU32(pair.value);
        pairs.push_back(pair);
    }
    uint32_t length = 0;
    if (!reader.readU32(length) || length > reader.remaining()) return false;
    trailing.resize(length);
    reader.readBytes(trailing.data(), length);
    return true;
}

bool parsePairChunk(const StateChunk& chunk, std::vector<StatePair>& pairs) {
    std::vector<uint8_t> trailing;
    return parsePairChunk(chunk.bytes.data(), chunk.bytes.size(), pairs, trailing);
}

}  // namespace KorvaneVX
