#pragma once
// How the editor's own page functions read an argument as an integer.

#include <cstddef>
#include <cstdint>

#include "webview/JsonText.h"

namespace KorvaneVX {

// Argument i of args: a boolean gives 0 or 1, an integer its low 32 bits as a signed
// int, a double its value truncated toward zero (out of the int range or not a
// number: INT32_MIN); anything else, and a missing argument, gives 0.
int32_t argInt(const webhost::Json& args, std::size_t i);

}  // namespace KorvaneVX
