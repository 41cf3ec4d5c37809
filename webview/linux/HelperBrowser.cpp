/*
 * Runs a browser in a helper process and talks to it over a socket, one JSON object per line in
 * each direction. Commands are appended to a buffer that is written without blocking, with a timer
 * on the host's run loop for what the socket won't take yet. Incoming lines are read when the loop
 * reports the channel readable, and are turned into callbacks for messages, script results and
 * readiness. Any failure of the channel ends in close(), after which commands are dropped
 * silently.
 */
#include "webview/linux/HelperBrowser.h"

#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <utility>

#include "base/source/fobject.h"
#include "webview/HelperProtocol.h"
#include "webview/JsonNesting.h"

namespace webhost {

namespace proto = helperprotocol;
using namespace Steinberg;

// The run loop's handle on a browser: it may outlive the browser in the host's
// hands, so it only forwards while the browser lives.
class HelperChannelWatch : public FObject, public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    explicit HelperChannelWatch(HelperBrowser* browser) : owner(browser) {}
    void detach() { owner = nullptr; }

    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override {
        // The call may end in close(), which clears owner and drops the browser's reference to
        // this object, so nothing is done after it.
        if (owner) owner->onReadable();
    }
    void PLUGIN_API onTimer() override {
        if (owner) owner->onFlushTimer();
    }

