#include <cstdlib>

#include "platform/UserProfile.h"

namespace kvx::platform {

std::optional<std::string> userProfileFolder() {
    // File names on Linux are bytes; HOME is taken as the UTF-8 it almost always is.
    const char* home = std::getenv("HOME");
    if (!home) return std::nullopt;
    return std::string(home);
}

char pathSeparator() { return '/'; }

}  // namespace kvx::platform
