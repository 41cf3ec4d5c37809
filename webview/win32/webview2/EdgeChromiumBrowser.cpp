#include "webview/win32/webview2/EdgeChromiumBrowser.h"

#include <utility>

#include "platform/win32/WideText.h"
#include "webview/win32/WebviewPaths.h"
#include "webview/win32/webview2/EnvironmentLoader.h"

namespace webhost {

namespace {

// Page code sends a text to the module with window.external.invoke(text).
constexpr const char* kTransportScript = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

using ScriptHandler = ComCallback<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                  HRESULT, LPCWSTR>;

// A script's completion: its value (JSON text) reaches done; a failed script, or a
// value that is not JSON text, does not.
HRESULT OnScriptCompleted(const std::function<void(const Json&)>& done, HRESULT error, LPCWSTR result) {
    if (FAILED(error)) return E_FAIL;
    const std::string text = result ? kvx::platform::utf8FromWide(result, wcslen(result)) : std::string();
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return E_FAIL;
    if (done) done(value);
    return S_OK;
}

template <class T>
bool queryFor(IUnknown* object, const IID& iid, Microsoft::WRL::ComPtr<T>& out) {
    return object && SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()))) && out;
}

}  // namespace

EdgeChromiumBrowser::EdgeChromiumBrowser(HWND parent, bool debug, std::function<void(Webview*)> whenCreated)
    : WebviewWin32(parent, debug, std::move(whenCreated)), webviewDataFolder(makeUserDataFolder()) {
    controllerCompletedHandler.Attach(ControllerHandler::make(
        [this](HRESULT result, ICoreWebView2Controller* controller) { return OnControllerCreated(result, controller); }));
    environmentCompletedHandler.Attach(EnvironmentHandler::make([this](HRESULT result, ICoreWebView2Environment* environment) {
        return OnEnvironmentCreated(result, environment);
    }));
    messageReceivedHandler.Attach(MessageHandler::make(
        [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return OnWebMessageReceived(sender, args);
        }));
    permissionRequestedHandler.Attach(PermissionHandler::make(
        [this](ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) {
            return OnPermissionRequested(sender, args);
        }));
}

EdgeChromiumBrowser::~EdgeChromiumBrowser() {
    releaseRuntime();
    // A creation still pending in the runtime may call its handler later: it must
    // not reach this browser.
    controllerCompletedHandler->detach();
    environmentCompletedHandler->detach();
    messageReceivedHandler->detach();
    permissionRequestedHandler->detach();
    controllerCompletedHandler.Reset();
    environmentCompletedHandler.Reset();
    messageReceivedHandler.Reset();
    permissionRequestedHandler.Reset();
}

bool EdgeChromiumBrowser::CreateBrowser() {
    return SUCCEEDED(createEnvironmentWith(loaderPathBesideModule(), webviewDataFolder, environmentCompletedHandler.Get()));
}

HRESULT EdgeChromiumBrowser::OnEnvironmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) return E_FAIL;
    environment->CreateCoreWebView2Controller(windowHandle, controllerCompletedHandler.Get());
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnControllerCreated(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) return E_FAIL;
    if (webviewController) return E_FAIL;  // one controller per browser
    webviewController = controller;

    if (FAILED(controller->get_CoreWebView2(coreWebView.ReleaseAndGetAddressOf())) || !coreWebView)
        return abandonController();
    {
        Ref<ICoreWebView2_10> newEnough;
        if (!queryFor(coreWebView.Get(), IID_ICoreWebView2_10, newEnough)) return abandonController();
    }
    if (FAILED(coreWebView->get_Settings(webviewSettings.ReleaseAndGetAddressOf())) || !webviewSettings)
        return abandonController();
    webviewSettings->put_IsZoomControlEnabled(FALSE);
    {
        Ref<ICoreWebView2Settings5> settings5;
        if (queryFor(webviewSettings.Get(), IID_ICoreWebView2Settings5, settings5)) settings5->put_IsPinchZoomEnabled(FALSE);
    }
    {
        Ref<ICoreWebView2Controller3> controller3;
        if (queryFor(controller, IID_ICoreWebView2Controller3, controller3)) {
            controller3->put_ShouldDetectMonitorScaleChanges(FALSE);
            controller3->put_RasterizationScale(rasterizationScale);
        }
    }
    if (debugEnabled && FAILED(coreWebView->OpenDevToolsWindow())) return abandonController();
    if (FAILED(coreWebView->add_WebMessageReceived(messageReceivedHandler.Get(), &messageToken)))
        return abandonController();
    messageRegistered = true;
    if (FAILED(coreWebView->add_PermissionRequested(permissionRequestedHandler.Get(), &permissionToken)))
        return abandonController();
    permissionRegistered = true;
    AddInitScript(kTransportScript);
    if (onCreated) onCreated(this);
    return S_OK;
}

