/*
 * Moves small text files to and from disk through the platform's regular-file functions, and
 * splits and parses text in memory. Reading and writing report no reason for a failure, whereas
 * parseInt64 tells its caller whether the text was a number.
 */
#include "update/TextFile.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/RegularFile.h"
#include "update/VersionText.h"

namespace KorvaneVX {
namespace {

// The char8_t string makes path read the bytes as UTF-8; a plain std::string would be taken in the
// native narrow encoding on Windows.
std::filesystem::path nativePath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string readTextFile(const std::string& path) {
    if (path.empty()) return {};
    kvx::platform::FileContent content = kvx::platform::readRegularFile(nativePath(path), kMaxUpdateFileBytes);
    // A failed read and an empty file look the same to the caller.
    if (content.outcome != kvx::platform::FileReadOutcome::read) return {};
    return std::move(content.bytes);
}

void writeTextFile(const std::string& path, std::string_view text) {
    if (path.empty()) return;
    const std::filesystem::path file = nativePath(path);
    std::error_code ignored;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
    kvx::platform::writeRegularFile(file, text);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(std::move(line));
            // A moved-from string has unspecified content, so it is cleared before reuse.
            line.clear();
        } else if (c != '\r') {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

bool parseInt64(std::string_view text, int64_t& out) {
    const std::string trimmed = trimSpace(text);
    // The limit counts the sign too. out is written only on success.
    if (trimmed.empty() || trimmed.size() > 18) return false;
    size_t i = (trimmed[0] == '-' || trimmed[0] == '+') ? 1 : 0;
    if (i == trimmed.size()) return false;
    // 18 bytes cannot overflow 64 bits, so the digits are summed directly.
    int64_t value = 0;
    for (; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = trimmed[0] == '-' ? -value : value;
    return true;
}

}  // namespace KorvaneVX
