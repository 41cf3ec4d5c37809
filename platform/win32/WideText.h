#pragma once
// Text between the Windows API's UTF-16 and the UTF-8 the rest of the program uses.

#include <string>

namespace kvx::platform {

// Unpaired surrogates become U+FFFD rather than failing the whole text.
std::string utf8FromWide(const wchar_t* text, size_t length);

// UTF-8 as UTF-16 for the Windows API; invalid bytes become U+FFFD.
std::wstring wideFromUtf8(const std::string& text);

}  // namespace kvx::platform
