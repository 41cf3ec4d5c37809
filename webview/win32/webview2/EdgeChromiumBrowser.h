#pragma once
// The browser engine in the Win32 window: a WebView2 control made through the loader
// beside this module. It becomes ready asynchronously, on this thread, from the
// message loop; until then Navigate, AddInitScript, EvalJS, SetVisible and Resize do
// nothing and SetContentScale only keeps the scale. A runtime that fails a required
// step, or lacks ICoreWebView2_10, is let go: the window stays empty and onCreated is
// never called.

#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "WebView2.h"
#include "webview/win32/WebviewWin32.h"
#include "webview/win32/webview2/ComCallback.h"

namespace webhost {

class EdgeChromiumBrowser : public WebviewWin32 {
public:
    EdgeChromiumBrowser(HWND parent, bool debug, std::function<void(Webview*)> onCreated);
    ~EdgeChromiumBrowser() override;

    void Navigate(const std::string& url) override;
    // done gets the script's completion value; it is never called before the browser
    // is ready, nor for a script that fails.
    void EvalJS(const std::string& script, std::function<void(const Json&)> done) override;
    void AddInitScript(const std::string& script) override;
    void SetVisible(bool visible) override;
    // Scales not above 0, and NaN, are ignored.
    void SetContentScale(double scale) override;
    // Runs work at once, on the calling thread.
    void Dispatch(std::function<void()> work) override;
    // Requests the environment; false when the runtime cannot be had at all.
    bool CreateBrowser() override;
    void Resize() override;

private:
    template <class T>
    using Ref = Microsoft::WRL::ComPtr<T>;
    using EnvironmentHandler =
        ComCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
    using ControllerHandler =
        ComCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
    using MessageHandler = ComCallback<ICoreWebView2WebMessageReceivedEventHandler,
                                       IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                       ICoreWebView2WebMessageReceivedEventArgs*>;
    using PermissionHandler = ComCallback<ICoreWebView2PermissionRequestedEventHandler,
                                          IID_ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                          ICoreWebView2PermissionRequestedEventArgs*>;

    HRESULT OnEnvironmentCreated(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT OnControllerCreated(HRESULT result, ICoreWebView2Controller* controller);
    HRESULT OnWebMessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT OnPermissionRequested(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args);
    // Undoes a controller that failed a required step: nothing of it is used again.
    HRESULT abandonController();
    // The event handlers removed, the controller closed, every runtime object let go.
    void releaseRuntime();
    void removeEventHandlers();

    std::wstring webviewDataFolder;
    Ref<ICoreWebView2> coreWebView;
    Ref<ICoreWebView2Controller> webviewController;
    // Made here, held by the runtime too; each reaches this browser until it is detached.
    Ref<ControllerHandler> controllerCompletedHandler;
    Ref<EnvironmentHandler> environmentCompletedHandler;
    Ref<MessageHandler> messageReceivedHandler;
    Ref<PermissionHandler> permissionRequestedHandler;
    Ref<ICoreWebView2Settings> webviewSettings;
    EventRegistrationToken messageToken{};
    EventRegistrationToken permissionToken{};
    bool messageRegistered = false;
    bool permissionRegistered = false;
    double rasterizationScale = 1.0;
};

}  // namespace webhost
