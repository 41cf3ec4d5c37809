#include "editor/VxBindings.h"

#include "editor/ExternalLinks.h"
#include "editor/HostKeyForwarding.h"
#include "editor/MeterJson.h"
#include "editor/UiSizeFunctions.h"
#include "plugin/PluginIds.h"
#include "plugin/controller/KorvaneVXController.h"
#include "webview/JsonArgs.h"
#include "webview/Webview.h"

namespace KorvaneVX {
webhost::Json VxBindings::setMonitor(const webhost::Json& args) {
    int32_t mode = 0;
    // Stricter than argInt: only a JSON integer counts, so true and 2.0 leave the mode at 0 where
    // argInt would give 1 and 2.
    const webhost::Json& value = webhost::argumentAt(args, 0);
    if (value.is_number_unsigned()) mode = int32_t(uint32_t(value.get<uint64_t>()));
    else if (value.is_number_integer()) mode = int32_t(uint32_t(uint64_t(value.get<int64_t>())));
    controller->setMonitorMode(Steinberg::uint32(mode));
    // Asks the controller again rather than echoing the argument, so the page learns the mode
    // actually kept.
    return getMonitor();
}

webhost::Json VxBindings::getVxMeters() {
    const MeterSnapshot snapshot = controller->takeMeterSnapshot();
    return meterSnapshotToJson(snapshot, queryRecordArm(*controller));
}

webhost::Json VxBindings::getMonitor() const { return webhost::Json(int32_t(controller->getMonitorMode())); }

bool openExternalUrlFromPage(const webhost::Json& args) {
    const webhost::Json& url = webhost::argumentAt(args, 0);
    // A non-string stops at the first test, so the conversion to std::string is not tried on
    // another type.
    return url.is_string() && openUrlWithShell(url.get<std::string>());
}

void VxBindings::Bind(webhost::Webview* webview) {
    if (!webview) return;
    VxBindings* self = this;
    webview->BindFunction("getVxMeters", [self](webhost::Webview*, int32_t, const std::string&,
                                                const webhost::Json&) { return self->getVxMeters(); });
    webview->BindFunction("setMonitor", [self](webhost::Webview*, int32_t, const std::string&,
                                               const webhost::Json& params) { return self->setMonitor(params); });
    webview->BindFunction("getMonitor", [self](webhost::Webview*, int32_t, const std::string&,
                                               const webhost::Json&) { return self->getMonitor(); });
    webview->BindFunction("getPluginVersion", [](webhost::Webview*, int32_t, const std::string&,
                                                 const webhost::Json&) { return webhost::Json(kProductVersion); });
    webview->BindFunction("openExternalUrl",
                          [](webhost::Webview*, int32_t, const std::string&, const webhost::Json& params) {
                              return webhost::Json(openExternalUrlFromPage(params));
                          });
    vxBindUiSizeFunctions(webview, controller);
    bindHostKeyForwarding(webview);
    if (controller) (void)controller->takeMeterSnapshot();
}

}  // namespace KorvaneVX
