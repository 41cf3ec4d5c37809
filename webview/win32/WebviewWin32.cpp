/*
 * Creates the window a browser engine lives in and passes its messages to the object. The
 * constructor stores the object's pointer in the window's user data, where windowProcedure looks
 * it up. Terminate and WM_CLOSE both lead through DestroyWindow to WM_DESTROY, which calls the
 * virtual Terminate, so an override runs however the window ends. WM_NCDESTROY then cuts the link;
 * if the object goes first, its destructor does.
 */
#include "webview/win32/WebviewWin32.h"

#include <utility>

#include "platform/win32/WideText.h"
#include "webview/win32/WebviewPaths.h"

namespace webhost {

namespace {

constexpr const wchar_t* kClassName = L"webview";
constexpr int kInitialWidth = 640;
constexpr int kInitialHeight = 480;

// Per-monitor awareness where the system has it (Windows 10 1607 and later).
void becomePerMonitorDpiAware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // Looked up at run time, since a direct import would keep the module from loading on systems
    // without the function.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return;
    const auto set = reinterpret_cast<SetContext>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set) set(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-3)));  // per-monitor aware
}

}  // namespace

WebviewWin32::WebviewWin32(HWND parent, bool debug, std::function<void(Webview*)> whenCreated)
    : debugEnabled(debug), onCreated(std::move(whenCreated)) {
    HINSTANCE executable = GetModuleHandleW(nullptr);
    const auto icon = static_cast<HICON>(LoadImageW(executable, MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                    LR_DEFAULTCOLOR));
    // The class belongs to this module, not the executable, so another module in the process can
    // register its own "webview" with its own procedure.
    HINSTANCE instance = ownModuleHandle();

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hIconSm = icon;
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);  // fails when the class exists already, which is fine

    windowHandle = CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                   kInitialWidth, kInitialHeight, nullptr, nullptr, instance, nullptr);
    // Messages sent during CreateWindowExW still find a null pointer. Later ones in this
    // constructor see only this class's virtual functions, so WM_SIZE reaches the empty Resize.
    if (windowHandle) SetWindowLongPtrW(windowHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    if (windowHandle && parent) {
        SetParent(windowHandle, parent);
        // Replaces the whole style, so caption and frame go and the client area becomes the full
        // 640 x 480. ShowWindow below sets the visible bit.
        SetWindowLongW(windowHandle, GWL_STYLE, static_cast<LONG>(WS_CHILD));
        SetWindowPos(windowHandle, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_FRAMECHANGED);
        RedrawWindow(windowHandle, nullptr, nullptr, RDW_INVALIDATE);
    }
    becomePerMonitorDpiAware();
    if (windowHandle) {
        ShowWindow(windowHandle, SW_SHOW);
        UpdateWindow(windowHandle);
    }
}

WebviewWin32::~WebviewWin32() {
    // The window may outlive this object (until Terminate or its parent's end): its
    // procedure must not reach a destroyed object.
    if (windowHandle && IsWindow(windowHandle) &&
        GetWindowLongPtrW(windowHandle, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrW(windowHandle, GWLP_USERDATA, 0);
}

LRESULT CALLBACK WebviewWin32::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<WebviewWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_DESTROY:
        if (self) {
            // The flag makes the nested Terminate skip DestroyWindow. It is reset through self
            // afterwards, so an override of Terminate must not delete the object.
            self->inDestroy = true;
            self->Terminate();
            self->inDestroy = false;
        }
        return 0;
    case WM_SIZE:
        if (self) self->Resize();
        return 0;
    case WM_CLOSE:
        if (self) DestroyWindow(window);
        return 0;
    case WM_GETMINMAXINFO:
        if (self) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // A limit counts only when both sides are positive: 800 x 0 leaves the system's
            // default in place.
            if (self->maxSize.width > 0 && self->maxSize.height > 0) {
                info->ptMaxSize = {self->maxSize.width, self->maxSize.height};
                info->ptMaxTrackSize = {self->maxSize.width, self->maxSize.height};
            }
            if (self->minSize.width > 0 && self->minSize.height > 0)
                info->ptMinTrackSize = {self->minSize.width, self->minSize.height};
        }
        return 0;
    case WM_NCDESTROY:
        if (self) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            // The handle may name another window later: forget it.
            if (self->windowHandle == window) self->windowHandle = nullptr;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void WebviewWin32::SetTitle(const std::string& title) {
    if (windowHandle) SetWindowTextW(windowHandle, kvx::platform::wideFromUtf8(title).c_str());
}

void WebviewWin32::SetSize(int32_t width, int32_t height, int32_t hint) {
    if (windowHandle) {
        LONG style = GetWindowLongW(windowHandle, GWL_STYLE);
        const LONG resizable = static_cast<LONG>(WS_THICKFRAME | WS_MAXIMIZEBOX);
        if (hint == kSizeFixed) style &= ~resizable;
        else style |= resizable;
        SetWindowLongW(windowHandle, GWL_STYLE, style);
    }
    if (hint == kSizeMaximum) {
        maxSize = {width, height};
    } else if (hint == kSizeMinimum) {
        minSize = {width, height};
    } else {
        if (windowHandle)
            SetWindowPos(windowHandle, nullptr, 0, 0, width, height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        // Refits the engine even when the size did not change and no WM_SIZE came. It also runs
        // without a window, so overrides must allow for that.
        Resize();
    }
}

std::string WebviewWin32::GetContentRootPath() {
    wchar_t path[MAX_PATH];
    // Asks for this module's path, so a plug-in gets its own resources rather than its host's.
    const DWORD n = GetModuleFileNameW(ownModuleHandle(), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return contentRootForModule(std::wstring(path, n));
}

void WebviewWin32::Terminate() {
    // Must run on the thread that created the window, as DestroyWindow fails on others.
    // WM_NCDESTROY clears the handle, so a repeated call does nothing.
    if (windowHandle && !inDestroy && IsWindow(windowHandle)) DestroyWindow(windowHandle);
}

}  // namespace webhost