    OBJ_METHODS(HelperChannelWatch, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Linux::IEventHandler)
        DEF_INTERFACE(Linux::ITimerHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    HelperBrowser* owner;
};

namespace {

constexpr Linux::TimerInterval kFlushIntervalMs = 10;

}  // namespace

HelperBrowser::HelperBrowser(Options browserOptions, IPtr<Linux::IRunLoop> hostLoop,
                             std::function<void(Webview*)> whenCreated)
    : options(std::move(browserOptions)), runLoop(std::move(hostLoop)), onCreated(std::move(whenCreated)) {}

HelperBrowser::~HelperBrowser() { close(); }

// True means only that the helper was started and its channel is watched; onCreated runs later,
// when the helper's ready event arrives. A second call while a helper exists is refused.
bool HelperBrowser::CreateBrowser() {
    if (helper || !runLoop || options.parentWindow == 0) return false;
    HelperProcess::Launch launch;
    launch.executable = options.helperPath;
    launch.parentWindow = options.parentWindow;
    launch.debug = options.debug;
    helper = HelperProcess::start(launch);
    if (!helper) return false;
    watch = owned(new HelperChannelWatch(this));
    if (runLoop->registerEventHandler(watch, helper->channel()) != kResultTrue) {
        close();
        return false;
    }
    return true;
}

// May be called repeatedly and from within the read and flush paths, so callers there must check
// helper, or return, afterwards.
void HelperBrowser::close() {
    if (watch) {
        if (runLoop) {
            // Unregistered while the helper still exists, since the loop is watching the helper's
            // channel.
            runLoop->unregisterEventHandler(watch);
            if (flushTimerOn) runLoop->unregisterTimer(watch);
        }
        watch->detach();
        watch = nullptr;
    }
    flushTimerOn = false;
    helper.reset();  // stops it
    out.clear();
    // Scripts still waiting for a result are forgotten; their callbacks are not called.
    pendingEvals.clear();
    nativeWindow = 0;
}

// New text goes behind whatever is still waiting, so a partly sent command is completed before the
// next one starts. The flush may close the browser.
void HelperBrowser::send(const Json& command) {
    if (!helper) return;
    out += toJsonText(command);
    out += '\n';
    flush();
}

void HelperBrowser::flush() {
    while (helper && !out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed socket into an error instead of a SIGPIPE in the
        // host's process, and MSG_DONTWAIT keeps a slow helper from blocking its thread.
        const ssize_t n = ::send(helper->channel(), out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // A send may take only part of the buffer: of 1000 bytes with 600 taken, the last 400
            // stay for the next round.
            out.erase(0, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        close();  // the helper is gone
        return;
    }
    if (!helper) return;
    // Checked after sending, so only what the socket refused counts. A helper that stops reading
    // is given up rather than letting the buffer grow without limit.
    if (out.size() > kMaxWaitingOutput) {
        close();
        return;
    }
    // The host's loop reports only readable descriptors, so waiting output is retried
    // on a timer.
    const bool waiting = !out.empty();
    // Registers or unregisters only on a change. If the host refuses the timer, flushTimerOn stays
    // false and the next flush asks again.
    if (waiting != flushTimerOn) {
        if (waiting) flushTimerOn = runLoop->registerTimer(watch, kFlushIntervalMs) == kResultTrue;
        else {
            runLoop->unregisterTimer(watch);
            flushTimerOn = false;
        }
    }
}

void HelperBrowser::onFlushTimer() { flush(); }

void HelperBrowser::onReadable() noexcept {
    if (!helper) return;
    // Callbacks of what arrives may destroy this browser.
    const std::weak_ptr<const void> alive = lifetime();
    try {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(helper->channel(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // Closed (the helper ended or crashed), or a line longer than any it sends.
            if (n <= 0 || !in.append(std::string_view(buffer, std::size_t(n)))) {
                close();
                return;
            }
            // Taken as they come, so that what waits here is never more than a line.
            while (std::optional<std::string> line = in.take()) {
                if (!handleLine(*line)) {
                    close();
                    return;
                }
                // The order matters: helper is a member, and may be looked at only once the
                // browser is known to be alive.
                if (alive.expired() || !helper) return;
            }
        }
        // Also retries output left waiting, without depending on the timer.
        flush();
    } catch (...) {
        // Out of memory for what the helper sent, or a callback that failed: the
        // helper counts as broken.
        if (!alive.expired()) close();
    }
}

// False makes the caller close the channel. That is for lines that nest too deeply or aren't a
// JSON object; an object with an unknown event or missing fields is merely ignored.
bool HelperBrowser::handleLine(const std::string& line) {
    if (jsonNestsDeeperThan(line, kMaxHelperLineNesting)) return false;
    const Json event = Json::parse(line, nullptr, false);
    if (!event.is_object()) return false;
    handle(event);
    return true;
}

void HelperBrowser::handle(const Json& event) {
    const auto kind = event.find(proto::kEvent);
    if (kind == event.end() || !kind->is_string()) return;
    const std::string& name = kind->get_ref<const std::string&>();
    if (name == proto::kMessage) {
        const auto text = event.find("text");
        if (text != event.end() && text->is_string()) OnMessage(text->get_ref<const std::string&>());
    } else if (name == proto::kResult || name == proto::kFailed) {
        const auto id = event.find("id");
        if (id == event.end() || !id->is_number_integer()) return;
        const auto pending = pendingEvals.find(id->get<int64_t>());
        if (pending == pendingEvals.end()) return;
        // Moved out and erased before it is called, because the callback may itself call EvalJS or
        // close the browser, both of which change pendingEvals.
        std::function<void(const Json&)> done = std::move(pending->second);
        pendingEvals.erase(pending);
        const auto json = event.find("json");
        if (name == proto::kFailed || json == event.end() || !json->is_string()) return;
        // The result is JSON text inside a JSON string, so it is parsed a second time: a "json"
        // field holding the text [1,2] reaches done as an array. A failed script, or text that
        // doesn't parse, drops the callback uncalled.
        const Json value = Json::parse(json->get_ref<const std::string&>(), nullptr, false);
        if (done && !value.is_discarded()) done(value);
    } else if (name == proto::kReady && !created) {
        // Set before onCreated runs, so a repeated ready event is ignored. The window is stored
        // first too, so that the callback can already ask for it.
        created = true;
        const auto window = event.find("window");
        if (window != event.end() && window->is_number_unsigned()) nativeWindow = window->get<unsigned long>();
        if (onCreated) onCreated(this);
    }
}

void HelperBrowser::SetTitle(const std::string& title) { send({{proto::kOp, proto::kTitle}, {"title", title}}); }

void HelperBrowser::SetSize(int32_t width, int32_t height, int32_t hint) {
    // Limits are only remembered here; nothing is sent to the helper for them.
    if (hint == kSizeMinimum) {
        minWidth = width;
        minHeight = height;
    } else if (hint == kSizeMaximum) {
        maxWidth = width;
        maxHeight = height;
    } else {
        send({{proto::kOp, proto::kSize}, {"width", width}, {"height", height}});
    }
}

void HelperBrowser::Navigate(const std::string& url) { send({{proto::kOp, proto::kNavigate}, {"url", url}}); }

void HelperBrowser::EvalJS(const std::string& script, std::function<void(const Json&)> done) {
    if (!helper) return;
    const int64_t id = nextEvalId++;
    // Stored before sending, so that if the send fails, close() clears this entry with the others.
    pendingEvals.emplace(id, std::move(done));
    send({{proto::kOp, proto::kEval}, {"id", id}, {"script", script}});
}

void HelperBrowser::AddInitScript(const std::string& script) {
    send({{proto::kOp, proto::kInitScript}, {"script", script}});
}

void* HelperBrowser::GetNativeWindow() { return reinterpret_cast<void*>(nativeWindow); }

void HelperBrowser::Terminate() { close(); }

void HelperBrowser::SetVisible(bool visible) { send({{proto::kOp, proto::kVisible}, {"visible", visible}}); }

void HelperBrowser::SetContentScale(double scale) {
    // Written as a negation so that NaN, for which every comparison is false, is refused along
    // with zero and negative scales; infinity needs the second test.
    if (!(scale > 0) || !std::isfinite(scale)) return;
    send({{proto::kOp, proto::kScale}, {"scale", scale}});
}

// Runs the work at once, before returning, rather than queueing it.
void HelperBrowser::Dispatch(std::function<void()> work) {
    // Every caller is on the host's user-interface thread already.
    if (work) work();
}

}  // namespace webhost
