/*
 * Turns page calls into calls on the VST 3 edit controller and turns parameter changes back into
 * page script. The constructor wraps each member function in a callable under its page name; Bind
 * copies these into a web view, whose call bridge later runs them with the page's argument list.
 * In the other direction a single proxy object, registered as a dependent of the subscribed
 * parameters, evaluates a script in whichever web view was bound last. The proxy and the list of
 * subscribed ids outlast a web view, so Bind must come before the first subscription and Unbind
 * before the web view is destroyed.
 */
#include "webview/WebviewControllerBindings.h"

#include <algorithm>
#include <utility>

#include "base/source/updatehandler.h"
#include "kvx/Utf16.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "webview/JsonArgs.h"
#include "webview/ParameterJson.h"

namespace webhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Registered as a dependent of every subscribed parameter: each change of one calls
// the page's notifyParameterChange with the parameter's object, synchronously.
class ParameterDependenciesProxy : public FObject {
public:
    // Not owned. Bind sets it, and Unbind or detachWebview must clear it before the web view dies,
    // since update uses it unchecked beyond null.
    Webview* targetWebview = nullptr;

    void PLUGIN_API update(FUnknown* changedUnknown, int32 message) override {
        // Dependents get other messages than kChanged, such as the one sent when an object is
        // about to be destroyed; these are ignored.
        if (!targetWebview || message != kChanged || !changedUnknown) return;
        FObject* object = nullptr;
        if (changedUnknown->queryInterface(FObject::iid, reinterpret_cast<void**>(&object)) != kResultOk || !object)
            return;
        // queryInterface has already added a reference; owned takes that one over without adding
        // another, so every return below releases it.
        IPtr<FObject> held = owned(object);
        // Gives null for an object that is not a Parameter, which a plain static_cast would not
        // notice.
        auto* parameter = FCast<Parameter>(object);
        if (!parameter) return;
        // Called from inside the controller's own parameter change: nothing may escape.
        try {
            // The JSON text stands in the script as a literal argument, so the page receives an
            // object and has nothing to parse.
            const std::string script = "notifyParameterChange(" + toJsonText(parameterToJson(*parameter)) + ");";
            targetWebview->EvalJS(script, [](const Json&) {});
        } catch (...) {
        }
    }

    OBJ_METHODS(ParameterDependenciesProxy, FObject)
};

// The unchecked cast holds because Bind alone fills dependencyProxy, and with this class. A null
// pointer stays null, so callers test it first.
ParameterDependenciesProxy* proxyOf(const IPtr<FObject>& object) {
    return static_cast<ParameterDependenciesProxy*>(object.get());
}

// Attributes of sendMessage: members of an object by name, elements of an array by
// index; any other single value under the empty name.
void setAttribute(IAttributeList& list, const std::string& name, const Json& value) {
    const char* id = name.c_str();
    if (value.is_number_float()) {
        // The order of the number tests matters: is_number_integer is also true for unsigned
        // values, so those are taken out first.
        list.setFloat(id, value.get<double>());
    } else if (value.is_number_unsigned()) {
        // Attributes hold signed 64-bit integers: a value above 9223372036854775807 wraps,
        // 18446744073709551615 arriving as -1.
        list.setInt(id, static_cast<int64>(value.get<uint64_t>()));
    } else if (value.is_number_integer()) {
        list.setInt(id, value.get<int64_t>());
    } else if (value.is_boolean()) {
        list.setInt(id, value.get<bool>() ? 1 : 0);
    } else if (value.is_string()) {
        String128 text{};  // longer texts are cut after 127 code units, never inside a pair
        kvx::utf8ToString128(value.get_ref<const std::string&>(), text);
        list.setString(id, text);
    }
}

// Works one level deep: setAttribute has no branch for null, objects or arrays, so such members
// are left out. The array [0.5, true, null] gives a float 0.5 named "0" and an integer 1 named
// "1", and nothing named "2".
void setAttributes(IAttributeList& list, const Json& attributes) {
    if (attributes.is_object()) {
        for (const auto& [name, value] : attributes.items()) setAttribute(list, name, value);
    } else if (attributes.is_array()) {
        for (std::size_t i = 0; i < attributes.size(); ++i) setAttribute(list, std::to_string(i), attributes[i]);
    } else if (!attributes.is_null()) {
        setAttribute(list, "", attributes);
    }
}

}  // namespace

