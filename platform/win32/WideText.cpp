/*
 * Converts text between UTF-16 and UTF-8 in two passes: the first call measures, the second fills
 * a buffer of exactly that size. The public functions differ only in flags and in how they report
 * failure: the exact pair refuses malformed text with nullopt, while the lenient pair replaces it
 * and returns an empty string if conversion still fails.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

#include <climits>

namespace kvx::platform {
namespace {

// Both directions with the API's flags; nullopt when the API refuses the text.
std::optional<std::string> toUtf8(const wchar_t* text, size_t length, DWORD flags) {
    // Handled first because the API treats a length of 0 as an error; a null pointer is therefore
    // fine for empty text.
    if (length == 0) return std::string();
    // One UTF-16 unit yields at most three UTF-8 bytes (a surrogate pair makes four from two), so
    // this limit keeps the byte count within int.
    if (!text || length > static_cast<size_t>(INT_MAX / 3)) return std::nullopt;
    const int units = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, flags, text, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string out(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, flags, text, units, out.data(), bytes, nullptr, nullptr) != bytes)
        return std::nullopt;
    return out;
}

std::optional<std::wstring> toWide(const char* text, size_t length, DWORD flags) {
    if (length == 0) return std::wstring();
    // No division is needed this way: UTF-8 never yields more UTF-16 units than it has bytes.
    if (!text || length > static_cast<size_t>(INT_MAX)) return std::nullopt;
    const int bytes = static_cast<int>(length);
    const int units = MultiByteToWideChar(CP_UTF8, flags, text, bytes, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring out(static_cast<size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, flags, text, bytes, out.data(), units) != units) return std::nullopt;
    return out;
}

}  // namespace

std::string utf8FromWide(const wchar_t* text, size_t length) { return toUtf8(text, length, 0).value_or(std::string()); }

std::wstring wideFromUtf8(const std::string& text) {
    return toWide(text.data(), text.size(), 0).value_or(std::wstring());
}

std::optional<std::string> exactUtf8FromWide(const wchar_t* text, size_t length) {
    return toUtf8(text, length, WC_ERR_INVALID_CHARS);
}

std::optional<std::wstring> exactWideFromUtf8(const char* text, size_t length) {
    return toWide(text, length, MB_ERR_INVALID_CHARS);
}

}  // namespace kvx::platform
