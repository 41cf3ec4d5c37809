#pragma once
// The editor page's size functions: "getUiSize" reads the editor's size,
// "setUiScale" and "setWindowSize" change it in the open editor. Arguments they
// cannot use are answered with false, never with a failed call.

#include "webview/JsonText.h"

namespace Steinberg::Vst {
class EditController;
}
namespace webhost {
class Webview;
}

namespace KorvaneVX {

// Binds "getUiSize", "setUiScale" and "setWindowSize", in that order, for controller.
void vxBindUiSizeFunctions(webhost::Webview* webview, const Steinberg::Vst::EditController* controller);

// The size object: the open view's size (resizable), or without one the stored size
// of the controller (its entry, else the file's) with "resizable" false. Arguments
// are ignored.
webhost::Json getUiSize(const Steinberg::Vst::EditController* controller);
// ["auto"] returns the open view to the auto scale; [number] fixes a finite scale
// above 0 (clamped to 0.75..2.0). False without an open view.
webhost::Json setUiScale(const Steinberg::Vst::EditController* controller, const webhost::Json& args);
// [width, height]: numbers above 0 and at most 100000, rounded to whole logical
// pixels and then held within the size limits by the view. False without an open view.
webhost::Json setWindowSize(const Steinberg::Vst::EditController* controller, const webhost::Json& args);

}  // namespace KorvaneVX
