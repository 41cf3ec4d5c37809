#pragma once
// A browser without a page: implements every pure operation of the web view by
// recording it, evaluates nothing, and runs dispatched work at once (as the real
// browser does, so an answer is recorded before OnMessage returns). call() plays the
// page's side of the bridge: it sends the message a call stub would send and returns
// the value that the answer resolves.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "webview/Webview.h"

namespace kvxtest {

class TestWebview : public webhost::Webview {
public:
    using Json = webhost::Json;

    // A parsed answer script: "window._rpc[seq].resolve(value); delete window._rpc[seq]".
    struct Answer {
        int32_t seq = 0;
        bool resolved = false;  // false: reject
        Json value;
    };
    struct SizeCall {
        int32_t width, height, hint;
    };

    ~TestWebview() override {
        if (onDestroyed) onDestroyed();
    }

    void SetTitle(const std::string& title) override { titles.push_back(title); }
    void SetSize(int32_t width, int32_t height, int32_t hint) override { sizes.push_back({width, height, hint}); }
    std::string GetContentRootPath() override { return contentRoot; }
    void Navigate(const std::string& url) override { navigations.push_back(url); }
    // Recorded; done gets null as the completion value.
    void EvalJS(const std::string& script, std::function<void(const Json&)> done) override;
    void AddInitScript(const std::string& script) override { initScripts.push_back(script); }
    void* GetNativeWindow() override { return nativeWindow; }
    void Terminate() override { ++terminations; }
    void SetVisible(bool visible) override { visibility.push_back(visible); }
    void SetContentScale(double scale) override { scales.push_back(scale); }
    void Dispatch(std::function<void()> work) override {
        ++dispatches;
        work();
    }

    // Sends {"id": next sequence number, "method", "params"} to OnMessage and returns
    // the value its answer resolved; nullopt when the call was not answered (or was
    // rejected).
    std::optional<Json> call(const std::string& method, Json params = Json::array());
    // Sends raw message text, as a hostile page could.
    void send(const std::string& message) { OnMessage(message); }

    // Every answer script evaluated so far, parsed; scripts of other kinds are skipped.
    std::vector<Answer> answers() const;
    static std::optional<Answer> parseAnswer(const std::string& script);
    // The arguments of every "notifyParameterChange(...);" script evaluated so far.
    std::vector<Json> notifications() const;
    // Scripts evaluated so far that are neither answers nor notifications.
    std::vector<std::string> otherScripts() const;
    void clearEvaluated() { evaluated.clear(); }

    std::vector<std::string> evaluated;
    std::vector<std::string> initScripts;
    std::vector<std::string> titles;
    std::vector<SizeCall> sizes;
    std::vector<std::string> navigations;
    std::vector<bool> visibility;
    std::vector<double> scales;
    std::string contentRoot = "/bundle/Contents/Resources/";
    void* nativeWindow = nullptr;  // what GetNativeWindow answers
    int terminations = 0;
    int dispatches = 0;
    int32_t nextSeq = 1;
    std::function<void()> onDestroyed;  // tells a test that its owner let it go
};

}  // namespace kvxtest
