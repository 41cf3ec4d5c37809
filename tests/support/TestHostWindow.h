#pragma once
// A visible top-level window that stands in for a host's plug-in window in the
// Windows tests (they run under Wine with a display of their own).

#include <windows.h>

namespace kvx::test {

// Null without a display.
inline HWND makeTestHostWindow() {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"kvx-test-host";
    RegisterClassExW(&c);  // fails harmlessly once the class exists
    return CreateWindowExW(0, L"kvx-test-host", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 900, 700, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace kvx::test
