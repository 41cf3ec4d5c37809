/*
 * Converts a UTF-8 URL to UTF-16 and passes it to the shell's "open" verb. The length of -1 makes
 * both conversion calls include the terminating null.
 */
#include "platform/ExternalUrl.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace kvx::platform {

bool openUrlExternally(const std::string& url) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, nullptr, 0);
    if (size < 1) return false;
    std::vector<wchar_t> wide(static_cast<size_t>(size));
    if (MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, wide.data(), size) < 1) return false;
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.data(), nullptr, nullptr, SW_SHOWNORMAL);
    // The returned value is no real handle: 32 and below are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace kvx::platform
