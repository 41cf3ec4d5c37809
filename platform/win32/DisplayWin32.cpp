/*
 * Answers questions about monitor scaling and usable screen area through one shared Display
 * object, and resizes a parent window's web view child. The newer DPI functions are looked up by
 * name on first use and kept in static variables; a DPI of 0 means none could be had. Cursor and
 * window queries both go through the same work-area helper.
 */
#include "platform/Display.h"

#include <windows.h>

namespace kvx::platform {

namespace {

// Looked up at run time: they exist from Windows 8.1 and 10 on, and older systems
// (or layers that lack them) must still load the module.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using GetDpiForSystemFn = UINT(WINAPI*)();
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Null when either the library or the function is missing, so callers test the pointer before
// calling through it.
template <typename Fn>
Fn systemFunction(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (!module) module = LoadLibraryW(library);
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

// A null monitor, a missing function, a failed call or a reported 0 all fall through to the
// system-wide DPI.
unsigned monitorDpi(HMONITOR monitor) {
    static const auto forMonitor = systemFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
    if (monitor && forMonitor) {
        UINT x = 0, y = 0;
        if (SUCCEEDED(forMonitor(monitor, kEffectiveDpi, &x, &y)) && x != 0) return x;
    }
    static const auto forSystem = systemFunction<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem");
    return forSystem ? forSystem() : 0;
}

// The work area leaves out the taskbar. On failure width and height keep the values they had.
bool monitorWorkArea(HMONITOR monitor, int32_t& width, int32_t& height) {
    if (!monitor) return false;
    MONITORINFO info{};
    // GetMonitorInfoW rejects the structure unless its size is filled in first.
    info.cbSize = sizeof info;  // 40
    if (!GetMonitorInfoW(monitor, &info)) return false;
    width = info.rcWork.right - info.rcWork.left;
    height = info.rcWork.bottom - info.rcWork.top;
    return true;
}

class Win32Display final : public Display {
public:
    MonitorMetrics cursorMonitor() override {
        POINT cursor{};
        // When the cursor position cannot be read, the primary monitor is used instead.
        HMONITOR monitor = GetCursorPos(&cursor) ? MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST)
                                                 : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        MonitorMetrics metrics;
        metrics.dpi = monitorDpi(monitor);
        monitorWorkArea(monitor, metrics.workWidth, metrics.workHeight);
        return metrics;
    }

    unsigned windowDpi(void* window) override {
        static const auto forWindow = systemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
        return window && forWindow ? forWindow(static_cast<HWND>(window)) : 0;
    }

    bool windowWorkArea(void* window, int32_t& width, int32_t& height) override {
        if (!window) return false;
        return monitorWorkArea(MonitorFromWindow(static_cast<HWND>(window), MONITOR_DEFAULTTONEAREST), width, height);
    }

    bool resizeBrowserWindow(void* parent, int32_t width, int32_t height) override {
        if (!parent) return false;
        HWND child = FindWindowExW(static_cast<HWND>(parent), nullptr, L"webview", nullptr);
        if (!child) return false;
        // The flags make the call ignore the zero position and the null insert-after window, so
        // only the size changes and focus stays where it is.
        SetWindowPos(child, nullptr, 0, 0, width, height, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
        return true;
    }
};

}  // namespace

Display& systemDisplay() {
    static Win32Display display;
    return display;
}

}  // namespace kvx::platform
