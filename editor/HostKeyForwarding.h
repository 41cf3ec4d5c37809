#pragma once
// "forwardKeyToHost": the page hands back a key stroke it does not use, and the
// host's window receives it as if it had been typed there.

#include "webview/JsonText.h"

namespace webhost {
class Webview;
}

namespace KorvaneVX {

// Binds "forwardKeyToHost" alone on webview.
void bindHostKeyForwarding(webhost::Webview* webview);

// args = [down, vk, extended, repeat, alt, ctrl]; browserWindow is the browser's
// native window. False for fewer than six arguments, a virtual key that is not a
// number or boolean or lies outside 1 .. 254, no host window, or a failed post.
bool postKeyToHost(void* browserWindow, const webhost::Json& args);

}  // namespace KorvaneVX
