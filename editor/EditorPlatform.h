#pragma once
// What an editor view takes from the system: its browser and the screens. Empty
// members mean the system's own; tests put their own in.

#include <functional>

#include "platform/Display.h"
#include "pluginterfaces/gui/iplugview.h"
#include "webview/WebviewFactory.h"

namespace KorvaneVX {

struct EditorPlatform {
    webhost::WebviewFactory makeBrowser;
    kvx::platform::Display* display = nullptr;
    // Told of each new plug frame the host hands a view (null when it takes it back),
    // so that the controller can run its timers on the loop the frame offers.
    std::function<void(Steinberg::IPlugFrame* previous, Steinberg::IPlugFrame* next)> frameChanged;
};

}  // namespace KorvaneVX
