#pragma once
// The browser on Linux: a web view whose page lives in a helper process embedded into
// the host's X11 window. Every operation becomes one line to the helper; the helper's
// lines arrive through the host's run loop, on the host's user-interface thread. The
// host process itself loads no toolkit and starts no thread for it, and never waits
// for the helper: what the socket cannot take now waits here and goes out when it can.
// A helper that dies, or sends what it never would (a line too long or too deep, no
// JSON object), closes the browser; the host carries on.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "webview/LineBuffer.h"
#include "webview/Webview.h"
#include "webview/linux/HelperProcess.h"

namespace webhost {

class HelperChannelWatch;

class HelperBrowser : public Webview {
public:
    struct Options {
        std::string helperPath;   // the helper executable
        std::string contentRoot;  // GetContentRootPath's answer
        unsigned long parentWindow = 0;
        bool debug = false;
    };
    // Output that may wait for a helper that does not read; beyond it the helper counts
    // as hung and is stopped.
    static constexpr std::size_t kMaxWaitingOutput = std::size_t(64) << 20;
    // What one line from the helper may cost: every line it sends is one flat object,
    // and the page's messages within are far shorter.
    static constexpr std::size_t kMaxHelperLine = std::size_t(1) << 20;
    static constexpr int kMaxHelperLineNesting = 8;

    HelperBrowser(Options options, Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop,
                  std::function<void(Webview*)> onCreated);
    ~HelperBrowser() override;

    // Starts the helper in the parent window and watches its channel; false when it
    // cannot be started. Returns at once: onCreated follows from the run loop.
    bool CreateBrowser();

    void SetTitle(const std::string& title) override;
    // Hints 0 and 3 size the embedded window now; 1 and 2 are kept: an embedded
    // window has no window manager to apply them.
    void SetSize(int32_t width, int32_t height, int32_t hint) override;
    std::string GetContentRootPath() override { return options.contentRoot; }
    void Navigate(const std::string& url) override;
    // Runs once the page's scripts have run (when its load finishes or it first calls);
    // done is not called when the script fails or the helper ends first.
    void EvalJS(const std::string& script, std::function<void(const Json&)> done) override;
    void AddInitScript(const std::string& script) override;
    // The embedded X11 window once ready (as the window id), else null.
    void* GetNativeWindow() override;
    // Stops the helper: its window goes away.
    void Terminate() override;
    void SetVisible(bool visible) override;
    // Zoom of the page; not above 0 (or not a number) is ignored.
    void SetContentScale(double scale) override;
    void Dispatch(std::function<void()> work) override;

    // Whether the helper still runs for this browser.
    bool IsOpen() const { return helper != nullptr; }
    int HelperPid() const { return helper ? helper->pid() : -1; }

private:
    friend class HelperChannelWatch;
    // Nothing thrown leaves it: it is the host's run loop that calls.
    void onReadable() noexcept;
    void onFlushTimer();
    void send(const Json& command);
    void flush();
    // False for a line that is garbage.
    bool handleLine(const std::string& line);
    void handle(const Json& event);
    void close();

    Options options;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
    std::function<void(Webview*)> onCreated;
    std::unique_ptr<HelperProcess> helper;
    Steinberg::IPtr<HelperChannelWatch> watch;
    bool flushTimerOn = false;
    bool created = false;
    unsigned long nativeWindow = 0;
    LineBuffer in{kMaxHelperLine};
    std::string out;
    int64_t nextEvalId = 1;
    std::map<int64_t, std::function<void(const Json&)>> pendingEvals;
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

}  // namespace webhost
