#include "webview/MakeWebview.h"

#if defined(KVX_HAVE_WEBVIEW2)
#include "webview/win32/webview2/EdgeChromiumBrowser.h"
#endif

namespace webhost {

// Without the engine's SDK at build time there is no browser on Windows, as on a
// machine without its runtime: the editor window stays empty.
std::unique_ptr<Webview> MakeWebview(bool debug, void* parent, std::function<void(Webview*)> onCreated,
                                     Steinberg::FUnknown* /*hostServices*/) {
#if defined(KVX_HAVE_WEBVIEW2)
    auto browser = std::make_unique<EdgeChromiumBrowser>(static_cast<HWND>(parent), debug, std::move(onCreated));
    if (!browser->CreateBrowser()) return nullptr;
    return browser;
#else
    (void)debug;
    (void)parent;
    (void)onCreated;
    return nullptr;
#endif
}

}  // namespace webhost
