#include "webview/win32/webview2/EnvironmentLoader.h"

#include <shlwapi.h>

#include "webview/win32/WebviewPaths.h"

namespace webhost {

std::wstring loaderPathBesideModule() {
    wchar_t folder[MAX_PATH];
    const DWORD n = GetModuleFileNameW(ownModuleHandle(), folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    if (!PathRemoveFileSpecW(folder) || folder[0] == L'\0') return {};
    std::wstring path = std::wstring(folder) + L"\\WebView2Loader.dll";
    if (path.size() >= MAX_PATH) return {};
    return path;
}

HRESULT createEnvironmentWith(const std::wstring& loaderPath, const std::wstring& userDataFolder,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (loaderPath.empty()) return E_FAIL;
    // A full path, and the loader's own imports from the system folder only: neither
    // the host's folder, the current folder nor PATH can put another DLL in its place.
    HMODULE loader =
        LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader) return HRESULT_FROM_WIN32(GetLastError());
    using CreateEnvironment = decltype(&CreateCoreWebView2EnvironmentWithOptions);
    const auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    const HRESULT result = create ? create(nullptr, userDataFolder.c_str(), nullptr, handler) : E_FAIL;
    if (SUCCEEDED(result)) {
        HMODULE pinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, loaderPath.c_str(), &pinned);
    }
    FreeLibrary(loader);
    return result;
}

}  // namespace webhost
