#pragma once
// The two number conversions of the preset reader, with the C library's rules but
// never its locale: a host that switched the process to a decimal-comma locale
// still reads "0.5" as one half.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KorvaneVX {

// As strtoul in base 10 with a 32-bit result: leading white space and a sign are
// taken, a number beyond 32 bits gives 4294967295 and "-n" gives 2^32 - n. True
// only when digits were read and they end exactly at the end of the text.
bool readPresetId(std::string_view text, uint32_t& id);

// As strtod: leading white space, a sign, decimal or hexadecimal notation and the
// words for infinity and NaN; whatever follows the number is ignored and text
// without a number gives 0. Overflow gives an infinity, underflow 0.
double readPresetValue(std::string_view text);

}  // namespace KorvaneVX
