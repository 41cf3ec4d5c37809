/*
 * Answers the page's size calls by way of the size registry, which maps the controller to its open
 * view. A read takes its values from that view when there is one and from the stored settings
 * otherwise, and both paths fill the same object. A change passes on only usable arguments, and
 * the view's verdict becomes the answer. The view is looked up again on each call, so the bound
 * functions follow an editor that closes or reopens.
 */
#include "editor/UiSizeFunctions.h"

#include <cmath>

#include "editor/EditorSizeRules.h"
#include "editor/UiSizeRegistry.h"
#include "webview/JsonArgs.h"
#include "webview/Webview.h"

namespace KorvaneVX {
namespace {

using webhost::Json;

// Larger window sizes than this are no request a page makes.
constexpr double kMaxRequestedExtent = 100000.0;

Json sizeObject(int32_t mode, double scale, double autoScale, double fitScale, int32_t width, int32_t height,
                int32_t maxWidth, int32_t maxHeight, bool resizable) {
    Json presets = Json::array();
    // Per cent to factor: 125 becomes 1.25.
    for (const int32_t percent : kUiScalePresetsPercent) presets.push_back(percent * 0.01);
    return Json{{"kind", "reflow"},
                {"mode", mode == kUiModeFixed ? "fixed" : "auto"},
                {"scale", scale},
                {"autoScale", autoScale},
                {"fitScale", fitScale},
                {"presets", std::move(presets)},
                {"minWidth", kMinUiWidth},
                {"minHeight", kMinUiHeight},
                {"maxWidth", maxWidth},
                {"maxHeight", maxHeight},
                {"width", width},
                {"height", height},
                {"defaultWidth", kDefaultUiWidth},
                {"defaultHeight", kDefaultUiHeight},
                {"resizable", resizable}};
}

// The upper bound also keeps the rounded value well inside int32_t for the casts in setWindowSize.
bool usableExtent(double x) { return std::isfinite(x) && x > 0.0 && x <= kMaxRequestedExtent; }

}  // namespace

Json getUiSize(const Steinberg::Vst::EditController* controller) {
    UiSizeRegistry& registry = UiSizeRegistry::instance();
    if (UiSizeView* view = registry.openViewFor(controller)) {
        // Must come before sizeInfo, whose fit scale uses the work area last seen; otherwise a
        // window moved to another monitor would report the old one's limit.
        view->refreshWorkArea();
        const UiSizeInfo info = view->sizeInfo();
        return sizeObject(info.sizeSettings.mode, info.scale, info.autoScale, info.fitScale, info.width,
                          info.height, info.maxWidth, info.maxHeight, true);
    }
    const UiSizeSettings s = registry.settingsFor(controller);
    // Without a view there is no monitor to ask, so the stored scale also stands in for the auto
    // scale.
    return sizeObject(s.mode, s.scale, s.scale, 2.0, s.width, s.height, maxLogicalWidth(s.scale),
                      maxLogicalHeight(s.scale), false);
}

Json setUiScale(const Steinberg::Vst::EditController* controller, const Json& args) {
    if (!args.is_array() || args.empty()) return false;
    UiSizeView* view = UiSizeRegistry::instance().openViewFor(controller);
    if (!view) return false;
    const Json& first = args[0];
    // The word is matched in exact letter case before a number is tried.
    if (first.is_string() && first.get_ref<const std::string&>() == "auto") return view->useAutoScale();
    const auto scale = webhost::readNumber(first);
    if (!scale || !std::isfinite(*scale) || !(*scale > 0.0)) return false;
    return view->useFixedScale(*scale);
}

Json setWindowSize(const Steinberg::Vst::EditController* controller, const Json& args) {
    const auto width = webhost::readNumber(webhost::argumentAt(args, 0));
    const auto height = webhost::readNumber(webhost::argumentAt(args, 1));
    if (!width || !height || !usableExtent(*width) || !usableExtent(*height)) return false;
    UiSizeView* view = UiSizeRegistry::instance().openViewFor(controller);
    if (!view) return false;
    // Rounded to nearest: 1180.6 asks for 1181, while 0.4 passes the check above, becomes 0 and is
    // raised to the minimum by the view.
    return view->setLogicalSize(static_cast<int32_t>(std::lround(*width)), static_cast<int32_t>(std::lround(*height)));
}

// The lambdas keep the bare controller pointer, so the controller must outlive these bindings;
// webview must not be null.
void vxBindUiSizeFunctions(webhost::Webview* webview, const Steinberg::Vst::EditController* controller) {
    webview->BindFunction("getUiSize", [controller](webhost::Webview*, int32_t, const std::string&, const Json&) {
        return getUiSize(controller);
    });
    webview->BindFunction("setUiScale",
                          [controller](webhost::Webview*, int32_t, const std::string&, const Json& params) {
                              return setUiScale(controller, params);
                          });
    webview->BindFunction("setWindowSize",
                          [controller](webhost::Webview*, int32_t, const std::string&, const Json& params) {
                              return setWindowSize(controller, params);
                          });
}

}  // namespace KorvaneVX
