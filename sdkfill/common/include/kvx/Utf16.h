#pragma once
// Conversion between UTF-8 (our texts, VST 3 char8 strings) and UTF-16 (VST 3
// TChar strings). Ill-formed input becomes U+FFFD; nothing throws on bad input.

#include "pluginterfaces/base/ftypes.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kvx {

using Utf16String = std::basic_string<Steinberg::char16>;
using Utf16View = std::basic_string_view<Steinberg::char16>;

// Each maximal ill-formed subsequence (stray byte, overlong form, encoded
// surrogate, value above U+10FFFF, cut-off sequence) gives one U+FFFD.
Utf16String utf8ToUtf16(std::string_view utf8);

// A surrogate without its partner gives U+FFFD.
std::string utf16ToUtf8(Utf16View utf16);

// False when a surrogate lacks its partner.
bool isWellFormedUtf16(Utf16View utf16);

// Writes at most capacity - 1 code units and a terminating zero into out and
// returns the number of units written (without the zero). A character that does
// not fit whole is left out with everything after it, so a surrogate pair is
// never split. capacity 0 writes nothing.
std::size_t utf8ToUtf16(std::string_view utf8, Steinberg::char16* out, std::size_t capacity);

// String128: at most 127 code units and the terminating zero.
void utf8ToString128(std::string_view utf8, Steinberg::Vst::String128 out);

// Reads up to the first zero, or all 128 units when there is none.
std::string string128ToUtf8(const Steinberg::Vst::String128 in);

}  // namespace kvx
