// Lines out of a byte stream that arrives in arbitrary pieces.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webview/LineBuffer.h"

namespace {

// Feeds a LineBuffer in pieces and takes out the finished lines, checking that the way the bytes
// are split changes neither the lines nor the length limit. The helper empties the buffer of
// complete lines and leaves an unfinished one inside for later pieces.
std::vector<std::string> takeAll(webhost::LineBuffer& buffer) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = buffer.take()) lines.push_back(*line);
    return lines;
}

TEST(LineBuffer, LinesComeOutWholeHoweverTheBytesArrive) {
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    };
    // Text without its line feed is held back, as the d in the second case; a lone line feed gives
    // an empty line. Pieces of multi-byte text join unchanged.
    const Case cases[] = {
        {{"a\nb\n"}, {"a", "b"}},
        {{"ab", "c\n", "d"}, {"abc"}},
        {{"\n\n"}, {"", ""}},
        {{"ü€", "😀\nx", "y\n"}, {"ü€😀", "xy"}},
        {{"no line feed"}, {}},
    };
    for (const Case& c : cases) {
        webhost::LineBuffer buffer;
        for (const std::string& piece : c.pieces) EXPECT_TRUE(buffer.append(piece));
        EXPECT_EQ(takeAll(buffer), c.lines);
    }
}

TEST(LineBuffer, TakingBetweenPiecesKeepsTheOpenLine) {
    webhost::LineBuffer buffer;
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        // Each round leaves "open" behind, so every line after the first starts with the end of
        // the previous round.
        ASSERT_TRUE(buffer.append("line " + std::to_string(i) + "\nop"));
        ASSERT_TRUE(buffer.append("en"));
        for (const std::string& line : takeAll(buffer)) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines[0], "line 0");
    EXPECT_EQ(lines[1], "openline 1");
}

TEST(LineBuffer, AnOverlongLineIsRefusedButCompleteOnesAreNot) {
    webhost::LineBuffer buffer;
    const std::string chunk(1 << 20, 'x');
    std::size_t sent = 0;
    while (sent <= webhost::LineBuffer::kMaxLine) {
        ASSERT_TRUE(buffer.append(chunk));
        sent += chunk.size();
        // Stops while the open line still fits but one more chunk would not, so the append after
        // the loop is the first to pass the limit.
        if (sent + chunk.size() > webhost::LineBuffer::kMaxLine) break;
    }
    EXPECT_FALSE(buffer.append(chunk));

    webhost::LineBuffer other;
    // A line of exactly the limit is accepted, as the line feed does not count towards it.
    EXPECT_TRUE(other.append(std::string(webhost::LineBuffer::kMaxLine, 'y') + "\nshort"));
    EXPECT_EQ(other.take()->size(), webhost::LineBuffer::kMaxLine);
}

TEST(LineBuffer, ALimitHoldsForEveryLineHoweverItsBytesArrive) {
    struct Case {
        std::vector<std::string> pieces;  // the last one is refused when refused is set
        bool refused;
    };
    const Case cases[] = {
        {{"12345678"}, false},
        {{"12345678\n"}, false},
        {{"123456789"}, true},
        {{"1234", "5678", "9"}, true},
        {{"1234", "5678\n", "12345678"}, false},
        {{"1234", "56789\n"}, true},                // completed over the limit
        {{"12\n123456789\n12\n"}, true},          // one of several in a piece
        {{"1234567", "8\n1234567", "8\n"}, false},
    };
    for (const Case& c : cases) {
        webhost::LineBuffer buffer(8);
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const bool last = i + 1 == c.pieces.size();
            // The pieces before a refused one must all have been accepted.
            EXPECT_EQ(buffer.append(c.pieces[i]), !(last && c.refused)) << c.pieces[i];
        }
        if (c.refused) continue;
        for (const std::string& line : takeAll(buffer)) EXPECT_LE(line.size(), 8u);
    }
}

}  // namespace
