/*
 * Parses version texts into numeric components and compares them as numbers, so 1.10 ranks above
 * 1.9. Validity and order both rest on parseVersion and so accept the same texts. A text that does
 * not parse is neither newer nor older than another.
 */
#include "update/VersionText.h"

#include <algorithm>

namespace KorvaneVX {
namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string trimSpace(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimmed(text[begin])) ++begin;
    while (end > begin && isTrimmed(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::vector<uint32_t>> parseVersion(std::string_view text) {
    const std::string trimmed = trimSpace(text);
    std::string_view rest = trimmed;
    if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
    std::vector<uint32_t> parts;
    size_t digits = 0;
    uint32_t value = 0;
    for (const char c : rest) {
        if (c == '.') {
            // A dot needs a digit before it, and with three components stored it would open a
            // fifth, so "1..2" and "1.2.3.4.5" both fail.
            if (digits == 0 || parts.size() == 3) return std::nullopt;
            parts.push_back(value);
            digits = 0;
            value = 0;
        } else if (c >= '0' && c <= '9') {
            // Nine digits reach at most 999999999, which fits in 32 bits; leading zeros count
            // towards the nine.
            if (++digits > 9) return std::nullopt;
            value = value * 10 + static_cast<uint32_t>(c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;  // empty text or a trailing dot
    parts.push_back(value);
    return parts;
}

bool isValidVersion(std::string_view text) { return parseVersion(text).has_value(); }

bool isNewerVersion(std::string_view a, std::string_view b) {
    const auto left = parseVersion(a);
    const auto right = parseVersion(b);
    if (!left || !right) return false;
    const size_t count = std::max(left->size(), right->size());
    for (size_t i = 0; i < count; ++i) {
        // Padding with 0 makes 1.2 and 1.2.0 equal, while 1.2.1 is newer than 1.2.
        const uint32_t x = i < left->size() ? (*left)[i] : 0;
        const uint32_t y = i < right->size() ? (*right)[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

}  // namespace KorvaneVX
