#pragma once
// The user's profile folder as the process environment names it, and the
// character that separates the parts of a path on this system.

#include <optional>
#include <string>

namespace kvx::platform {

// The profile folder variable's value, UTF-8; nullopt when it is not set.
// Read afresh at every call.
std::optional<std::string> userProfileFolder();

// '/' or '\\'.
char pathSeparator();

}  // namespace kvx::platform
