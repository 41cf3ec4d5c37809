/*
 * Works out two folders from the path of the module that holds this code: the root of the page's
 * files and a folder for the engine's data. makeUserDataFolder hands the module's own path to
 * userDataFolderFor, which hashes it into a folder name. Failures come back as empty strings, and
 * no folder is created here.
 */
#include "webview/win32/WebviewPaths.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>

#include "platform/win32/WideText.h"

namespace webhost {

namespace {

const wchar_t kModuleSignature[] = L"SignatureFunctionForDLL";  // an address inside this module

std::wstring ownModulePath() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(ownModuleHandle(), path, MAX_PATH);
    // GetModuleFileNameW returns the buffer size when it cuts a path short; a truncated path would
    // hash to a different folder.
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(path, n);
}

}  // namespace

HMODULE ownModuleHandle() {
    HMODULE module = nullptr;
    // The unchanged-refcount flag means the handle is only borrowed, so callers must not free it.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           kModuleSignature, &module) &&
        module)
        return module;
    return GetModuleHandleW(nullptr);
}

std::string contentRootForModule(const std::wstring& modulePath) {
    if (modulePath.empty() || modulePath.size() >= MAX_PATH) return {};
    wchar_t folder[MAX_PATH];
    wcscpy(folder, modulePath.c_str());
    if (!PathRemoveFileSpecW(folder) || folder[0] == L'\0') return {};
    const std::wstring relative = std::wstring(folder) + L"\\..\\Resources\\";
    if (relative.size() >= MAX_PATH) return {};
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(relative.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return {};
    return kvx::platform::utf8FromWide(full, n);
}

uint64_t fnv1a64Utf16(const std::wstring& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const wchar_t c : text) {
        const auto unit = static_cast<uint16_t>(c);
        for (const uint8_t byte : {static_cast<uint8_t>(unit & 0xff), static_cast<uint8_t>(unit >> 8)}) {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

std::wstring userDataFolderFor(const std::wstring& localAppData, const std::wstring& modulePath) {
    if (localAppData.empty() || modulePath.empty()) return {};
    static const wchar_t kHex[] = L"0123456789abcdef";
    const uint64_t hash = fnv1a64Utf16(modulePath);
    std::wstring folder = localAppData + L"\\webhost\\";
    // Starting at bit 60 keeps leading zeros: a hash of 0x1f gives fourteen zeros, then 1f.
    for (int shift = 60; shift >= 0; shift -= 4) folder += kHex[(hash >> shift) & 0xf];
    if (folder.size() >= MAX_PATH) return {};
    return folder;
}

std::wstring makeUserDataFolder() {
    wchar_t localAppData[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData))) return {};
    return userDataFolderFor(localAppData, ownModulePath());
}

}  // namespace webhost
