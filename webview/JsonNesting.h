#pragma once
// How deep JSON text nests, read without parsing it: the cheap look that decides
// whether text from a page or the browser helper may be parsed at all.

#include <string_view>

namespace webhost {

// Whether the text nests arrays and objects deeper than limit (strings skipped). Deep
// values are parsed without recursion, but copying, comparing and writing them recurse,
// so hostile text could otherwise exhaust the stack of whoever handles it.
bool jsonNestsDeeperThan(std::string_view text, int limit);

}  // namespace webhost
