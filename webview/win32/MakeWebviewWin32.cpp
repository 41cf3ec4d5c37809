#include "webview/MakeWebview.h"

#if defined(KVX_HAVE_WEBVIEW2)
#include "webview/win32/webview2/EdgeChromiumBrowser.h"
#endif

namespace webhost {

// Without the engine's runtime on the machine (or its SDK at build time) there is no
// browser on Windows: the editor window stays empty.
std::unique_ptr<Webview> MakeWebview(bool debug, void* parent, std::function<void(Webview*)> onCreated,
                                     Steinberg::FUnknown* /*hostServices*/) {
#if defined(KVX_HAVE_WEBVIEW2)
    auto browser = std::make_unique<EdgeChromiumBrowser>(static_cast<HWND>(parent), debug, std::move(onCreated));
    if (!browser->CreateBrowser()) {
        // Nobody gets this browser, so nobody would close its window: an empty child
        // would stay in the host's window for each failed attempt.
        browser->Terminate();
        return nullptr;
    }
    return browser;
#else
    (void)debug;
    (void)parent;
    (void)onCreated;
    return nullptr;
#endif
}

}  // namespace webhost
