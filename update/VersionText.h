#pragma once
// Version texts as the update check reads them: one to four dot-separated
// decimal components, an optional leading "v", surrounding white space ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KorvaneVX {

// Drops leading and trailing spaces, tabs, LFs and CRs (and no other byte).
std::string trimSpace(std::string_view text);

// The components, or nullopt: each component is 1 to 9 ASCII digits.
std::optional<std::vector<uint32_t>> parseVersion(std::string_view text);

bool isValidVersion(std::string_view text);

// a is newer than b; false unless both parse. Missing components count as 0.
bool isNewerVersion(std::string_view a, std::string_view b);

}  // namespace KorvaneVX
