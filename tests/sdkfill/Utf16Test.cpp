// UTF-8 and UTF-16 conversion: known encodings, replacement of ill-formed
// input, and the String128 limit.

#include "kvx/Utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kvx::Utf16String;

namespace {

// Builds the string byte by byte, so it can hold ill-formed sequences and an embedded NUL, at
// which a plain literal would be cut.
std::string bytes(std::initializer_list<unsigned> list) {
    std::string s;
    for (unsigned b : list) s.push_back(static_cast<char>(b));
    return s;
}

Utf16String units(std::initializer_list<unsigned> list) {
    Utf16String s;
    for (unsigned u : list) s.push_back(static_cast<Steinberg::char16>(u));
    return s;
}

struct Case {
    const char* what;
    std::string utf8;
    Utf16String utf16;
};

// Well-formed text in both encodings (from the Unicode code charts).
TEST(Utf16, KnownEncodingsConvertBothWays) {
    // For U+1F600, 0x1F600 - 0x10000 = 0xF600; its upper ten bits are 0x3D and its lower ten
    // 0x200, which gives the pair D83D DE00. U+FFFF is a noncharacter but still converts, as the
    // last code point that fits one unit.
    const std::vector<Case> cases = {
        {"empty", "", Utf16String()},
        {"ascii", "Gate", units({'G', 'a', 't', 'e'})},
        {"two bytes", bytes({0xC3, 0xA9}), units({0x00E9})},
        {"three bytes", bytes({0xE2, 0x82, 0xAC}), units({0x20AC})},
        {"last BMP", bytes({0xEF, 0xBF, 0xBF}), units({0xFFFF})},
        {"four bytes", bytes({0xF0, 0x9F, 0x98, 0x80}), units({0xD83D, 0xDE00})},
        {"highest", bytes({0xF4, 0x8F, 0xBF, 0xBF}), units({0xDBFF, 0xDFFF})},
        {"mixed", bytes({'a', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 'z'}), units({'a', 0xE9, 0xD83D, 0xDE00, 'z'})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvx::utf8ToUtf16(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(kvx::utf16ToUtf8(c.utf16), c.utf8) << c.what;
    }
}

// Each maximal ill-formed part becomes one U+FFFD, and what follows survives.
TEST(Utf16, IllFormedUtf8IsReplacedPerMaximalPart) {
    const unsigned R = 0xFFFD;
    // The second byte decides how long a part is. E0 needs A0 to BF next, ED needs 80 to 9F and F4
    // needs 80 to 8F; when the next byte is outside that range, the lead stands alone and each
    // continuation after it counts separately. E2 82 is a valid start cut short, so both bytes
    // make one U+FFFD.
    const std::vector<Case> cases = {
        {"stray continuation", bytes({0x80}), units({R})},
        {"overlong slash", bytes({0xC0, 0xAF}), units({R, R})},
        {"overlong three", bytes({0xE0, 0x80, 0xAF}), units({R, R, R})},
        {"overlong four", bytes({0xF0, 0x80, 0x80, 0xAF}), units({R, R, R, R})},
        {"encoded surrogate", bytes({0xED, 0xA0, 0x80}), units({R, R, R})},
        {"above 10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), units({R, R, R, R})},
        {"F5 lead", bytes({0xF5, 0x80}), units({R, R})},
        {"FF byte", bytes({0xFF, 'x'}), units({R, 'x'})},
        {"cut three", bytes({0xE2, 0x82}), units({R})},
        {"cut four then ascii", bytes({0xF0, 0x9F, 0x98, 'x'}), units({R, 'x'})},
        {"cut by lead", bytes({0xE2, 0xC3, 0xA9}), units({R, 0xE9})},
        {"NUL kept", bytes({'a', 0x00, 'b'}), units({'a', 0, 'b'})},
    };
    for (const Case& c : cases) EXPECT_EQ(kvx::utf8ToUtf16(c.utf8), c.utf16) << c.what;
}

TEST(Utf16, LoneSurrogatesBecomeReplacementCharacters) {
    const std::string R = bytes({0xEF, 0xBF, 0xBD});
    // In the last row the first high surrogate is alone because another high follows; the second
    // must still pair with the low one.
    const std::vector<Case> cases = {
        {"high at end", "a" + R, units({'a', 0xD83D})},
        {"low alone", R + "b", units({0xDE00, 'b'})},
        {"high then ascii", R + "A", units({0xD83D, 'A'})},
        {"reversed pair", R + R, units({0xDE00, 0xD83D})},
        {"two highs then low", R + bytes({0xF0, 0x9F, 0x98, 0x80}), units({0xD83D, 0xD83D, 0xDE00})},
    };
    for (const Case& c : cases) EXPECT_EQ(kvx::utf16ToUtf8(c.utf16), c.utf8) << c.what;
}

// Independent of the code under test: the UTF-16 form and UTF-8 length of
// every scalar value follow from its number alone.
TEST(Utf16, EveryScalarValueRoundTripsWithTheRightLength) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not scalar values: they would come back as U+FFFD and fail the round
        // trip.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        Utf16String u;
        if (cp < 0x10000) {
            u.push_back(static_cast<Steinberg::char16>(cp));
        } else {
            // Taking off 0x10000 leaves 20 bits, split ten and ten. For 0x10FFFF that is 0xFFFFF,
            // giving DBFF DFFF.
            u.push_back(static_cast<Steinberg::char16>(0xD800 + ((cp - 0x10000) >> 10)));
            u.push_back(static_cast<Steinberg::char16>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        const std::string s = kvx::utf16ToUtf8(u);
        const std::size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // ASSERT stops at the first mismatch, so a broken converter does not report over a million
        // failures.
        ASSERT_EQ(s.size(), length) << std::hex << static_cast<unsigned>(cp);
        ASSERT_EQ(kvx::utf8ToUtf16(s), u) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(Utf16, String128HoldsAtMost127UnitsAndNeverHalfAPair) {
    const std::string emoji = bytes({0xF0, 0x9F, 0x98, 0x80});
    const auto A = static_cast<Steinberg::char16>('a');
    struct Limit {
        const char* what;
        std::string text;
        Utf16String expected;
    };
    // One of the 128 units is kept for the zero. 125 letters plus a pair make 127 and fit; 126
    // plus a pair would make 128, so the pair goes as a whole, and the text ends there even though
    // a following b would still fit.
    const std::vector<Limit> cases = {
        {"127 ascii", std::string(127, 'a'), Utf16String(127, A)},
        {"200 ascii", std::string(200, 'a'), Utf16String(127, A)},
        {"pair ends at 127", std::string(125, 'a') + emoji, Utf16String(125, A) + units({0xD83D, 0xDE00})},
        {"pair would cross 127", std::string(126, 'a') + emoji + "b", Utf16String(126, A)},
        {"nothing after a dropped pair", std::string(126, 'a') + emoji + emoji, Utf16String(126, A)},
    };
    for (const Limit& c : cases) {
        Steinberg::Vst::String128 out;
        // A nonzero fill, so the zero checked below must come from the call.
        std::fill(std::begin(out), std::end(out), static_cast<Steinberg::char16>(0x7777));
        kvx::utf8ToString128(c.text, out);
        EXPECT_EQ(Utf16String(out), c.expected) << c.what;
        EXPECT_EQ(out[c.expected.size()], 0) << c.what;
    }
}

TEST(Utf16, FixedBufferFormWritesWithinCapacity) {
    Steinberg::char16 buf[4] = {9, 9, 9, 9};
    // With capacity 0 not even the zero is written, so the 9 stays; capacity 1 has room for the
    // zero alone.
    EXPECT_EQ(kvx::utf8ToUtf16("abc", buf, 0), 0u);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(kvx::utf8ToUtf16("abc", buf, 1), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(kvx::utf8ToUtf16("abcdef", buf, 4), 3u);
    EXPECT_EQ(Utf16String(buf), units({'a', 'b', 'c'}));
    // Two letters, a pair and the zero need five units, so the pair is dropped and 2 is returned.
    EXPECT_EQ(kvx::utf8ToUtf16(bytes({'a', 'b', 0xF0, 0x9F, 0x98, 0x80}), buf, 4), 2u);
    EXPECT_EQ(kvx::utf8ToUtf16("abc", nullptr, 4), 0u);
}

TEST(Utf16, String128ReadsUpToTheZeroOrAll128Units) {
    Steinberg::Vst::String128 s;
    std::fill(std::begin(s), std::end(s), static_cast<Steinberg::char16>('x'));
    EXPECT_EQ(kvx::string128ToUtf8(s), std::string(128, 'x'));  // no terminator: stops at the end
    s[3] = 0;
    EXPECT_EQ(kvx::string128ToUtf8(s), "xxx");
    // s now reads D83D, x, x, 0: the lone high surrogate becomes one U+FFFD and must not swallow
    // the x after it.
    s[0] = 0xD83D;
    EXPECT_EQ(kvx::string128ToUtf8(s), bytes({0xEF, 0xBF, 0xBD, 'x', 'x'}));
}

}  // namespace
