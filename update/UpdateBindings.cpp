/*
 * Registers four page functions on a webview and turns the checker's status into the JSON object
 * they return. A handler that changes something acts on the checker first and only then asks for
 * the status, so its answer already reflects the change. The handlers refer to the checker without
 * owning it, so it must outlive them.
 */
#include "update/UpdateBindings.h"

#include "update/UpdateChecker.h"
#include "webview/JsonArgs.h"
#include "webview/Webview.h"

namespace KorvaneVX {

using webhost::Json;

Json updateStatusToJson(const UpdateStatus& status) {
    const bool available = status.updateAvailable;
    Json object = Json::object();
    object["enabled"] = status.enabled;
    object["checked"] = status.checked;
    object["updateAvailable"] = available;
    object["show"] = status.show;
    // The status carries the service's texts even when that version is no newer than the running
    // one, so they are blanked here; the members stay present as empty strings.
    object["latestVersion"] = available ? status.latestVersion : std::string();
    object["downloadUrl"] = available ? status.downloadUrl : std::string();
    object["notes"] = available ? status.notes : std::string();
    return object;
}

UpdateBindings::UpdateBindings(UpdateChecker* checker)
    : checker_(checker ? *checker : UpdateChecker::instance()) {}

void UpdateBindings::Bind(webhost::Webview* webview) {
    if (!webview) return;
    // The lambdas capture the checker through this local reference and not through this, so they
    // do not depend on the UpdateBindings object staying alive.
    UpdateChecker& checker = checker_;
    const auto status = [&checker] { return updateStatusToJson(checker.currentStatus()); };
    webview->BindFunction("getUpdateCheckResult",
                          [status](webhost::Webview*, int32_t, const std::string&, const Json&) { return status(); });
    webview->BindFunction("setUpdateCheckEnabled",
                          [&checker, status](webhost::Webview*, int32_t, const std::string&, const Json& params) {
                              const Json& on = webhost::argumentAt(params, 0);
                              // An argument that is not a boolean changes nothing, yet the page
                              // still gets the status.
                              if (on.is_boolean()) checker.setEnabled(on.get<bool>());
                              return status();
                          });
    webview->BindFunction("remindUpdateLater",
                          [&checker, status](webhost::Webview*, int32_t, const std::string&, const Json&) {
                              checker.remindLater();
                              return status();
                          });
    webview->BindFunction("skipUpdateVersion",
                          [&checker, status](webhost::Webview*, int32_t, const std::string&, const Json& params) {
                              const Json& version = webhost::argumentAt(params, 0);
                              if (version.is_string()) checker.skipVersion(version.get_ref<const std::string&>());
                              return status();
                          });
}

}  // namespace KorvaneVX
