// The plain-text helpers and the two update files: exact writers, tolerant
// readers, and the size limit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/update/UpdateTestSupport.h"
#include "update/TextFile.h"
#include "update/UpdateFiles.h"

namespace KorvaneVX {
namespace {

// A line feed ends a line and carriage returns are dropped, so text with Windows or Unix line ends
// gives the same list. A line feed at the very end closes the last line without opening an empty
// one.
TEST(UpdateTextHelpers, SplitLines) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(splitLines("a\n\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(splitLines("a\n"), (Lines{"a"}));
    // No text means no lines, while the lone line feed below means one empty line.
    EXPECT_EQ(splitLines(""), Lines{});
    EXPECT_EQ(splitLines("a\r\nb\r"), (Lines{"a", "b"}));
    EXPECT_EQ(splitLines("\n"), (Lines{""}));
    EXPECT_EQ(splitLines("x\ry"), (Lines{"xy"}));
}

// White space around the number and one sign are accepted, and at most 18 digits. Any 18-digit
// number fits in int64_t, so the digit count alone rules out overflow; 1000000000000000000 would
// still fit, but has 19 digits and is refused.
TEST(UpdateTextHelpers, ParseInt64) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {" 42\t", true, 42},
        {"-5", true, -5},
        {"+7", true, 7},
        {"999999999999999999", true, 999999999999999999},  // 18 digits
        {"1000000000000000000", false, 0},                 // 19 digits
        {"-99999999999999999", true, -99999999999999999},
        {"", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
    };
    for (const Case& c : cases) {
        // The preset 123 shows that a refused text leaves the output as it was, so a default put
        // there beforehand survives.
        int64_t value = 123;
        EXPECT_EQ(parseInt64(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 123) << '"' << c.text << '"';
    }
}

TEST(UpdateSettingsFile, WriterFormat) {
    EXPECT_EQ(formatUpdateSettings({}), "korvanevx-update-settings 1\ncheck=1\nskip=\nremind_until=0\n");
    // The skipped version is trimmed before it is written, but its leading v stays.
    EXPECT_EQ(formatUpdateSettings({false, " v2.0 ", 1700000000}),
              "korvanevx-update-settings 1\ncheck=0\nskip=v2.0\nremind_until=1700000000\n");
    // Values the reader would not take are not written: 2.0-beta is no version and becomes an
    // empty skip, and the negative time becomes 0.
    EXPECT_EQ(formatUpdateSettings({true, "2.0-beta", -5}),
              "korvanevx-update-settings 1\ncheck=1\nskip=\nremind_until=0\n");
}

// Reading starts from the defaults (check on, nothing skipped, no reminder), and a line changes a
// field only if its value is good. The header is not required, keys are case-sensitive, and the
// last good line for a key wins: remind_until of 50, 0 and -5 in turn leaves 50.
TEST(UpdateSettingsFile, TolerantReader) {
    struct Case {
        const char* text;
        UpdateSettings expected;
    };
    const Case cases[] = {
        {"", {}},
        {"korvanevx-update-settings 1\ncheck=0\nskip=1.2\nremind_until=99\n", {false, "1.2", 99}},
        {"korvanevx-update-settings 1\r\ncheck=0\r\nskip=1.2\r\nremind_until=99\r\n", {false, "1.2", 99}},
        {"check=yes\n", {}},
        {"  check  =  0  \n", {false, "", 0}},
        {"Check=0\n", {}},
        {"skip=v1.2\n", {true, "v1.2", 0}},
        {"skip=1.2\nskip=1.2.3.4.5\n", {true, "1.2", 0}},
        {"skip=1.2\nskip=\n", {true, "1.2", 0}},
        {"remind_until=50\nremind_until=0\nremind_until=-5\n", {true, "", 50}},
        {"remind_until=1234567890123456789\n", {}},
        {"anything at all\ncheck=0\n", {false, "", 0}},
        {"check=0 header with equals\nskip=3\n", {true, "3", 0}},
        {"check=0\ncheck=1\n", {}},
        {"check\n=0\nunknown=1\n", {}},
        {"check=0\n\x01\xff=\xfe\n", {false, "", 0}},
    };
    for (const Case& c : cases) {
        const UpdateSettings read = readUpdateSettings(c.text);
        EXPECT_EQ(read.checkEnabled, c.expected.checkEnabled) << c.text;
        EXPECT_EQ(read.skippedVersion, c.expected.skippedVersion) << c.text;
        EXPECT_EQ(read.remindUntil, c.expected.remindUntil) << c.text;
    }
}

// The reader works line by line, so a line break inside the body would cut it short. Each return
// and each line feed becomes one space, which is why the \r\n gives two spaces before the 1 and
// the final \n gives one after the brace.
TEST(UpdateCacheFile, WriterKeepsTheBodyOnOneLine) {
    EXPECT_EQ(formatUpdateCache({1700000000, 200, "{\"a\":\r\n1}\n"}),
              "korvanevx-update-cache 1\nfetched=1700000000\nstatus=200\nbody={\"a\":  1} \n");
    UpdateCacheRecord back;
    // A 404 with an empty body is a complete record and must survive the round trip.
    ASSERT_TRUE(readUpdateCache(formatUpdateCache({5, 404, ""}), back));
    EXPECT_EQ(back.fetched, 5);
    EXPECT_EQ(back.status, 404);
    EXPECT_EQ(back.body, "");
}

// Unlike the settings, a cache without the right header line is refused as a whole, and so is one
// that lacks a positive time or a cacheable status. The keys may come in any order and the body
// may be missing. The body is all that follows the first equals sign, spaces included, so "body =
// x " gives " x ".
TEST(UpdateCacheFile, TolerantReader) {
    struct Case {
        std::string text;
        bool valid;
        UpdateCacheRecord expected;
    };
    const std::string h = "korvanevx-update-cache 1\n";
    const Case cases[] = {
        {h + "fetched=10\nstatus=200\nbody={\"v\":1}\n", true, {10, 200, "{\"v\":1}"}},
        {"korvanevx-update-cache 1 \r\nfetched=10\nstatus=204\n", true, {10, 204, ""}},
        {h + "fetched=10\nstatus=404\nbody=\n", true, {10, 404, ""}},
        {h + "fetched=10\nstatus=200\nbody=a=b=c\n", true, {10, 200, "a=b=c"}},
        {h + "fetched=10\nstatus=200\nbody = x \n", true, {10, 200, " x "}},
        {h + "fetched=10\nfetched=0\nstatus=200\nstatus=abc\n", true, {10, 200, ""}},
        {h + "status=200\nfetched=10\nbody=one\nbody=two\n", true, {10, 200, "two"}},
        {"korvanevx-update-cache 2\nfetched=10\nstatus=200\n", false, {}},
        {"fetched=10\nstatus=200\n", false, {}},
        {h, false, {}},
        {"", false, {}},
        {h + "fetched=10\nstatus=500\n", false, {}},
        {h + "status=200\n", false, {}},
        {h + "fetched=0\nstatus=200\n", false, {}},
        {h + "fetched=10\nstatus=99\n", false, {}},
        {h + "fetched=10\nstatus=600\n", false, {}},
        {h + "fetched=10\nstatus=301\n", false, {}},
    };
    for (const Case& c : cases) {
        // These odd values must still be there after a refused read, which shows that the record
        // is filled only on success.
        UpdateCacheRecord read{-1, -1, "untouched"};
        EXPECT_EQ(readUpdateCache(c.text, read), c.valid) << c.text;
        const UpdateCacheRecord expected = c.valid ? c.expected : UpdateCacheRecord{-1, -1, "untouched"};
        EXPECT_EQ(read.fetched, expected.fetched) << c.text;
        EXPECT_EQ(read.status, expected.status) << c.text;
        EXPECT_EQ(read.body, expected.body) << c.text;
    }
}

TEST(UpdateCacheFile, CacheableStatuses) {
    // The whole 2xx range counts, and 404 besides; 199 and 300 below are its outer neighbours.
    for (const int32_t status : {200, 204, 299, 404}) EXPECT_TRUE(isCacheableStatus(status)) << status;
    for (const int32_t status : {0, 199, 300, 304, 400, 403, 405, 500}) EXPECT_FALSE(isCacheableStatus(status)) << status;
}

TEST(UpdateTextFile, ReadsUpToTheLimitAndWritesThroughMissingFolders) {
    const test::ScratchFolder folder("textfile");
    // None of the folders a, b and c exists yet, so the first write has to create them.
    const std::string nested = folder.file("a/b/c/update-cache.txt");
    writeTextFile(nested, "one\r\ntwo");
    // The \r\n comes back byte for byte, so neither side may translate line ends.
    EXPECT_EQ(readTextFile(nested), "one\r\ntwo");
    writeTextFile(nested, "x");  // truncates
    EXPECT_EQ(readTextFile(nested), "x");

    // The biggest cache that still fits: 61 bytes of other lines with a 10-digit time.
    const std::string biggest = formatUpdateCache({1700000000, 200, std::string(65475, 'b')});
    ASSERT_EQ(biggest.size(), 65536u);
    writeTextFile(nested, biggest);
    UpdateCacheRecord record;
    EXPECT_TRUE(readUpdateCache(readTextFile(nested), record));
    // One more body byte makes 65537 in total. The reader then returns nothing rather than the
    // first 65536 bytes, since a cut cache could still pass as a valid one.
    writeTextFile(nested, formatUpdateCache({1700000000, 200, std::string(65476, 'b')}));
    EXPECT_EQ(readTextFile(nested), "");

    // A missing file and an empty path read the same as an empty file, with no separate error for
    // the caller.
    EXPECT_EQ(readTextFile(folder.file("missing.txt")), "");
    EXPECT_EQ(readTextFile(""), "");
    writeTextFile("", "ignored");  // no path, no file, no crash
}

}  // namespace
}  // namespace KorvaneVX
