/*
 * Wraps MakeWebview in a lambda, so the system's browser can be passed wherever a WebviewFactory
 * is expected.
 */
#include "webview/MakeWebview.h"
#include "webview/WebviewFactory.h"

namespace webhost {

WebviewFactory systemWebviewFactory() {
    return [](bool debug, void* parent, std::function<void(Webview*)> onCreated, Steinberg::FUnknown* hostServices) {
        return MakeWebview(debug, parent, std::move(onCreated), hostServices);
    };
}

}  // namespace webhost
