#include "presets/PresetNumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace KorvaneVX {
namespace {

// White space of the classic locale.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

bool startsWithNoCase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower(text[i]) != word[i]) return false;
    }
    return true;
}

// Skips blanks and one sign; true when the sign was a minus.
bool takeSign(std::string_view& text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    text.remove_prefix(i);
    return negative;
}

// For a number that from_chars found out of range: whether it is too large (an
// infinity) rather than too small (0), from its digits' position and exponent.
bool overflows(std::string_view number, bool hex) {
    const char exponentMark = hex ? 'p' : 'e';
    const int digitWeight = hex ? 4 : 1;
    long long magnitude = 0;  // of the leading non-zero digit, in digits (or bits)
    bool seenNonZero = false;
    bool afterPoint = false;
    size_t i = 0;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (!(hex ? isHexDigit(c) : isDigit(c))) break;
        if (!seenNonZero && c != '0') seenNonZero = true;
        if (seenNonZero && !afterPoint) magnitude += digitWeight;
        if (!seenNonZero && afterPoint) magnitude -= digitWeight;
    }
    if (i < number.size() && lower(number[i]) == exponentMark) {
        std::string_view exponent = number.substr(i + 1);
        const bool negative = takeSign(exponent);
        long long value = 0;
        for (size_t k = 0; k < exponent.size() && isDigit(exponent[k]); ++k) {
            value = std::min(value * 10 + (exponent[k] - '0'), 1000000000LL);
        }
        magnitude += negative ? -value : value;
    }
    return magnitude > 0;
}

}  // namespace

bool readPresetId(std::string_view text, uint32_t& id) {
    const bool negative = takeSign(text);
    if (text.empty()) return false;
    uint64_t value = 0;
    bool saturated = false;
    for (const char c : text) {
        if (!isDigit(c)) return false;  // the digits must run to the end of the text
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max()) {
            saturated = true;
            value = std::numeric_limits<uint32_t>::max();
        }
    }
    if (saturated) {
        id = std::numeric_limits<uint32_t>::max();
    } else {
        id = static_cast<uint32_t>(value);
        if (negative) id = 0u - id;
    }
    return true;
}

double readPresetValue(std::string_view text) {
    const bool negative = takeSign(text);
    const double sign = negative ? -1.0 : 1.0;
    if (startsWithNoCase(text, "inf")) return sign * std::numeric_limits<double>::infinity();
    if (startsWithNoCase(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

    bool hex = false;
    if (text.size() > 2 && text[0] == '0' && lower(text[1]) == 'x' &&
        (isHexDigit(text[2]) || (text[2] == '.' && text.size() > 3 && isHexDigit(text[3])))) {
        hex = true;
        text.remove_prefix(2);
    }
    // from_chars would take a second sign itself; strtod does not.
    if (text.empty() || !(isDigit(text[0]) || text[0] == '.')) return 0.0;

    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                        hex ? std::chars_format::hex : std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        return overflows(text, hex) ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
    }
    if (result.ec != std::errc()) return 0.0;
    return sign * value;
}

}  // namespace KorvaneVX
