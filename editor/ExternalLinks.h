#pragma once
// Web links that the page asks the desktop to open.

#include <string>

namespace KorvaneVX {

// Only "https://" or "http://" links (exact letter case), and none with a control
// character anywhere: such a link cannot name a file, another program or an option
// of the opener, and cannot smuggle a second line to it.
bool isOpenableUrl(const std::string& url);

// Opens an openable link in the user's browser; false for any other text or when the
// desktop could not start the opener.
bool openUrlWithShell(const std::string& url);

}  // namespace KorvaneVX
