#include "webview/Webview.h"

#include <utility>

#include "webview/BridgeScripts.h"
#include "webview/JsonArgs.h"
#include "webview/JsonNesting.h"

namespace webhost {

void Webview::BindFunction(const std::string& name, FunctionCallback fn) {
    AddInitScript(callStubScript(name));
    boundFunctions[name] = std::move(fn);
}

void Webview::UnbindFunction(const std::string& name) {
    const auto it = boundFunctions.find(name);
    if (it == boundFunctions.end()) return;
    const std::string script = unbindScript(name);
    AddInitScript(script);
    EvalJS(script, [](const Json&) {});
    boundFunctions.erase(name);
}

void Webview::OnMessage(const std::string& message) noexcept {
    try {
        if (jsonNestsDeeperThan(message, kMaxMessageNesting)) return;
        const Json call = Json::parse(message, nullptr, false);
        if (!call.is_object()) return;

        const auto id = call.find("id");
        if (id == call.end()) return;
        const std::optional<uint32_t> seq = readId32(*id);
        if (!seq) return;
        const auto method = call.find("method");
        if (method == call.end() || !method->is_string()) return;
        const std::string& name = method->get_ref<const std::string&>();
        const auto params = call.find("params");
        static const Json kNoParams;

        const auto bound = boundFunctions.find(name);
        if (bound == boundFunctions.end()) return;
        // A copy: the function may rebind or unbind its own name while it runs.
        const FunctionCallback fn = bound->second;
        const int32_t callSeq = static_cast<int32_t>(*seq);

        // The function may call into the host, and the host may close the editor
        // there, destroying this web view with it: then nothing is left to answer.
        const std::weak_ptr<const void> self = lifeToken;
        Json result;
        try {
            result = fn(this, callSeq, name, params == call.end() ? kNoParams : *params);
        } catch (...) {
            result = nullptr;
        }
        if (self.expired()) return;
        ResolveFunctionDispatch(callSeq, 0, result);
    } catch (...) {
        // Out of memory or a failing browser: the call stays unanswered.
    }
}

void Webview::ResolveFunctionDispatch(int32_t seq, int32_t status, const Json& result) {
    Dispatch([this, status, seq, answer = result] {
        EvalJS(answerScript(seq, status, answer), [](const Json&) {});
    });
}

}  // namespace webhost
