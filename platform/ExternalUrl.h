#pragma once
// Hands a web link to the user's desktop, which opens it in the default browser.

#include <string>

namespace kvx::platform {

// url is UTF-8 and has been checked by the caller; it reaches the opener as one
// argument and never passes through a shell. True when the opener was started.
bool openUrlExternally(const std::string& url);

}  // namespace kvx::platform
