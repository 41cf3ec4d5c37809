#include "editor/UiSizeFile.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/RegularFile.h"
#include "plugin/userdata/UserDataFolder.h"

namespace KorvaneVX {
namespace {

constexpr int32_t kMinFileNumber = 1;
constexpr int32_t kMaxFileNumber = 100000;
// A real line is a few dozen bytes; a larger file is not read further than this,
// so a hostile one costs neither time nor memory.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The white space that strtol skips in the "C" locale; only vertical tab and form
// feed can still be inside a token.
bool isLeadingSpace(char c) { return isSeparator(c) || c == '\v' || c == '\f'; }

// strtol's form, read without the C library so that no locale takes part.
bool parseFileNumber(std::string_view token, int32_t& out) {
    std::size_t i = 0;
    while (i < token.size() && isLeadingSpace(token[i])) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    const std::size_t firstDigit = i;
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        if (value <= kMaxFileNumber) value = value * 10 + (token[i] - '0');
    if (i == firstDigit || i != token.size()) return false;
    if (negative) value = -value;
    if (value < kMinFileNumber || value > kMaxFileNumber) return false;
    out = static_cast<int32_t>(value);
    return true;
}

std::filesystem::path nativePath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string uiSizeFilePath() { return userDataFilePath("ui-size.txt"); }

bool parseUiSizeLine(std::string_view line, UiSizeSettings& out) {
    std::array<std::string_view, 4> tokens;
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size() && count < tokens.size();) {
        if (isSeparator(line[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && !isSeparator(line[i])) ++i;
        tokens[count++] = line.substr(start, i - start);
    }
    if (count < tokens.size()) return false;

    int32_t mode;
    if (tokens[0] == "auto")
        mode = kUiModeAuto;
    else if (tokens[0] == "fixed")
        mode = kUiModeFixed;
    else
        return false;
    int32_t percent, width, height;
    if (!parseFileNumber(tokens[1], percent) || !parseFileNumber(tokens[2], width) ||
        !parseFileNumber(tokens[3], height))
        return false;
    out = sanitizeUiSize({mode, percent * 0.01, width, height});
    return true;
}

std::string formatUiSizeLine(const UiSizeSettings& settings) {
    const UiSizeSettings s = sanitizeUiSize(settings);
    std::string line = s.mode == kUiModeFixed ? "fixed" : "auto";
    // std::to_string of an integer never groups digits, whatever the locale.
    line += ' ';
    line += std::to_string(std::lround(s.scale * 100.0));
    line += ' ';
    line += std::to_string(s.width);
    line += ' ';
    line += std::to_string(s.height);
    line += '\n';
    return line;
}

UiSizeSettings readUiSizeFile() {
    UiSizeSettings settings;
    const std::string path = uiSizeFilePath();
    if (path.empty()) return settings;
    const kvx::platform::FileContent content = kvx::platform::readRegularFile(nativePath(path), kMaxLineBytes);
    const std::string& text = content.bytes;
    if (text.empty()) return settings;
    std::string_view line(text);
    if (const auto end = line.find('\n'); end != std::string_view::npos) {
        line = line.substr(0, end);
    } else if (content.outcome != kvx::platform::FileReadOutcome::read) {
        // The line goes on past what was read: its last token may be cut short.
        const auto lastSeparator = line.find_last_of(" \t\r");
        line = line.substr(0, lastSeparator == std::string_view::npos ? 0 : lastSeparator);
    }
    parseUiSizeLine(line, settings);
    return settings;
}

void writeUiSizeFile(const UiSizeSettings& settings) {
    const std::string path = uiSizeFilePath();
    if (path.empty()) return;
    const std::filesystem::path file = nativePath(path);
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    // A text file: the system's own line end.
    std::string line = formatUiSizeLine(settings);
    line.pop_back();
    line += kvx::platform::textFileLineEnd();
    kvx::platform::writeRegularFile(file, line);
}

}  // namespace KorvaneVX
