// libFuzzer target over the state-container readers. Besides the sanitizers'
// checks it traps when what was read does not write back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/state/ByteAppend.h"
#include "plugin/state/ByteReader.h"
#include "plugin/state/PairChunk.h"
#include "plugin/state/StateContainer.h"

using namespace KorvaneVX;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// A whole pair payload must write back to exactly the bytes it was read from.
void checkPairs(const uint8_t* data, size_t size) {
    std::vector<StatePair> pairs;
    std::vector<uint8_t> trailing;
    const bool whole = parsePairChunk(data, size, pairs, trailing);
    require(pairs.size() <= kMaxStatePairs);
    require(pairs.size() * 8 <= size);
    if (!whole) return;
    std::vector<uint8_t> again;
    appendPairPayload(again, pairs, trailing);
    require(again.size() <= size && std::memcmp(again.data(), data, again.size()) == 0);
}

// Every chunk read must write back to the bytes it came from, in order.
void checkChunkList(const uint8_t* data, size_t size) {
    std::vector<StateChunk> chunks;
    if (!parseChunkList(data, size, chunks)) {
        require(chunks.empty());
        return;
    }
    require(chunks.size() <= kMaxStateChunks);
    if (size < 8) {  // a tag without a count lists nothing
        require(chunks.empty());
        return;
    }
    std::vector<uint8_t> again;
    appendChunkList(again, chunks);
    // The stated count may differ from what was read; the chunks themselves may not.
    require(again.size() <= size);
    require(std::memcmp(again.data(), data, 4) == 0);
    require(std::memcmp(again.data() + 8, data + 8, again.size() - 8) == 0);
    for (const StateChunk& chunk : chunks) checkPairs(chunk.bytes.data(), chunk.bytes.size());
}

void checkContainer(const uint8_t* data, size_t size, uint32_t magic) {
    uint32_t version = 0;
    std::vector<StateChunk> chunks;
    const bool ok = parseStateContainer(data, size, magic, version, chunks);
    require(ok == (size >= 8 && data[0] == (magic & 0xFF) && data[1] == ((magic >> 8) & 0xFF) &&
                   data[2] == ((magic >> 16) & 0xFF) && data[3] == (magic >> 24)));
    if (!ok) {
        require(chunks.empty());
        return;
    }
    if (const StateChunk* parm = findChunk(chunks, kTagParams)) {
        std::vector<StatePair> pairs;
        parsePairChunk(*parm, pairs);
    }
}

// The reader's own operations, driven by the input's first bytes.
void checkReader(const uint8_t* data, size_t size) {
    if (size < 2) return;
    ByteReader reader(data + 2, size - 2);
    uint8_t ops = data[0];
    const size_t maxLength = data[1];
    for (int i = 0; i < 8 && reader.ok; ++i, ops = static_cast<uint8_t>(ops >> 1 | ops << 7)) {
        const size_t before = reader.remaining();
        uint32_t u32 = 0;
        uint64_t u64 = 0;
        uint8_t u8 = 0;
        std::string text;
        uint8_t buffer[16];
        switch ((ops + i) % 6) {
            case 0: reader.readU32(u32); break;
            case 1: reader.readU64(u64); break;
            case 2: reader.readU8(u8); break;
            case 3: reader.readString(text, maxLength); break;
            case 4: reader.readBytes(buffer, ops % sizeof buffer); break;
            default: reader.skip(ops); break;
        }
        require(reader.remaining() <= before && reader.pos <= reader.size);
        require(text.size() <= maxLength);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkContainer(data, size, kTagProcessorState);
    checkContainer(data, size, kTagControllerState);
    checkChunkList(data, size);
    checkPairs(data, size);
    checkReader(data, size);
    return 0;
}
