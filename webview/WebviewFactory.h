#pragma once
// How a plug-in view gets its browser: the arguments of MakeWebview. Tests hand the
// view a factory of their own; the editor uses the system's browser.

#include <functional>
#include <memory>

#include "pluginterfaces/base/funknown.h"
#include "webview/Webview.h"

namespace webhost {

// debug, the native parent window, the callable run once the browser is ready, and
// the host's services for the browser (the view's plug frame, which may offer the
// host's run loop). Null when no browser can be had.
using WebviewFactory = std::function<std::unique_ptr<Webview>(
    bool debug, void* parent, std::function<void(Webview*)> onCreated, Steinberg::FUnknown* hostServices)>;

// The system's browser.
WebviewFactory systemWebviewFactory();

}  // namespace webhost
