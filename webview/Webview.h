#pragma once
// The browser-independent half of the web host: a web view with its table of
// page-callable functions and the call bridge. Page script calls a bound function by
// name and gets a promise, which the module settles with the function's JSON result.
// A concrete browser implements the pure operations.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "webview/JsonText.h"

namespace webhost {

class Webview;

// The native side of one page function: the web view, the call's sequence number, the
// function's name and the call's argument list as the page sent it (normally an array;
// null when the message had none). The result settles the page's promise.
using FunctionCallback =
    std::function<Json(Webview* webview, int32_t seq, const std::string& name, const Json& params)>;

class Webview {
public:
    // SetSize hints.
    static constexpr int32_t kSizeNow = 0;
    static constexpr int32_t kSizeMinimum = 1;
    static constexpr int32_t kSizeMaximum = 2;
    static constexpr int32_t kSizeFixed = 3;  // set now, not user-resizable

    Webview() = default;
    virtual ~Webview() = default;
    // One web view, one page: a copy would share its functions and its lifetime.
    Webview(const Webview&) = delete;
    Webview& operator=(const Webview&) = delete;

    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetSize(int32_t width, int32_t height, int32_t hint) = 0;
    // Folder of the page's files with a trailing path separator; "" when unknown.
    virtual std::string GetContentRootPath() = 0;
    virtual void Navigate(const std::string& url) = 0;
    // Runs script in the current document; done gets the script's completion value.
    virtual void EvalJS(const std::string& script, std::function<void(const Json&)> done) = 0;
    // Runs script at the start of every document created from now on.
    virtual void AddInitScript(const std::string& script) = 0;
    virtual void* GetNativeWindow() = 0;
    virtual void Terminate() = 0;
    virtual void SetVisible(bool /*visible*/) {}
    virtual void SetContentScale(double /*scale*/) {}
    // Runs work on the browser's thread.
    virtual void Dispatch(std::function<void()> work) = 0;

    // Makes name callable from documents created afterwards; a function bound under
    // the same name before is replaced. name must be a plain identifier.
    void BindFunction(const std::string& name, FunctionCallback fn);
    // Removes name from the current document, from later documents and from the table;
    // a name that is not bound changes nothing.
    void UnbindFunction(const std::string& name);
    // Handles one call message {"id", "method", "params"} from the page. A message that
    // is not a JSON object with a numeric or boolean "id" and a string "method", or
    // that nests deeper than kMaxMessageNesting, or names no bound function, is
    // dropped: nothing is called or answered. A function that throws is answered with
    // null. A function during which this web view was destroyed (the host closed the
    // editor from inside an edit or a resize) is not answered. Nothing thrown leaves
    // this call.
    void OnMessage(const std::string& message) noexcept;

    bool IsBound(const std::string& name) const { return boundFunctions.count(name) != 0; }

    static constexpr int kMaxMessageNesting = 512;

protected:
    // Expires as this web view is destroyed: a browser that hands a message to
    // OnMessage, or anything else that calls out, checks it before touching the web
    // view again.
    std::weak_ptr<const void> lifetime() const { return lifeToken; }

private:
    void ResolveFunctionDispatch(int32_t seq, int32_t status, const Json& result);

    std::map<std::string, FunctionCallback> boundFunctions;
    std::shared_ptr<const void> lifeToken = std::make_shared<char>(0);
};

}  // namespace webhost
