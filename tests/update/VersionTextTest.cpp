// The version grammar, its order, and the white space it ignores.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/VersionText.h"

namespace KorvaneVX {
namespace {

TEST(VersionText, TrimSpaceRemovesOnlySpaceTabLineFeedAndReturn) {
    EXPECT_EQ(trimSpace(" \t\r\n1.2 \n"), "1.2");
    // Vertical tab and form feed stay, although isspace counts them as white space.
    EXPECT_EQ(trimSpace("\v1.2\f"), "\v1.2\f");
    EXPECT_EQ(trimSpace("a b"), "a b");
    EXPECT_EQ(trimSpace(" \t "), "");
}

// A version is one to four numbers with dots between them, after at most one v or V. White space
// is ignored around the whole text but not inside it.
TEST(VersionText, ParseVersionGrammar) {
    struct Case {
        const char* text;
        std::vector<uint32_t> parts;  // empty: must fail
    };
    // Leading zeros are dropped, so 007 is 7. Nine digits is the limit for each number, which
    // keeps it within uint32_t; 1234567890 would fit as well but has ten.
    const Case cases[] = {
        {"1", {1}},
        {"1.2.3.4", {1, 2, 3, 4}},
        {" v1.10 ", {1, 10}},
        {"V007.0", {7, 0}},
        {"\t2.0\r\n", {2, 0}},
        {"999999999", {999999999}},
        {"", {}},
        {"v", {}},
        {"vv1", {}},
        {"1.2.3.4.5", {}},
        {"1..2", {}},
        {".1", {}},
        {"1.", {}},
        {"+1", {}},
        {"-1", {}},
        {"1 .2", {}},
        {"1.2-beta", {}},
        {"1234567890", {}},
        {"\v1", {}},
        {"1,2", {}},
        {"\xd9\xa1", {}},  // a digit outside ASCII
    };
    for (const Case& c : cases) {
        const auto parsed = parseVersion(c.text);
        if (c.parts.empty()) {
            EXPECT_FALSE(parsed) << '"' << c.text << '"';
        } else {
            ASSERT_TRUE(parsed) << '"' << c.text << '"';
            EXPECT_EQ(*parsed, c.parts) << '"' << c.text << '"';
        }
        // Both functions must agree on every text, so that a version judged valid can also be
        // parsed.
        EXPECT_EQ(isValidVersion(c.text), !c.parts.empty()) << '"' << c.text << '"';
    }
}

// Components compare as numbers from the left, so 1.10 is newer than 1.9 although it sorts earlier
// as text. If either side is not a version the answer is false.
TEST(VersionText, IsNewerVersionComparesComponentsWithMissingOnesAsZero) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // The case 010 against 9 shows that a leading zero does not mean octal: read as octal it would
    // be 8 and not newer.
    const Case cases[] = {
        {"1.2", "1.2.0.0", false},    {"1.2.0.0", "1.2", false},   {"1.10", "1.9", true},
        {"v1.10", "1.9", true},       {"1.9", "1.10", false},      {"2", "1.99.99.99", true},
        {"1.1.0.1", "1.1.0.0", true}, {"1.1", "1.1.0.0", false},   {"v1.1.0", "1.1.0.0", false},
        {"1.2", "1.1.0.0", true},     {"1.2", "garbage", false},   {"garbage", "1.0", false},
        {"0.0.0.1", "0", true},       {"010", "9", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace KorvaneVX
