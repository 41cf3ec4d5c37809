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

// Length of the number at the start of the text as strtod takes it: digits, a
// point, digits, and an exponent only when at least one digit follows its sign.
size_t numberLength(std::string_view text, bool hex) {
    size_t i = 0;
    size_t digits = 0;
    const auto isNumberDigit = [hex](char c) { return hex ? isHexDigit(c) : isDigit(c); };
    for (; i < text.size() && isNumberDigit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isNumberDigit(text[i]); ++i) ++digits;
    }
    if (digits == 0) return 0;
    if (i < text.size() && lower(text[i]) == (hex ? 'p' : 'e')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

// For a well-formed number that from_chars found out of range: whether it is too
// large (an infinity) rather than too small (0), from its leading digit's place and
// its exponent.
bool overflows(std::string_view number, bool hex) {
    const int digitWeight = hex ? 4 : 1;
    long long magnitude = 0;  // place of the leading non-zero digit, in digits (or bits)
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
    if (i < number.size()) {  // the exponent mark: numberLength let only a whole exponent through
        std::string_view exponent = number.substr(i + 1);
        const bool negative = takeSign(exponent);
        long long value = 0;
        for (size_t k = 0; k < exponent.size(); ++k) {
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

    // from_chars gets exactly the number, so its own idea of where one ends never matters.
    const std::string_view number = text.substr(0, numberLength(text, hex));
    if (number.empty()) return 0.0;
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                        hex ? std::chars_format::hex : std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        return overflows(number, hex) ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
    }
    if (result.ec != std::errc()) return 0.0;
    return sign * value;
}

}  // namespace KorvaneVX
