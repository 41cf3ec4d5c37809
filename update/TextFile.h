#pragma once
// The plain-text helpers of the update files: whole-file reading and writing,
// line splitting and decimal parsing. Paths are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KorvaneVX {

inline constexpr size_t kMaxUpdateFileBytes = 65536;

// The whole file, byte for byte; empty for an empty path, a file that cannot be
// opened, or one longer than kMaxUpdateFileBytes.
std::string readTextFile(const std::string& path);

// Creates missing parent folders, then creates or truncates the file and writes
// the text. Nothing for an empty path; failures are silent.
void writeTextFile(const std::string& path, std::string_view text);

// LF ends a line (an empty one too), CR is dropped anywhere, and a last line
// without LF counts only when it is not empty.
std::vector<std::string> splitLines(std::string_view text);

// A trimmed decimal of 1 to 18 bytes with an optional sign, nothing else.
bool parseInt64(std::string_view text, int64_t& out);

}  // namespace KorvaneVX
