#pragma once
// How page functions and the call bridge read numbers out of JSON arguments.

#include <cstdint>
#include <optional>

#include "webview/JsonText.h"

namespace webhost {

// An id: an integer or unsigned number gives its low 32 bits, a floating-point number
// is truncated toward zero (and then taken modulo 2^32), a boolean gives 0 or 1.
// Anything else, and a non-finite number, is no id.
std::optional<uint32_t> readId32(const Json& value);

// A value: any number as a double; booleans and everything else are not values.
std::optional<double> readNumber(const Json& value);

// A normalized value, as the host may be told one: a value held within 0..1 (an
// infinity becomes the nearer end); not a number is no value.
std::optional<double> readNormalized(const Json& value);

// The element at index of an argument list, or null when the list is not an array or
// is shorter.
const Json& argumentAt(const Json& params, std::size_t index);

}  // namespace webhost
