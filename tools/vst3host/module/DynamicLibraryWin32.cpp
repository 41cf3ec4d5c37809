/*
 * Wraps LoadLibraryW, GetProcAddress and FreeLibrary, with UTF-8 paths converted to UTF-16 on the
 * way in. open lets go of any module already held before it loads the next, and a failed load
 * leaves the handle null. bundleBinaryPath accepts both kinds of slash, and open turns those that
 * remain into backslashes.
 */
#include "tools/vst3host/module/DynamicLibrary.h"

#include <windows.h>

#include <climits>

namespace kvxhost {
namespace {

// An empty result covers empty text, text too long for an int length, and a failed conversion;
// open then skips the load and returns false.
std::wstring wideFromUtf8(const std::string& text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(text.size());
    // The first call only counts UTF-16 units and the second fills the buffer. Since the byte
    // length is passed explicitly, the count includes no terminator.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer through the cast
    // argument, which LocalFree must release. IGNORE_INSERTS is needed because no values are
    // passed for placeholders in the message.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n > 0 && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // System messages usually end in a line break, which would split the error line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

}  // namespace

DynamicLibrary::~DynamicLibrary() { close(); }

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    std::wstring widePath = wideFromUtf8(path);
    // The loader documents backslashes only.
    for (wchar_t& c : widePath)
        if (c == L'/') c = L'\\';
    HMODULE module = widePath.empty() ? nullptr : LoadLibraryW(widePath.c_str());
    if (!module) {
        error = "cannot load the plug-in binary " + path + ": " + systemMessage(GetLastError());
        return false;
    }
    handle = module;
    return true;
}

void DynamicLibrary::close() {
    if (handle) FreeLibrary(static_cast<HMODULE>(handle));
    handle = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

std::string bundleBinaryPath(const std::string& bundlePath) {
    std::string bundle = bundlePath;
    while (bundle.size() > 1 && (bundle.back() == '/' || bundle.back() == '\\')) bundle.pop_back();
    // "C:/p/X.vst3/" has lost its last slash by now, so name becomes "X.vst3" and then "X".
    const std::size_t separator = bundle.find_last_of("/\\");
    std::string name = separator == std::string::npos ? bundle : bundle.substr(separator + 1);
    const std::string suffix = ".vst3";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    // The module itself keeps the ".vst3" suffix of the bundle.
    return bundle + "\\Contents\\x86_64-win\\" + name + ".vst3";
}

}  // namespace kvxhost
