/*
 * Picks a run loop, derives the bundle paths from this module's own location and starts a
 * HelperBrowser on them, giving null when a part is missing or the start fails.
 */
#include <cstdint>

#include "kvx/TimerRunLoop.h"
#include "platform/ModuleLocation.h"
#include "webview/MakeWebview.h"
#include "webview/linux/HelperBrowser.h"
#include "webview/linux/HelperPaths.h"

namespace webhost {

namespace {

const char kModuleMarker = 0;  // an address inside this module

}  // namespace

std::unique_ptr<Webview> MakeWebview(bool debug, void* parent, std::function<void(Webview*)> onCreated,
                                     Steinberg::FUnknown* hostServices) {
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
    if (hostServices) {
        Steinberg::FUnknownPtr<Steinberg::Linux::IRunLoop> offered(hostServices);
        // The new pointer takes its own reference, so the loop outlives offered.
        if (offered) runLoop = Steinberg::IPtr<Steinberg::Linux::IRunLoop>(offered.getInterface());
    }
    // The host's loop comes first; this is the fallback.
    if (!runLoop) runLoop = kvx::currentTimerRunLoop();
    if (!runLoop || !parent) return nullptr;

    const std::string module = kvx::platform::moduleFilePath(&kModuleMarker);
    HelperBrowser::Options options;
    options.helperPath = helperPathBeside(module);
    options.contentRoot = contentRootBeside(module);
    // The pointer's value is itself the X11 window id, not an address to follow.
    options.parentWindow = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent));
    options.debug = debug;
    auto browser = std::make_unique<HelperBrowser>(std::move(options), runLoop, std::move(onCreated));
    if (!browser->CreateBrowser()) return nullptr;
    return browser;
}

}  // namespace webhost
