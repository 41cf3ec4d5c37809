#pragma once
// The Win32 window a browser lives in: class "webview", made as a 640 x 480 top-level
// window and, with a parent, turned into a visible child at the parent's top-left
// corner. The engine that fills it derives from this class and implements the
// operations left pure here.

#include <windows.h>

#include <functional>

#include "webview/Webview.h"

namespace webhost {

class WebviewWin32 : public Webview {
public:
    struct Size {
        int32_t width = 0, height = 0;
    };

    WebviewWin32(HWND parent, bool debug, std::function<void(Webview*)> onCreated);
    // Leaves the window (Terminate closes it), but detaches it from this object.
    ~WebviewWin32() override;

    void SetTitle(const std::string& title) override;
    // Hint 3 clears WS_THICKFRAME and WS_MAXIMIZEBOX, every other hint sets them; hints
    // 1 and 2 keep a minimum and maximum size for WM_GETMINMAXINFO; 0 and 3 size the
    // window now and then Resize.
    void SetSize(int32_t width, int32_t height, int32_t hint) override;
    std::string GetContentRootPath() override;
    void* GetNativeWindow() override { return windowHandle; }
    void Terminate() override;

    // Starts the engine in the window; false when there is none.
    virtual bool CreateBrowser() = 0;
    // Fits the engine to the window's client area.
    virtual void Resize() {}

    Size MinSize() const { return minSize; }
    Size MaxSize() const { return maxSize; }

protected:
    HWND windowHandle = nullptr;
    bool debugEnabled;
    std::function<void(Webview*)> onCreated;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    Size minSize;
    Size maxSize;
    bool inDestroy = false;  // WM_DESTROY is under way: Terminate must not destroy again
};

}  // namespace webhost