WebviewControllerBindings::WebviewControllerBindings(EditControllerEx1* editController) : controller(editController) {
    // The SDK's parameters report their changes to dependents through the update handler.
    UpdateHandler::instance();

    add("getParameterObject", &WebviewControllerBindings::getParameterObject);
    add("getParameterObjects", &WebviewControllerBindings::getParameterObjects);
    add("subscribeParameter", &WebviewControllerBindings::subscribeParameter);
    add("setParamNormalized", &WebviewControllerBindings::setParamNormalized);
    add("normalizedParamToPlain", &WebviewControllerBindings::normalizedParamToPlain);
    add("getParamNormalized", &WebviewControllerBindings::getParamNormalized);
    add("beginEdit", &WebviewControllerBindings::beginEdit);
    add("performEdit", &WebviewControllerBindings::performEdit);
    add("endEdit", &WebviewControllerBindings::endEdit);
    add("getParameterCount", &WebviewControllerBindings::getParameterCount);
    add("getSelectedUnit", &WebviewControllerBindings::getSelectedUnit);
    add("selectUnit", &WebviewControllerBindings::selectUnit);
    add("sendMessage", &WebviewControllerBindings::sendMessage);
}

WebviewControllerBindings::~WebviewControllerBindings() {
    // Has to happen while the controller still has its parameters: the pointer to it is a plain
    // one, and the parameters are looked up through it.
    unsubscribeAll();
}

void WebviewControllerBindings::add(const char* name, Member member) {
    // The callable captures this, and web views keep copies of it that Unbind does not take back.
    // This object must therefore outlive every web view it was bound to.
    registeredFunctions.push_back(
        {name, [this, member](Webview*, int32_t, const std::string&, const Json& params) { return (this->*member)(params); }});
}

void WebviewControllerBindings::Bind(Webview* webview) {
    for (const RegisteredFunction& f : registeredFunctions) webview->BindFunction(f.name, f.fn);
    // Made once and then reused: the parameters are registered with this very object, so a new
    // proxy for each web view would cut the next page off from the earlier subscriptions.
    if (!dependencyProxy) dependencyProxy = owned(static_cast<FObject*>(new ParameterDependenciesProxy));
    proxyOf(dependencyProxy)->targetWebview = webview;
}

void WebviewControllerBindings::Unbind(Webview* webview) {
    // The comparison protects a successor: when a replaced browser is let go after the new one was
    // bound, the notifications already point at the new one and must stay there.
    if (dependencyProxy && proxyOf(dependencyProxy)->targetWebview == webview)
        proxyOf(dependencyProxy)->targetWebview = nullptr;
}

void WebviewControllerBindings::detachWebview() {
    if (dependencyProxy) proxyOf(dependencyProxy)->targetWebview = nullptr;
}

void WebviewControllerBindings::unsubscribeAll() {
    if (!dependencyProxy || !controller) return;
    // Parameters are looked up again by id instead of being kept as pointers, so one that the
    // controller no longer has is skipped.
    for (const uint32_t id : subscribedIds)
        if (Parameter* parameter = controller->getParameterObject(id)) parameter->removeDependent(dependencyProxy);
    subscribedIds.clear();
}

// Unreadable arguments get the function's failure answer: null, false, or for
// selectUnit the invalid-argument code.

Json WebviewControllerBindings::getParameterObject(const Json& params) {
    const auto id = readId32(argumentAt(params, 0));
    if (!id) return nullptr;
    Parameter* parameter = controller->getParameterObject(*id);
    return parameter ? parameterToJson(*parameter) : Json();
}

// Answers with an array indexed by parameter id, not by position in the request. Asking for [2,
// 5], both known, gives six elements, with null at 0, 1, 3 and 4. Unreadable and unknown ids are
// skipped, and a repeated id fills the same place again.
Json WebviewControllerBindings::getParameterObjects(const Json& params) {
    const Json& ids = argumentAt(params, 0);
    std::vector<const Json*> elements;
    if (ids.is_array() || ids.is_object()) {
        for (const Json& element : ids) elements.push_back(&element);
    } else if (!ids.is_null()) {
        // A single id outside a list counts as a list of one.
        elements.push_back(&ids);
    }
    // Stays null, not an empty array, when no requested parameter was found.
    Json result;
    for (const Json* element : elements) {
        const auto id = readId32(*element);
        if (!id) continue;
        Parameter* parameter = controller->getParameterObject(*id);
        if (!parameter) continue;
        if (result.is_null()) result = Json::array();
        while (result.size() <= *id) result.push_back(nullptr);
        result[*id] = parameterToJson(*parameter);
    }
    return result;
}

