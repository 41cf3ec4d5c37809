#pragma once
// The parameter page functions: the page reads the edit controller's parameters,
// edits them the way a host's own editor would, converts values, selects units and
// sends messages to the processor. Subscribed parameters call the page's
// notifyParameterChange with their object on every change, whatever made it.
//
// The controller owns the object for its whole life; every editor binds the same
// object, so subscriptions outlive one page and serve the next. Everything runs on
// the host's user-interface thread.

#include <cstdint>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "webview/Bindings.h"
#include "webview/Webview.h"

namespace webhost {

class WebviewControllerBindings : public Bindings {
public:
    explicit WebviewControllerBindings(Steinberg::Vst::EditControllerEx1* controller);
    // Drops what is still subscribed, then the proxy.
    ~WebviewControllerBindings();
    WebviewControllerBindings(const WebviewControllerBindings&) = delete;
    WebviewControllerBindings& operator=(const WebviewControllerBindings&) = delete;

    // Binds the thirteen functions on webview and points the notifications at it.
    void Bind(Webview* webview) override;
    // webview is going: when the notifications point at it they stop, until the next
    // Bind; subscriptions stay.
    void Unbind(Webview* webview) override;
    // Notifications stop; subscriptions stay for the next Bind.
    void detachWebview();
    // Every subscribed parameter loses the proxy (all its registrations).
    void unsubscribeAll();

    // Ids subscribed, each once, in the order first subscribed.
    const std::vector<uint32_t>& subscribedParameterIds() const { return subscribedIds; }

private:
    struct RegisteredFunction {
        std::string name;
        FunctionCallback fn;
    };
    using Member = Json (WebviewControllerBindings::*)(const Json& params);
    void add(const char* name, Member member);

    Json getParameterObject(const Json& params);
    Json getParameterObjects(const Json& params);
    Json subscribeParameter(const Json& params);
    Json setParamNormalized(const Json& params);
    Json normalizedParamToPlain(const Json& params);
    Json getParamNormalized(const Json& params);
    Json beginEdit(const Json& params);
    Json performEdit(const Json& params);
    Json endEdit(const Json& params);
    Json getParameterCount(const Json& params);
    Json getSelectedUnit(const Json& params);
    Json selectUnit(const Json& params);
    Json sendMessage(const Json& params);

    std::vector<RegisteredFunction> registeredFunctions;
    // A ParameterDependenciesProxy (see the source); one reference, ours.
    Steinberg::IPtr<Steinberg::FObject> dependencyProxy;
    std::vector<uint32_t> subscribedIds;
    Steinberg::Vst::EditControllerEx1* controller;
};

}  // namespace webhost
