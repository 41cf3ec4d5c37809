#pragma once
// The scripts of the call bridge: the stub that defines a page function, the answer
// that settles its promise, and the removal of a page function.

#include <cstdint>
#include <string>

#include "webview/JsonText.h"

namespace webhost {

// Defines the global function name in a document: a call takes the next sequence number
// of the document's shared window._rpc table, sends {"id","method","params"} through
// window.external.invoke and returns a promise. The name is inserted unescaped, so it
// must be a plain identifier. 509 characters plus the name's length.
std::string callStubScript(const std::string& name);

// Resolves (status 0) or rejects (any other status) the promise of call seq with result
// and removes the call from window._rpc.
std::string answerScript(int32_t seq, int32_t status, const Json& result);

// Deletes the global function name.
std::string unbindScript(const std::string& name);

}  // namespace webhost
