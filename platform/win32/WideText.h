#pragma once
// Text between the Windows API's UTF-16 and the UTF-8 the rest of the program uses.

#include <optional>
#include <string>

namespace kvx::platform {

// Unpaired surrogates become U+FFFD rather than failing the whole text.
std::string utf8FromWide(const wchar_t* text, size_t length);

// UTF-8 as UTF-16 for the Windows API; invalid bytes become U+FFFD.
std::wstring wideFromUtf8(const std::string& text);

// Exact conversions, for names that must come back as the same text: nullopt for
// an unpaired surrogate, for bytes that are not UTF-8 and for text too long to
// convert; the empty text converts to itself.
std::optional<std::string> exactUtf8FromWide(const wchar_t* text, size_t length);
std::optional<std::wstring> exactWideFromUtf8(const char* text, size_t length);

}  // namespace kvx::platform
