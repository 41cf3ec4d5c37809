/*
 * Checks the page's six key arguments, packs them into one stroke and posts it by way of the
 * calling web view's native window, answering the page with false for each refusal.
 */
#include "editor/HostKeyForwarding.h"

#include "editor/PageArgs.h"
#include "platform/HostKeys.h"
#include "webview/Webview.h"

namespace KorvaneVX {

bool postKeyToHost(void* browserWindow, const webhost::Json& args) {
    if (!browserWindow || !args.is_array() || args.size() < 6) return false;
    const webhost::Json& vkArg = args[1];
    if (!vkArg.is_boolean() && !vkArg.is_number()) return false;
    const int32_t vk = argInt(args, 1);
    // By now argInt has turned true into 1 and 65.9 into 65, which both pass, and NaN into
    // INT32_MIN, which fails here.
    if (vk < 1 || vk > 254) return false;

    kvx::platform::HostKeyStroke key;
    key.down = argInt(args, 0) != 0;
    key.vk = uint32_t(vk);
    key.extended = argInt(args, 2) != 0;
    key.repeat = argInt(args, 3) != 0;
    key.alt = argInt(args, 4) != 0;
    key.ctrl = argInt(args, 5) != 0;
    return kvx::platform::postKeyToHostWindow(browserWindow, key);
}

void bindHostKeyForwarding(webhost::Webview* webview) {
    if (!webview) return;
    webview->BindFunction("forwardKeyToHost",
                          [](webhost::Webview* caller, int32_t, const std::string&, const webhost::Json& params) {
                              if (!caller) return webhost::Json(false);
                              return webhost::Json(postKeyToHost(caller->GetNativeWindow(), params));
                          });
}

}  // namespace KorvaneVX
