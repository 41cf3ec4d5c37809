#pragma once
// The one JSON type of the page bridge, and the one way the module writes it as text.

#include <nlohmann/json.hpp>

#include <string>

namespace webhost {

using Json = nlohmann::json;

// Compact text without white space: object members in byte order of their keys (the
// object type is a sorted map), floating-point numbers always with a fraction or an
// exponent ("1.0"), text outside ASCII kept as UTF-8. An invalid UTF-8 sequence in a
// string becomes U+FFFD instead of failing; a discarded value is written as null.
std::string toJsonText(const Json& value);

}  // namespace webhost
