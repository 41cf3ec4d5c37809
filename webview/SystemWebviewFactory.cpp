#include "webview/WebviewFactory.h"

namespace webhost {

WebviewFactory systemWebviewFactory() {
    return [](bool, void*, std::function<void(Webview*)>, Steinberg::FUnknown*) -> std::unique_ptr<Webview> {
        return nullptr;
    };
}

}  // namespace webhost
