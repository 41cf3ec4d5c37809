#pragma once
// The binary state container both components store in the host: a four-character
// owner magic, a version and a counted list of chunks, each with its own id,
// version and length. Plain bytes in and out; never used in process (it allocates).
//
// Layout (little-endian): magic, version, tag KVXX, chunk count, then per chunk
// id, version, payload length L and L payload bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/state/FourCC.h"

namespace KorvaneVX {

struct StateChunk {
    uint32_t chunkId = 0;  // a four-character code
    uint32_t chunkVersion = 1;
    std::vector<uint8_t> bytes;
};

inline constexpr uint32_t kMaxStateChunks = 4096;

std::vector<uint8_t> buildStateContainer(uint32_t magic, uint32_t version,
                                         const std::vector<StateChunk>& chunks);

// The chunk list part of a container, from the KVXX tag on.
void appendChunkList(std::vector<uint8_t>& bytes, const std::vector<StateChunk>& chunks);

// False only when the block is shorter than 8 bytes or has another magic. A damaged
// or missing chunk list still gives true, with the chunks that could be read.
bool parseStateContainer(const uint8_t* data, size_t size, uint32_t expectedMagic,
                         uint32_t& version, std::vector<StateChunk>& out);

// False, with no chunks, when the KVXX tag is missing. Otherwise true with every whole
// chunk before the first truncated one, at most kMaxStateChunks.
bool parseChunkList(const uint8_t* data, size_t size, std::vector<StateChunk>& out);

// The first chunk with the id, or nullptr.
const StateChunk* findChunk(const std::vector<StateChunk>& chunks, uint32_t id);

}  // namespace KorvaneVX
