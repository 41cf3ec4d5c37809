/*
 * Serialises versioned chunks behind an owner magic and reads them back tolerantly.
 * buildStateContainer writes the header and leaves the list to appendChunkList;
 * parseStateContainer checks the header, then hands the remaining bytes to parseChunkList and
 * ignores its result. findChunk then picks single chunks out of the parsed list.
 */
#include "plugin/state/StateContainer.h"

#include <algorithm>
#include <utility>

#include "plugin/state/ByteAppend.h"
#include "plugin/state/ByteReader.h"

namespace KorvaneVX {

void appendChunkList(std::vector<uint8_t>& bytes, const std::vector<StateChunk>& chunks) {
    appendU32(bytes, kTagChunkList);
    appendU32(bytes, static_cast<uint32_t>(chunks.size()));
    for (const StateChunk& chunk : chunks) {
        appendU32(bytes, chunk.chunkId);
        appendU32(bytes, chunk.chunkVersion);
        // The length ahead of the payload lets a reader step over a chunk whose id it does not
        // know.
        appendU32(bytes, static_cast<uint32_t>(chunk.bytes.size()));
        appendBytes(bytes, chunk.bytes.data(), chunk.bytes.size());
    }
}

std::vector<uint8_t> buildStateContainer(uint32_t magic, uint32_t version,
                                         const std::vector<StateChunk>& chunks) {
    std::vector<uint8_t> bytes;
    appendU32(bytes, magic);
    appendU32(bytes, version);
    appendChunkList(bytes, chunks);
    return bytes;
}

bool parseStateContainer(const uint8_t* data, size_t size, uint32_t expectedMagic,
                         uint32_t& version, std::vector<StateChunk>& out) {
    out.clear();
    ByteReader reader(data, size);
    uint32_t magic = 0;
    if (!reader.readU32(magic) || magic != expectedMagic) return false;
    uint32_t storedVersion = 0;
    if (!reader.readU32(storedVersion)) return false;
    // Set only once both header fields were read, so a refused block leaves the caller's version
    // untouched.
    version = storedVersion;
    // The owner is known from here on; a damaged chunk list only means fewer chunks.
    parseChunkList(reader.data + reader.pos, reader.remaining(), out);
    return true;
}

bool parseChunkList(const uint8_t* data, size_t size, std::vector<StateChunk>& out) {
    out.clear();
    ByteReader reader(data, size);
    uint32_t tag = 0;
    if (!reader.readU32(tag) || tag != kTagChunkList) return false;
    uint32_t stated = 0;
    if (!reader.readU32(stated)) return true;
    const uint32_t count = std::min(stated, kMaxStateChunks);
    for (uint32_t i = 0; i < count; ++i) {
        StateChunk chunk;
        uint32_t length = 0;
        // The length is compared with the bytes left before resize uses it: a stated 100 with 40
        // left ends the loop instead of allocating 100 bytes, and the chunks already in out stay.
        if (!reader.readU32(chunk.chunkId) || !reader.readU32(chunk.chunkVersion) ||
            !reader.readU32(length) || length > reader.remaining()) {
            break;
        }
        chunk.bytes.resize(length);
        reader.readBytes(chunk.bytes.data(), length);
        out.push_back(std::move(chunk));
    }
    return true;
}

// The pointer leads into chunks and holds only while that vector lives unchanged.
const StateChunk* findChunk(const std::vector<StateChunk>& chunks, uint32_t id) {
    for (const StateChunk& chunk : chunks) {
        if (chunk.chunkId == id) return &chunk;
    }
    return nullptr;
}

}  // namespace KorvaneVX
