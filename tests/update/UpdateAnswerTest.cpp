// The reply read into a result: JSON strictness, the version gate, the link
// acceptance rule and the cleaning of release notes.

#include <gtest/gtest.h>

#include <string>

#include "update/UpdateAnswer.h"

namespace KorvaneVX {
namespace {

// A refused reply is expected as a default result, so its version, link and notes must be empty as
// well as valid being false.
TEST(UpdateAnswer, ParseReply) {
    struct Case {
        std::string body;
        UpdateResult expected;
    };
    // The version decides: if it is missing, not a string or not a plain version, the whole reply
    // is refused. A bad link or bad notes only empty their own field. Spaces around the version
    // are trimmed but a leading "v" stays. The JSON must be strict, with no comments, trailing
    // comma or second value. The length 18 is 17 characters of JSON plus a NUL, which a plain C
    // string would lose.
    const Case cases[] = {
        {R"({"version":"1.2.0","url":"HTTPS://Example.org/x","notes":"a\nb\r\nc"})",
         {true, "1.2.0", "HTTPS://Example.org/x", "a b c"}},
        {R"( {"version":" v2.0 ","other":[1,{}]} )", {true, "v2.0", "", ""}},
        {R"({"version":"2.0","url":" http://e.org ","notes":7})", {true, "2.0", "http://e.org", ""}},
        {R"({"version":"2.0","url":"ftp://e.org/","notes":null})", {true, "2.0", "", ""}},
        {R"({"version":"2.0","url":["https://e.org/"]})", {true, "2.0", "", ""}},
        {R"({"version":1.2})", {}},
        {R"({"version":"1.2-beta","url":"https://e.org/","notes":"n"})", {}},
        {R"({"url":"https://e.org/"})", {}},
        {R"(["1.2"])", {}},
        {R"("1.2")", {}},
        {R"({"version":"1.2"} {})", {}},
        {R"({"version":"1.2"} // latest)", {}},
        {R"({/* c */"version":"1.2"})", {}},
        {R"({"version":"1.2",})", {}},
        {"", {}},
        {std::string("{\"version\":\"1.2\"}\0", 18), {}},
        {"\xff\xfe{}", {}},
    };
    for (const Case& c : cases) {
        const UpdateResult r = parseUpdateResponse(c.body);
        EXPECT_EQ(r.valid, c.expected.valid) << c.body;
        EXPECT_EQ(r.version, c.expected.version) << c.body;
        EXPECT_EQ(r.url, c.expected.url) << c.body;
        EXPECT_EQ(r.notes, c.expected.notes) << c.body;
    }
}

// The body is the same good one throughout, so the status alone decides; 199 and 300 sit just
// outside the accepted range of 200 to 299.
TEST(UpdateAnswer, OnlyTwoHundredsAreRead) {
    const std::string good = R"({"version":"3.0"})";
    EXPECT_TRUE(resultFromResponse(200, good).valid);
    EXPECT_TRUE(resultFromResponse(299, good).valid);
    for (const int32_t status : {0, 199, 300, 404, 500}) EXPECT_FALSE(resultFromResponse(status, good).valid) << status;
}

TEST(UpdateAnswer, DownloadLinkAcceptance) {
    struct Case {
        std::string link;
        bool accepted;
    };
    const Case cases[] = {
        {"https://a", true},
        {"https://", false},
        {"http://a", true},
        {"http://", false},
        {"HtTpS://example.org/download?v=2&os=win", true},
        {"https://example.org/" + std::string(2048 - 20, 'a'), true},
        {"https://example.org/" + std::string(2049 - 20, 'a'), false},
        {"https://example.org/a b", false},
        {"https://example.org/\tb", false},
        {"https://example.org/\x7f", false},
        {"https://example.org/\x01", false},
        {"https://example.org/caf\xc3\xa9", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org/", false},
        {"data:text/html,x", false},
        {"//example.org/", false},
        {"httpx://example.org", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidDownloadUrl(c.link), c.accepted) << c.link;
}

TEST(UpdateAnswer, NotesCleaning) {
    struct Case {
        std::string notes;
        std::string cleaned;
    };
    const std::string e = "\xc3\xa9";  // two-byte UTF-8
    // A run of whitespace and control characters becomes one space, and none is left at either
    // end; markup stays as text. The limit of 500 counts bytes but never splits a character: after
    // 499 letters the two-byte one would end at 501 and is dropped, after 498 it ends at 500 and
    // stays. A space that lands on byte 500 is trimmed, leaving 499.
    const Case cases[] = {
        {"  One\r\n\r\ntwo\t\x01three \x7f", "One two three"},
        {"<b>New</b>\x1b[31m", "<b>New</b> [31m"},
        {" \t\r\n\x01\x7f ", ""},
        {std::string(600, 'a'), std::string(500, 'a')},
        {std::string(499, 'a') + e + "zz", std::string(499, 'a')},
        {std::string(498, 'a') + e + "zz", std::string(498, 'a') + e},
        {std::string(499, 'a') + " " + std::string(10, 'b'), std::string(499, 'a')},
        {std::string(500, 'a'), std::string(500, 'a')},
        {"caf" + e + "\n" + e, "caf" + e + " " + e},
    };
    // Only the first 40 bytes label a failure, since some inputs run to hundreds.
    for (const Case& c : cases) EXPECT_EQ(sanitizeNotes(c.notes), c.cleaned) << c.notes.substr(0, 40);
}

}  // namespace
}  // namespace KorvaneVX
