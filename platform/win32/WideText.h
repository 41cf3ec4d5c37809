#pragma once
// UTF-16 text from the Windows API as the UTF-8 the rest of the program uses.

#include <string>

namespace kvx::platform {

// Unpaired surrogates become U+FFFD rather than failing the whole text.
std::string utf8FromWide(const wchar_t* text, size_t length);

}  // namespace kvx::platform