HRESULT EdgeChromiumBrowser::abandonController() {
    releaseRuntime();
    return E_FAIL;
}

void EdgeChromiumBrowser::releaseRuntime() {
    removeEventHandlers();
    if (webviewController) {
        webviewController->Close();
        webviewController.Reset();
    }
    coreWebView.Reset();
    webviewSettings.Reset();
}

void EdgeChromiumBrowser::removeEventHandlers() {
    if (!coreWebView) return;
    if (messageRegistered) coreWebView->remove_WebMessageReceived(messageToken);
    if (permissionRegistered) coreWebView->remove_PermissionRequested(permissionToken);
    messageRegistered = permissionRegistered = false;
    messageToken = permissionToken = EventRegistrationToken{};
}

HRESULT EdgeChromiumBrowser::OnWebMessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!args) return E_INVALIDARG;
    LPWSTR text = nullptr;
    const HRESULT got = args->TryGetWebMessageAsString(&text);
    if (FAILED(got) || !text) {
        CoTaskMemFree(text);
        return FAILED(got) ? got : E_FAIL;  // not a string: the transport script sends only strings
    }
    const std::weak_ptr<const void> alive = lifetime();
    OnMessage(kvx::platform::utf8FromWide(text, wcslen(text)));
    // The page hears its own call message back as a web message, unless the host
    // closed the editor inside the call and this browser went with it.
    ICoreWebView2* const target = alive.expired() ? nullptr : sender ? sender : coreWebView.Get();
    if (target) target->PostWebMessageAsString(text);
    CoTaskMemFree(text);
    return S_OK;
}

HRESULT EdgeChromiumBrowser::OnPermissionRequested(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
    if (!args) return E_INVALIDARG;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    if (SUCCEEDED(args->get_PermissionKind(&kind)) && kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ)
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    return S_OK;
}

void EdgeChromiumBrowser::EvalJS(const std::string& script, std::function<void(const Json&)> done) {
    if (!coreWebView) return;
    Ref<ScriptHandler> handler;
    handler.Attach(ScriptHandler::make([done = std::move(done)](HRESULT error, LPCWSTR result) {
        return OnScriptCompleted(done, error, result);
    }));
    coreWebView->ExecuteScript(kvx::platform::wideFromUtf8(script).c_str(), handler.Get());
}

void EdgeChromiumBrowser::Navigate(const std::string& url) {
    if (coreWebView) coreWebView->Navigate(kvx::platform::wideFromUtf8(url).c_str());
}

void EdgeChromiumBrowser::AddInitScript(const std::string& script) {
    if (coreWebView) coreWebView->AddScriptToExecuteOnDocumentCreated(kvx::platform::wideFromUtf8(script).c_str(), nullptr);
}

void EdgeChromiumBrowser::SetVisible(bool visible) {
    if (!webviewController) return;
    webviewController->put_IsVisible(visible ? TRUE : FALSE);
    if (visible) Resize();
}

void EdgeChromiumBrowser::Resize() {
    if (!webviewController) return;
    RECT bounds{};
    if (windowHandle) GetClientRect(windowHandle, &bounds);
    webviewController->put_Bounds(bounds);
}

void EdgeChromiumBrowser::SetContentScale(double scale) {
    if (!(scale > 0.0)) return;
    rasterizationScale = scale;
    if (!webviewController) return;
    Ref<ICoreWebView2Controller3> controller3;
    if (queryFor(webviewController.Get(), IID_ICoreWebView2Controller3, controller3))
        controller3->put_RasterizationScale(scale);
}

void EdgeChromiumBrowser::Dispatch(std::function<void()> work) {
    if (work) work();
}

}  // namespace webhost
