#pragma once
// The editor's own page functions: the meters, monitor mode, the plug-in's version, web links,
// the editor size and key strokes handed back to the host. One object per
// controller, bound on every editor's web view.

#include "webview/Bindings.h"
#include "webview/JsonText.h"

namespace KorvaneVX {

class KorvaneVXController;

class VxBindings final : public webhost::Bindings {
public:
    explicit VxBindings(KorvaneVXController* owner) : controller(owner) {}

    // "getVxMeters", "setMonitor", "getMonitor", "getPluginVersion", "openExternalUrl", the size
    // functions and "forwardKeyToHost", in that order. What the meters gathered before
    // is dropped (the state they left stays): a new page's first poll must not show
    // an earlier editor's last blocks as fresh.
    void Bind(webhost::Webview* webview) override;

    // Takes what the meters gathered since the previous call (the next call starts
    // afresh), with the track's record-arm state.
    webhost::Json getVxMeters();
    // [mode]: an integer argument is the mode (1 .. 4 kept, anything else 0); every
    // other argument list sets 0. The mode in force afterwards.
    webhost::Json setMonitor(const webhost::Json& args);
    webhost::Json getMonitor() const;

    KorvaneVXController* controller;  // the owner; not owned
};

// True when args = [url] names a link that was handed to the desktop.
bool openExternalUrlFromPage(const webhost::Json& args);

}  // namespace KorvaneVX