Json WebviewControllerBindings::subscribeParameter(const Json& params) {
    const auto id = readId32(argumentAt(params, 0));
    if (!id || !dependencyProxy) return nullptr;
    Parameter* parameter = controller->getParameterObject(*id);
    if (!parameter) return nullptr;
    parameter->addDependent(dependencyProxy);
    // The id is listed once however often the page subscribes, so unsubscribeAll visits each
    // parameter once.
    if (std::find(subscribedIds.begin(), subscribedIds.end(), *id) == subscribedIds.end()) subscribedIds.push_back(*id);
    return true;
}

Json WebviewControllerBindings::setParamNormalized(const Json& params) {
    const auto id = readId32(argumentAt(params, 0));
    const auto value = readNumber(argumentAt(params, 1));
    if (!id || !value) return false;
    IEditController& edit = *controller;
    // Changes the controller's own value; telling the host is the part of beginEdit, performEdit
    // and endEdit.
    return edit.setParamNormalized(*id, *value) == kResultOk;
}

Json WebviewControllerBindings::normalizedParamToPlain(const Json& params) {
    const auto id = readId32(argumentAt(params, 0));
    const auto value = readNumber(argumentAt(params, 1));
    if (!id || !value) return nullptr;
    IEditController& edit = *controller;
    return static_cast<double>(edit.normalizedParamToPlain(*id, *value));
}

Json WebviewControllerBindings::getParamNormalized(const Json& params) {
    const auto id = readId32(argumentAt(params, 0));
    if (!id) return nullptr;
    IEditController& edit = *controller;
    return static_cast<double>(edit.getParamNormalized(*id));
}

// Opens an edit gesture at the host. The page must close it with endEdit for the same id, with its
// performEdit calls in between.
Json WebviewControllerBindings::beginEdit(const Json& params) {
    const auto id = readId32(argumentAt(params, 0));
    return id && controller->beginEdit(*id) == kResultOk;
}

Json WebviewControllerBindings::performEdit(const Json& params) {
    // Told to the host as it is: held within 0..1 here, as the controller holds what
    // setParamNormalized gets.
    const auto id = readId32(argumentAt(params, 0));
    const auto value = readNormalized(argumentAt(params, 1));
    return id && value && controller->performEdit(*id, *value) == kResultOk;
}

Json WebviewControllerBindings::endEdit(const Json& params) {
    const auto id = readId32(argumentAt(params, 0));
    return id && controller->endEdit(*id) == kResultOk;
}

Json WebviewControllerBindings::getParameterCount(const Json&) {
    IEditController& edit = *controller;
    return static_cast<int32_t>(edit.getParameterCount());
}

Json WebviewControllerBindings::getSelectedUnit(const Json&) {
    return static_cast<int32_t>(controller->getSelectedUnit());
}

Json WebviewControllerBindings::selectUnit(const Json& params) {
    const auto id = readId32(argumentAt(params, 0));
    if (!id) return static_cast<int32_t>(kInvalidArgument);
    // UnitID is signed, so the id 4294967295 selects unit -1. The page gets the SDK's result code
    // as a number, where 0 means success, not true as from the edit functions.
    return static_cast<int32_t>(controller->selectUnit(static_cast<UnitID>(*id)));
}

Json WebviewControllerBindings::sendMessage(const Json& params) {
    const Json& messageId = argumentAt(params, 0);
    if (!messageId.is_string()) return false;
    IPtr<IMessage> message = owned(controller->allocateMessage());
    // True says only that the message id was a text: it is also the answer when no message could
    // be allocated, and the result of sending is not looked at.
    if (!message) return true;
    message->setMessageID(messageId.get_ref<const std::string&>().c_str());
    if (IAttributeList* attributes = message->getAttributes()) setAttributes(*attributes, argumentAt(params, 1));
    controller->sendMessage(message);
    return true;
}

}  // namespace webhost
