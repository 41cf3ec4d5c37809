/*
 * Builds the JavaScript that links page calls to host answers. The stub files a promise's resolve
 * and reject functions under a sequence number in window._rpc. The answer script finds them by
 * that number, settles the promise and deletes the entry, so each call can be answered only once.
 */
#include "webview/BridgeScripts.h"

namespace webhost {

namespace {

// Everything after the name's closing quote; the page relies on it byte for byte.
constexpr const char* kStubBody =
    "';\n"
    "     var RPC = window._rpc = (window._rpc || {nextSeq: 1});\n"
    "     window[name] = function() {\n"
    "       var seq = RPC.nextSeq++;\n"
    "       var promise = new Promise(function(resolve, reject) {\n"
    "         RPC[seq] = {\n"
    "           resolve: resolve,\n"
    "           reject: reject,\n"
    "         };\n"
    "       });\n"
    "       window.external.invoke(JSON.stringify({\n"
    "         id: seq,\n"
    "         method: name,\n"
    "         params: Array.prototype.slice.call(arguments),\n"
    "       }));\n"
    "       return promise;\n"
    "     }\n"
    "   })()";

}  // namespace

std::string callStubScript(const std::string& name) {
    // kStubBody starts with the quote that closes the name literal, so nothing may come between
    // the two.
    return "(function() { var name = '" + name + kStubBody;
}

std::string answerScript(int32_t seq, int32_t status, const Json& result) {
    const std::string id = std::to_string(seq);
    return "window._rpc[" + id + (status == 0 ? "].resolve(" : "].reject(") + toJsonText(result) +
           "); delete window._rpc[" + id + "]";
}

std::string unbindScript(const std::string& name) {
    return "delete window['" + name + "'];";
}

}  // namespace webhost
