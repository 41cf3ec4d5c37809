// The state container: exact bytes of what we write, and what a damaged block gives.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "plugin/state/ByteAppend.h"
#include "plugin/state/FourCC.h"
#include "plugin/state/PairChunk.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/state/StateContainer.h"

namespace KorvaneVX {
namespace {

using Bytes = std::vector<uint8_t>;

// A copy in a heap block of exactly n bytes, so a read past its end is caught.
struct ExactCopy {
    // Requires n to be no larger than bytes.size(), since the copy takes the first n bytes
    // unchecked. With n below the full size it stands for a truncated block. An empty copy still
    // owns one byte, but size stays 0, so a parser is told that nothing is there.
    ExactCopy(const Bytes& bytes, size_t n) : data(new uint8_t[n == 0 ? 1 : n]), size(n) {
        // The data() of an empty vector may be null, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (n > 0) std::memcpy(data.get(), bytes.data(), n);
    }
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

// Low byte first: each cast keeps the lowest 8 bits of the shifted value, so 0x1D8 becomes D8 01
// 00 00.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Pair k, counted from 0, carries k/64 as float bits. Sixty-fourths are exact in binary, so the
// running sum picks up no rounding error and a test may compare with the bits of 36.0f / 64.0f.
std::vector<StatePair> processorPairs() {
    std::vector<StatePair> pairs;
    float v = 0.0f;
    for (const ParamId id : kParamIdList) {
        pairs.push_back({id, std::bit_cast<uint32_t>(v)});
        v += 1.0f / 64.0f;
    }
    return pairs;
}

// The exact copy is freed on return, so what the tests read from chunks afterwards must not point
// into it.
bool parseContainer(const Bytes& bytes, uint32_t magic, uint32_t& version, std::vector<StateChunk>& chunks) {
    const ExactCopy copy(bytes, bytes.size());
    return parseStateContainer(copy.data.get(), copy.size, magic, version, chunks);
}

// Works like parseContainer, for the payload of one pair chunk without its 12-byte chunk header.
bool parsePairs(const Bytes& payload, std::vector<StatePair>& pairs, Bytes& trailing) {
    const ExactCopy copy(payload, payload.size());
    return parsePairChunk(copy.data.get(), copy.size, pairs, trailing);
}

TEST(StateContainer, ProcessorStateIsFiveHundredBytesWithTagsReversed) {
    const auto pairs = processorPairs();
    const Bytes state = buildStateContainer(kTagProcessorState, 1, {buildPairChunk(kTagParams, 1, pairs)});
    // 8 bytes of magic and version, 8 of list tag and count, 12 of chunk header and 472 of
    // payload. The payload is a 4-byte count, 58 pairs of 8 bytes and a 4-byte trailing length.
    ASSERT_EQ(state.size(), 500u);
    const Bytes header(state.begin(), state.begin() + 32);
    // Each tag is a little-endian number, so its last character comes first in memory. The payload
    // size D8 01 is 0x1D8, or 472, and the 58 after it is already the payload's pair count.
    const Bytes expected = {'1', 'X', 'V', 'K', 1, 0, 0, 0, 'X', 'X', 'V', 'K', 1,    0, 0, 0,
                            'M', 'R', 'A', 'P', 1, 0, 0, 0, 0xD8, 1, 0,   0,   58, 0, 0, 0};
    EXPECT_EQ(header, expected);
    EXPECT_EQ(state[16], 0x4D);
    EXPECT_EQ(state[19], 0x50);
    EXPECT_EQ(Bytes(state.begin() + 32, state.begin() + 40), concat({le32(100), le32(0)}));
    // Pairs start at byte 32, so pair 36 is at 32 + 288 = 320. Its id is 1 although the first pair
    // has id 100: pairs stand in the order given, not sorted by id.
    EXPECT_EQ(Bytes(state.begin() + 32 + 36 * 8, state.begin() + 40 + 36 * 8),
              concat({le32(1), le32(std::bit_cast<uint32_t>(36.0f / 64.0f))}));
    // The payload ends with the length of its trailing block, which is written even when that
    // block is empty.
    EXPECT_EQ(Bytes(state.end() - 4, state.end()), le32(0));

    uint32_t version = 0;
    std::vector<StateChunk> chunks;
    ASSERT_TRUE(parseContainer(state, kTagProcessorState, version, chunks));
    EXPECT_EQ(version, 1u);
    const StateChunk* parm = findChunk(chunks, kTagParams);
    ASSERT_NE(parm, nullptr);
    EXPECT_EQ(parm->chunkVersion, 1u);
    std::vector<StatePair> back;
    EXPECT_TRUE(parsePairChunk(*parm, back));
    EXPECT_EQ(back, pairs);
}

TEST(StateContainer, ShortOrForeignBlocksAreRefused) {
    // Stale values on purpose: the parser has to overwrite the version and drop the old chunk,
    // even where no list follows.
    uint32_t version = 77;
    std::vector<StateChunk> chunks{StateChunk{}};
    // Eight bytes, magic and version, are the shortest block accepted. The version is reported,
    // not judged, so 0xDEADBEEF passes.
    const Bytes eight = concat({le32(kTagProcessorState), le32(0xDEADBEEF)});
    EXPECT_TRUE(parseContainer(eight, kTagProcessorState, version, chunks));
    EXPECT_EQ(version, 0xDEADBEEFu);
    EXPECT_TRUE(chunks.empty());

    for (size_t n = 0; n < 8; ++n) {
        // Filled again on each pass, so that every refusal has to empty the list itself.
        chunks.assign(1, StateChunk{});
        EXPECT_FALSE(parseContainer(Bytes(eight.begin(), eight.begin() + n), kTagProcessorState, version, chunks)) << n;
        EXPECT_TRUE(chunks.empty());
    }
    EXPECT_FALSE(parseContainer(eight, kTagControllerState, version, chunks));
    EXPECT_FALSE(parseStateContainer(nullptr, 0, kTagProcessorState, version, chunks));
}

TEST(StateContainer, RightMagicWithGarbageListHoldsNoChunks) {
    // The return value depends on the eight header bytes alone. Ten bytes that do not start with
    // the list tag cost the chunks, not the success.
    const Bytes block = concat({le32(kTagControllerState), le32(1), {'g', 'a', 'r', 'b', 'a', 'g', 'e', '!', 9, 9}});
    uint32_t version = 0;
    std::vector<StateChunk> chunks;
    EXPECT_TRUE(parseContainer(block, kTagControllerState, version, chunks));
    EXPECT_TRUE(chunks.empty());
    // The tag alone, without a count, is a list of nothing.
    EXPECT_TRUE(parseContainer(concat({le32(kTagControllerState), le32(1), le32(kTagChunkList)}),
                               kTagControllerState, version, chunks));
    EXPECT_TRUE(chunks.empty());
}

// A chunk is id, version and payload size, 4 bytes each, then the payload, so it takes 12 bytes
// more than its payload.
Bytes chunkBytes(uint32_t id, uint32_t version, const Bytes& payload) {
    return concat({le32(id), le32(version), le32(static_cast<uint32_t>(payload.size())), payload});
}

TEST(ChunkList, TruncatedChunksKeepTheWholeOnesBeforeThem) {
    const Bytes whole = concat({le32(kTagChunkList), le32(5), chunkBytes(kTagUiSize, 1, Bytes(16, 0xAA)),
                                chunkBytes(kTagPreset, 3, {1, 2, 3}), chunkBytes(fourcc("ABCD"), 1, Bytes(10, 7))});
    // The list header takes 8 bytes, the first chunk 12 + 16 = 28 and the second 12 + 3 = 15, so
    // the third starts at 51 of 73.
    const size_t thirdStart = 8 + 28 + 15;
    // Cuts from 51 to 72 end before the third chunk, inside its header and inside its payload. In
    // each case it is dropped whole, and the call still succeeds.
    for (size_t cut = thirdStart; cut < whole.size(); ++cut) {
        std::vector<StateChunk> chunks;
        const ExactCopy copy(whole, cut);
        EXPECT_TRUE(parseChunkList(copy.data.get(), copy.size, chunks)) << cut;
        ASSERT_EQ(chunks.size(), 2u) << cut;
        EXPECT_EQ(chunks[0].bytes, Bytes(16, 0xAA));
        EXPECT_EQ(chunks[1].chunkId, kTagPreset);
        EXPECT_EQ(chunks[1].chunkVersion, 3u);
        EXPECT_EQ(chunks[1].bytes, (Bytes{1, 2, 3}));
    }
    std::vector<StateChunk> chunks;
    EXPECT_TRUE(parseChunkList(whole.data(), whole.size(), chunks));
    EXPECT_EQ(chunks.size(), 3u);  // the stated 5 were never there
}

TEST(ChunkList, NeverReadsMoreThan4096Chunks) {
    // Both the stated million and the 5000 chunks really present exceed 4096, so neither the count
    // nor the end of the data can be what stops the reader.
    Bytes list = concat({le32(kTagChunkList), le32(1000000)});
    for (uint32_t i = 0; i < 5000; ++i) {
        const Bytes chunk = chunkBytes(i, 1, le32(i));
        list.insert(list.end(), chunk.begin(), chunk.end());
    }
    std::vector<StateChunk> chunks;
    EXPECT_TRUE(parseChunkList(list.data(), list.size(), chunks));
    ASSERT_EQ(chunks.size(), 4096u);
    // Ids equal positions, so a last id of 4095 shows that the first 4096 chunks were kept.
    EXPECT_EQ(chunks.back().chunkId, 4095u);
    EXPECT_EQ(chunks.back().bytes, le32(4095));
}

TEST(ChunkList, MissingTagGivesFalseAndNoChunks) {
    std::vector<StateChunk> chunks{StateChunk{}};
    // Only the last letter of the tag differs; the count and the chunk after it are well formed.
    const Bytes wrong = concat({le32(fourcc("KVXY")), le32(1), chunkBytes(kTagParams, 1, {})});
    EXPECT_FALSE(parseChunkList(wrong.data(), wrong.size(), chunks));
    EXPECT_TRUE(chunks.empty());
    const Bytes three = {'X', 'X', 'V'};
    EXPECT_FALSE(parseChunkList(three.data(), three.size(), chunks));
    EXPECT_FALSE(parseChunkList(nullptr, 0, chunks));
}

TEST(ChunkList, FindChunkSeesOnlyTheFirstOfAnId) {
    // Two chunks share an id, and the later one has the higher version: position decides, not
    // version.
    const std::vector<StateChunk> chunks = {{kTagUiSize, 1, {1}}, {kTagPreset, 1, {2}}, {kTagUiSize, 2, {3}}};
    ASSERT_NE(findChunk(chunks, kTagUiSize), nullptr);
    EXPECT_EQ(findChunk(chunks, kTagUiSize)->bytes, Bytes{1});
    EXPECT_EQ(findChunk(chunks, kTagParams), nullptr);
}

TEST(PairChunk, DamagedPayloadsKeepThePairsRead) {
    std::vector<StatePair> pairs;
    Bytes trailing;

    // All 65537 pairs and the trailing length are present, so only the count is over the limit.
    // Such a count is refused before any pair is kept, unlike a payload that merely ends early.
    Bytes tooMany;
    appendU32(tooMany, 65537);
    for (uint32_t i = 0; i < 65537; ++i) {
        appendU32(tooMany, i);
        appendU32(tooMany, i);
    }
    appendU32(tooMany, 0);
    EXPECT_FALSE(parsePairs(tooMany, pairs, trailing));
    EXPECT_TRUE(pairs.empty());

    // The largest count accepted. The zero fill supplies the 65536 pairs and a trailing length of
    // 0.
    Bytes most = le32(65536);
    most.resize(4 + 65536 * 8 + 4, 0);
    EXPECT_TRUE(parsePairs(most, pairs, trailing));
    EXPECT_EQ(pairs.size(), 65536u);

    // The count promises 58 pairs but ten follow. The result is false, yet the ten stay usable,
    // the last with id 100 + 9 = 109.
    Bytes tenOf58 = le32(58);
    for (uint32_t i = 0; i < 10; ++i) tenOf58 = concat({tenOf58, le32(100 + i), le32(i)});
    EXPECT_FALSE(parsePairs(tenOf58, pairs, trailing));
    ASSERT_EQ(pairs.size(), 10u);
    EXPECT_EQ(pairs[9], (StatePair{109, 9}));
    tenOf58.insert(tenOf58.end(), {1, 2, 3, 4, 5});  // half a pair more changes nothing
    EXPECT_FALSE(parsePairs(tenOf58, pairs, trailing));
    EXPECT_EQ(pairs.size(), 10u);

    // Both pairs are whole, but without the trailing length the payload still counts as damaged.
    Bytes noTrailer = le32(2);
    noTrailer = concat({noTrailer, le32(1), le32(11), le32(2), le32(22)});
    EXPECT_FALSE(parsePairs(noTrailer, pairs, trailing));
    EXPECT_EQ(pairs, (std::vector<StatePair>{{1, 11}, {2, 22}}));
    noTrailer.insert(noTrailer.end(), {0, 0, 0});  // three of the four length bytes
    EXPECT_FALSE(parsePairs(noTrailer, pairs, trailing));
    EXPECT_EQ(pairs.size(), 2u);

    // The trailing length says 4 and three bytes follow: the pair is kept, while the partial block
    // is not handed out.
    const Bytes shortTrailer = concat({le32(1), le32(5), le32(6), le32(4), {9, 9, 9}});
    EXPECT_FALSE(parsePairs(shortTrailer, pairs, trailing));
    EXPECT_EQ(pairs.size(), 1u);
    EXPECT_TRUE(trailing.empty());

    // Fewer than four bytes hold no count. The pair left by the case before must be gone too.
    for (size_t n = 0; n < 4; ++n) {
        EXPECT_FALSE(parsePairs(Bytes(n, 0), pairs, trailing)) << n;
        EXPECT_TRUE(pairs.empty());
    }
}

TEST(PairChunk, TrailingBlockRoundTrips) {
    Bytes payload;
    // 0xFFFFFFFF would be a NaN if read as a float; it must come back bit for bit, because pairs
    // carry raw bits. Id 7 before id 0 checks that the order is kept.
    const std::vector<StatePair> pairs = {{7, 0xFFFFFFFF}, {0, 1}};
    appendPairPayload(payload, pairs, {0xDE, 0xAD});
    EXPECT_EQ(payload, concat({le32(2), le32(7), le32(0xFFFFFFFF), le32(0), le32(1), le32(2), {0xDE, 0xAD}}));
    std::vector<StatePair> back;
    Bytes trailing;
    EXPECT_TRUE(parsePairs(payload, back, trailing));
    EXPECT_EQ(back, pairs);
    EXPECT_EQ(trailing, (Bytes{0xDE, 0xAD}));
    payload.push_back(0x55);  // bytes after the trailing block are not the reader's business
    EXPECT_TRUE(parsePairs(payload, back, trailing));
    // No pairs still make 8 bytes of payload: a zero count and a zero trailing length.
    EXPECT_EQ(buildPairChunk(kTagParams, 1, {}).bytes, concat({le32(0), le32(0)}));
}

TEST(StateContainer, EveryPrefixOfAStateParsesWithinItsBytes) {
    const Bytes state = buildStateContainer(
        kTagControllerState, 1,
        {{kTagUiSize, 1, Bytes(16, 3)}, buildPairChunk(kTagParams, 1, processorPairs()), {kTagPreset, 1, {}}});
    // Runs up to and including the full size. Each prefix gets its own exact copy in
    // parseContainer, so a read past any cut shows.
    for (size_t n = 0; n <= state.size(); ++n) {
        uint32_t version = 0;
        std::vector<StateChunk> chunks;
        const bool ok = parseContainer(Bytes(state.begin(), state.begin() + n), kTagControllerState, version, chunks);
        EXPECT_EQ(ok, n >= 8) << n;
        // The list header ends at 16, the first chunk at 16 + 28 = 44 and the second at 44 + 12 +
        // 472 = 528. The third has an empty payload and is complete at 540, the full size, once
        // its 12 header bytes are there.
        const size_t expectedChunks = n >= 16 + 28 ? (n >= 16 + 28 + 12 + 472 ? (n == state.size() ? 3 : 2) : 1) : 0;
        EXPECT_EQ(chunks.size(), expectedChunks) << n;
        // The second chunk appears only when whole, so its pairs must parse without loss.
        if (chunks.size() >= 2) {
            std::vector<StatePair> pairs;
            EXPECT_TRUE(parsePairChunk(chunks[1], pairs));
            EXPECT_EQ(pairs.size(), 58u);
        }
    }
}

TEST(FourCC, TextShowsCharactersFirstFirst) {
    // The first character sits in the highest byte: 0x50 is 'P'. Text is read from that end, the
    // reverse of the order in memory.
    EXPECT_EQ(kTagParams, 0x5041524Du);
    EXPECT_EQ(fourccToText(kTagParams), "PARM");
    EXPECT_EQ(fourccToText(fourcc("KVXG")), "KVXG");
    // Byte 0x07 is a control character and becomes '?', while the space 0x20 is kept. The next
    // line checks the upper end, where 0x7E is still shown and 0x7F is not.
    EXPECT_EQ(fourccToText(0x41074220u), "A?B ");
    EXPECT_EQ(fourccToText(0x7F80FF7Eu), "???~");
}

TEST(ByteAppend, WritesLittleEndianBitPatterns) {
    Bytes b;
    appendU32(b, 0x11223344u);
    appendFloat(b, 1.0f);
    appendDouble(b, -2.0);
    appendString(b, "ab");
    appendBytes(b, nullptr, 0);
    appendString(b, "");
    // 1.0f is 0x3F800000 and -2.0 has C0 as its top byte. "ab" is a 4-byte length and two
    // characters without a terminator, the null append adds nothing, and the empty string is just
    // a zero length.
    const Bytes expected = {0x44, 0x33, 0x22, 0x11, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0,
                            2,    0,    0,    0,    'a', 'b', 0, 0, 0, 0};
    EXPECT_EQ(b, expected);
}

}  // namespace
}  // namespace KorvaneVX
