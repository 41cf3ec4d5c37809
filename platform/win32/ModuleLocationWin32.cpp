/*
 * Finds the file of the module that contains a given address, and splits the folder off a path.
 * Failures give an empty string, as does a path without a separator.
 */
#include <windows.h>

#include <vector>

#include "platform/ModuleLocation.h"
#include "platform/win32/WideText.h"

namespace kvx::platform {

std::string moduleFilePath(const void* addressInModule) {
    if (!addressInModule) return {};
    HMODULE module = nullptr;
    // The lookup takes no reference, so there is nothing to release afterwards.
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(addressInModule), &module) || !module) return {};
    // Paths may be longer than MAX_PATH: grow until the name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD n = GetModuleFileNameW(module, buffer.data(), size);
        if (n == 0) return {};
        // A truncated name returns n equal to size, so only a smaller n is complete. The buffer
        // doubles from 260 and the last attempt is made with 33280 units.
        if (n < size) return utf8FromWide(buffer.data(), n);
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string folderOf(const std::string& path) {
    // Windows accepts both separators.
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace kvx::platform
