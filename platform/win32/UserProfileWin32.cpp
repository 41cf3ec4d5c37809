#include <cstdlib>
#include <cwchar>

#include "platform/UserProfile.h"
#include "platform/win32/WideText.h"

namespace kvx::platform {

std::optional<std::string> userProfileFolder() {
    // The wide form: the narrow one would pass the folder through the ANSI code
    // page and lose every character outside it.
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    if (!profile) return std::nullopt;
    return utf8FromWide(profile, std::wcslen(profile));
}

char pathSeparator() { return '\\'; }

}  // namespace kvx::platform
