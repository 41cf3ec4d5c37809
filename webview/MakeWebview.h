#pragma once
// The one way the program makes a browser.

#include <functional>
#include <memory>

#include "pluginterfaces/base/funknown.h"
#include "webview/Webview.h"

namespace webhost {

// A browser in the native window parent (an HWND on Windows, an X11 window id on
// Linux); onCreated is called once, later, on this thread, when the browser is ready
// to bind functions and load a page. Null when no browser can be had here. debug opens
// the engine's developer tools. On Linux the browser's messages arrive through the
// host's run loop, found on hostServices (the view's plug frame) or else the loop the
// controller leased from its host; without one there is no browser. Elsewhere
// hostServices is not used.
std::unique_ptr<Webview> MakeWebview(bool debug, void* parent, std::function<void(Webview*)> onCreated,
                                     Steinberg::FUnknown* hostServices = nullptr);

}  // namespace webhost
