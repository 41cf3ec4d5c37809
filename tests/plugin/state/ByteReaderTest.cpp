// The reader every payload codec uses: a failure is final and nothing past the end is read.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "plugin/state/ByteAppend.h"
#include "plugin/state/ByteReader.h"

namespace KorvaneVX {
namespace {

TEST(ByteReader, ReadsLittleEndianValues) {
    std::vector<uint8_t> b;
    appendU32(b, 0xA1B2C3D4u);
    appendDouble(b, 0.1);
    appendString(b, "name");
    b.push_back(0x7E);
    ByteReader r(b);
    uint32_t u = 0;
    uint64_t bits = 0;
    std::string text;
    uint8_t byte = 0;
    EXPECT_TRUE(r.readU32(u));
    EXPECT_EQ(u, 0xA1B2C3D4u);
    EXPECT_TRUE(r.readU64(bits));
    EXPECT_EQ(std::bit_cast<double>(bits), 0.1);
    // The limit is inclusive: a string of 4 bytes passes with a limit of 4.
    EXPECT_TRUE(r.readString(text, 4));
    EXPECT_EQ(text, "name");
    EXPECT_EQ(r.remaining(), 1u);
    EXPECT_TRUE(r.readU8(byte));
    EXPECT_EQ(byte, 0x7E);
    EXPECT_EQ(r.remaining(), 0u);
    // A request for zero bytes succeeds at the very end, even with a null destination.
    EXPECT_TRUE(r.readBytes(nullptr, 0));
    EXPECT_TRUE(r.skip(0));
    EXPECT_TRUE(r.ok);
}

TEST(ByteReader, ShortReadsFailAndStayFailed) {
    // Seven bytes, one short of each 8-byte request below. The string case takes 1, 2, 3, 4 as its
    // length, 67305985, which exceeds both the limit of 100 and the bytes left.
    const std::vector<uint8_t> b = {1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* name;
        bool (*read)(ByteReader&);
    };
    const Case cases[] = {
        {"u64", [](ByteReader& r) { uint64_t v; return r.readU64(v); }},
        {"bytes", [](ByteReader& r) { uint8_t d[8]; return r.readBytes(d, 8); }},
        {"skip", [](ByteReader& r) { return r.skip(8); }},
        {"string", [](ByteReader& r) { std::string s; return r.readString(s, 100); }},
    };
    for (const Case& c : cases) {
        ByteReader r(b);
        EXPECT_FALSE(c.read(r)) << c.name;
        EXPECT_FALSE(r.ok) << c.name;
        uint8_t byte = 0;
        EXPECT_FALSE(r.readU8(byte)) << c.name;  // bytes remain, but the reader has failed
        // Even a zero-byte read, which succeeds on a working reader, is refused after a failure.
        EXPECT_FALSE(r.readBytes(nullptr, 0)) << c.name;
    }
    ByteReader r(b);
    uint32_t u = 0;
    EXPECT_TRUE(r.readU32(u));
    EXPECT_FALSE(r.readU32(u));
    // The failed read consumed nothing: the position stays after the first value with three bytes
    // left.
    EXPECT_EQ(r.pos, 4u);
}

TEST(ByteReader, StringLengthIsBoundedByTheCallerAndTheBytes) {
    std::vector<uint8_t> b;
    appendString(b, std::string(1025, 'x'));
    std::string text = "kept";
    {
        ByteReader r(b);
        EXPECT_FALSE(r.readString(text, 1024));
        // A refused string leaves the caller's text untouched.
        EXPECT_EQ(text, "kept");
    }
    {
        ByteReader r(b);
        EXPECT_TRUE(r.readString(text, 1025));
        EXPECT_EQ(text.size(), 1025u);
    }
    std::vector<uint8_t> huge;
    // Claims 4294967295 bytes with one present. The caller's limit of SIZE_MAX refuses nothing, so
    // the check against the remaining bytes has to.
    appendU32(huge, 0xFFFFFFFFu);
    huge.push_back('x');
    ByteReader r(huge);
    EXPECT_FALSE(r.readString(text, SIZE_MAX));
    ByteReader empty(nullptr, 12);  // no bytes behind it: nothing to read
    EXPECT_EQ(empty.remaining(), 0u);
}

}  // namespace
}  // namespace KorvaneVX
