// The Linux browser end to end: a real helper process embedded into a plain X11
// window of this test (run under an X server of its own), driven through the host's
// run loop as a host would drive it.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/browser/PollingRunLoop.h"
#include "webview/MakeWebview.h"
#include "webview/linux/HelperBrowser.h"

namespace {

using namespace std::chrono_literals;
using webhost::HelperBrowser;
using webhost::Json;

// The page calls echo once it has loaded and reports what the answer resolved to.
constexpr const char* kPage = R"(<!doctype html>
<meta charset="utf-8"><title>test page</title>
<script>
window.pageValue = "grüße €😀";
window.addEventListener("load", () => {
  echo("ä€😀", 2, {k: [1, null]}).then(r => report(r));
});
</script>
)";

// An upper bound only: the waits that use it return as soon as their condition holds, so a fast
// machine does not spend it.
constexpr auto kPatience = 60s;  // a loaded machine starts a browser slowly

// Counts the entries of /proc/self/task, one for each thread of this process, so threads started
// by libraries are included.
int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Reports at most one mapping line per library name, and an empty result means that none of the
// four is mapped into this process.
std::vector<std::string> toolkitLibrariesMapped() {
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    for (const char* name : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore"}) {
        // Reading to the end leaves the stream in a failed state, and seekg does nothing on a
        // failed stream. Without clear first, the names after a missing one would be searched in
        // no lines at all.
        maps.clear();
        maps.seekg(0);
        while (std::getline(maps, line))
            if (line.find(name) != std::string::npos) {
                found.push_back(line);
                break;
            }
    }
    return found;
}

// Gives each test a mapped parent window, a page on disk and a run loop. The tests call open, then
// waitReady; callbacks from the browser arrive only while the loop is being run, so every
// expectation about an answer needs a wait before it.
class HelperBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server (the test runs under tests/support/with-xvfb)";
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow(display, parent);
        // The helper is a separate process, so the server must know the parent window before its
        // id is handed over.
        XSync(display, False);

        // The process id keeps test programs that run at the same time out of each other's
        // directory.
        root = std::filesystem::temp_directory_path() / ("kvx-browser-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        // The temporary stream closes at the end of this statement, so the page is complete on
        // disk before a browser can load it.
        std::ofstream(root / "index.html") << kPage;
        loop = Steinberg::owned(new kvxtest::PollingRunLoop);
    }
    void TearDown() override {
        // The browser goes first, while its parent window, the X connection and the run loop still
        // exist.
        browser.reset();
        // Also runs after a failed SetUp, where display is still null.
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        std::filesystem::remove_all(root);
    }

    // A browser in the parent window that binds echo and report when it is ready.
    std::unique_ptr<HelperBrowser> open() {
        HelperBrowser::Options options;
        options.helperPath = KVX_BROWSER_HELPER;
        options.contentRoot = root.string() + "/";
        // The tests append the page's name directly, so the root has to end in a slash.
        options.parentWindow = parent;
        auto made = std::make_unique<HelperBrowser>(options, Steinberg::IPtr<Steinberg::Linux::IRunLoop>(loop.get()),
                                                    [this](webhost::Webview* webview) {
                                                        // Runs from the run loop once the browser is ready,
                                                        // not inside open, which is why callers follow open
                                                        // with waitReady.
                                                        ++createdCalls;
                                                        webview->BindFunction("echo", [](webhost::Webview*, int32_t,
                                                                                         const std::string&,
                                                                                         const Json& params) {
                                                            // The answer is the whole argument array, so the
                                                            // page's promise resolves to an array and not to the
                                                            // first argument.
                                                            return params;
                                                        });
                                                        webview->BindFunction("report", [this](webhost::Webview*,
                                                                                               int32_t,
                                                                                               const std::string&,
                                                                                               const Json& params) {
                                                            reports.push_back(params);
                                                            return Json(true);
                                                        });
                                                    });
        // An ASSERT cannot be used in a function that returns a value, so a failure here is
        // recorded and the test goes on to its own waits.
        EXPECT_TRUE(made->CreateBrowser());
        return made;
    }

    // Looks at the running count, so a test that opens a second browser must set createdCalls back
    // to zero first.
    bool waitReady() {
        return loop->runUntil([&] { return createdCalls > 0; }, kPatience);
    }

    // Turns the asynchronous EvalJS into a blocking call by running the loop until the answer
    // comes. No value means that no answer came in time, as for a script that throws; a script
    // that yields undefined still gives a value.
    std::optional<Json> eval(webhost::Webview& webview, const std::string& script) {
        std::optional<Json> result;
        webview.EvalJS(script, [&](const Json& value) { result = value; });
        loop->runUntil([&] { return result.has_value(); }, kPatience);
        return result;
    }

    // The defaults describe a window that no longer exists.
    struct WindowState {
        bool exists = false;
        bool mapped = false;
        int x = 0, y = 0, width = 0, height = 0;
        Window parent = 0;
    };
    WindowState stateOf(Window window) {
        WindowState state;
        // Errors of earlier requests are delivered here, to the usual handler, before it is
        // replaced.
        XSync(display, False);
        // Asking about a destroyed window raises an X error, and Xlib's default handler ends the
        // process on it. Tests ask about such windows on purpose.
        XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, window, &a)) {
            state.exists = true;
            // A window is viewable only if its ancestors are mapped too, so this relies on SetUp
            // mapping the parent.
            state.mapped = a.map_state == IsViewable;
            state.x = a.x;
            state.y = a.y;
            state.width = a.width;
            state.height = a.height;
            // The attributes do not name the parent window; only the tree query does, and it also
            // allocates a child list that must be freed.
            Window rootWindow = 0, parentWindow = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, window, &rootWindow, &parentWindow, &children, &count)) state.parent = parentWindow;
            if (children) XFree(children);
        }
        XSync(display, False);
        XSetErrorHandler(old);
        return state;
    }
    // Runs the loop until the window's state satisfies check.
    bool waitWindow(Window window, const std::function<bool(const WindowState&)>& check) {
        return loop->runUntil([&] { return check(stateOf(window)); }, kPatience);
    }

    Display* display = nullptr;
    Window parent = 0;
    std::filesystem::path root;
    Steinberg::IPtr<kvxtest::PollingRunLoop> loop;
    std::unique_ptr<HelperBrowser> browser;
    // Counts the ready callbacks, so that a test can see one too many as well as none.
    int createdCalls = 0;
    // One entry for each report call of the page, each holding that call's argument array.
    std::vector<Json> reports;
};

TEST_F(HelperBrowserTest, PageAndHostTalkBothWaysWhileTheHostStaysFreeOfTheToolkit) {
    // Taken before the helper is started, as the base for the thread limit at the end.
    const int threadsBefore = threadCount();
    browser = open();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(createdCalls, 1);
    EXPECT_EQ(browser->GetContentRootPath(), root.string() + "/");

    browser->Navigate(browser->GetContentRootPath() + "index.html");
    // Sent before the page exists: runs once the page's scripts have.
    std::optional<Json> early;
    browser->EvalJS("window.pageValue", [&](const Json& value) { early = value; });

    // Page to host (echo), host to page (its answer), page to host again (report).
    ASSERT_TRUE(loop->runUntil([&] { return !reports.empty() && early; }, kPatience));
    // The outer array is the argument list of report, the one inside it is the argument list of
    // echo that came back as the answer.
    EXPECT_EQ(reports.front(), Json::parse(R"([["ä€😀", 2, {"k": [1, null]}]])"));
    EXPECT_EQ(*early, Json("grüße €😀"));

    // The characters ü, € and 😀 take two, three and four bytes in UTF-8, and the last is a
    // surrogate pair in JavaScript, so each encoding length crosses in both directions.
    const std::vector<std::pair<std::string, Json>> scripts = {
        {"'ü€😀' + 1", Json("ü€😀1")},
        {"({b: [true, null], a: 1.5})", Json::parse(R"({"a": 1.5, "b": [true, null]})")},
        {"undefined", Json()},
        {"document.title", Json("test page")},
    };
    for (const auto& [script, expected] : scripts) {
        const std::optional<Json> result = eval(*browser, script);
        ASSERT_TRUE(result) << script;
        EXPECT_EQ(*result, expected) << script;
    }
    // A failing script never calls done, and later ones still answer.
    bool failedCalled = false;
    browser->EvalJS("throw new Error('no')", [&](const Json&) { failedCalled = true; });
    // Waiting for this answer also runs the loop, which gives a wrong answer to the failing script
    // the chance to arrive before the flag is checked.
    EXPECT_EQ(eval(*browser, "2 + 2"), Json(4));
    EXPECT_FALSE(failedCalled);

    // The browser may cost the host one extra thread at most.
    EXPECT_LE(threadCount(), threadsBefore + 1);
    EXPECT_EQ(toolkitLibrariesMapped(), std::vector<std::string>());
}

TEST_F(HelperBrowserTest, SizeVisibilityAndTerminateActOnTheEmbeddedWindow) {
    browser = open();
    ASSERT_TRUE(waitReady());
    // The X window id travels inside a pointer value, so it is converted back through an integer
    // and never dereferenced.
    const Window own = static_cast<Window>(reinterpret_cast<uintptr_t>(browser->GetNativeWindow()));
    ASSERT_NE(own, 0u);
    ASSERT_TRUE(waitWindow(own, [](const WindowState& s) { return s.mapped; }));
    WindowState state = stateOf(own);
    EXPECT_EQ(state.parent, parent);
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.y, 0);
    // The size before any SetSize call, which is not the parent's 800 by 600.
    EXPECT_EQ(state.width, 640);
    EXPECT_EQ(state.height, 480);

    browser->SetSize(300, 200, webhost::Webview::kSizeNow);
    EXPECT_TRUE(waitWindow(own, [](const WindowState& s) { return s.width == 300 && s.height == 200; }));
    browser->SetSize(500, 400, webhost::Webview::kSizeFixed);
    EXPECT_TRUE(waitWindow(own, [](const WindowState& s) { return s.width == 500 && s.height == 400; }));
    // Minimum and maximum sizes are only kept.
    browser->SetSize(100, 100, webhost::Webview::kSizeMinimum);
    browser->SetSize(700, 500, webhost::Webview::kSizeMaximum);
    browser->SetTitle("KorvaneVX ü");
    // Nothing is expected to change, so there is no condition to wait for; the fixed time lets a
    // wrong resize show itself.
    loop->runFor(300ms);
    state = stateOf(own);
    EXPECT_EQ(state.width, 500);
    EXPECT_EQ(state.height, 400);

    browser->SetVisible(false);
    // Checking exists as well tells a hidden window from a destroyed one.
    EXPECT_TRUE(waitWindow(own, [](const WindowState& s) { return s.exists && !s.mapped; }));
    browser->SetVisible(true);
    EXPECT_TRUE(waitWindow(own, [](const WindowState& s) { return s.mapped; }));

    browser->Terminate();
    // Closed state and handler removal are expected at once, without running the loop. The window
    // belongs to another process and may vanish later, hence the wait below.
    EXPECT_FALSE(browser->IsOpen());
    EXPECT_EQ(loop->eventHandlerCount(), 0);
    EXPECT_TRUE(waitWindow(own, [](const WindowState& s) { return !s.exists; }));
    // A closed browser takes every call and does nothing.
    browser->SetSize(10, 10, 0);
    browser->Navigate("about:blank");
    browser->EvalJS("1", [](const Json&) { ADD_FAILURE() << "done after Terminate"; });
    loop->runFor(100ms);
}

TEST_F(HelperBrowserTest, AKilledHelperLeavesTheHostRunningAndTheNextBrowserWorks) {
    browser = open();
    ASSERT_TRUE(waitReady());
    const int pid = browser->HelperPid();
    // Must hold before the kill below: a pid of zero or less would signal a whole group of
    // processes, this test among them.
    ASSERT_GT(pid, 0);
    bool doneCalled = false;
    // The loop does not run between this request and the kill, so no answer can have been
    // delivered by then.
    browser->EvalJS("1", [&](const Json&) { doneCalled = true; });
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // Writes to the dead helper before the host has noticed: no SIGPIPE.
    for (int i = 0; i < 50; ++i) browser->EvalJS(std::string(100000, ' ') + "1", nullptr);
    // The host learns of the death only while its loop runs.
    EXPECT_TRUE(loop->runUntil([&] { return !browser->IsOpen(); }, kPatience));
    EXPECT_EQ(loop->eventHandlerCount(), 0);
    EXPECT_FALSE(doneCalled);

    // Otherwise waitReady would return at once on the first browser's count.
    createdCalls = 0;
    browser = open();
    ASSERT_TRUE(waitReady());
    EXPECT_NE(browser->HelperPid(), pid);
    EXPECT_EQ(eval(*browser, "6 * 7"), Json(42));
}

TEST_F(HelperBrowserTest, AHostThatNeverPumpsIsNeverBlocked) {
    browser = open();
    // Far more than a socket holds, with nobody reading on the host's side: every call
    // returns, and what waits goes out once the loop runs.
    const std::string script = "'" + std::string(10000, 'x') + "'.length";
    // Each script is 10009 bytes long, so the 400 calls queue about 4 MB.
    int answered = 0;
    // Only a correct length counts, so a script cut short or damaged in the queue leaves the total
    // under 400 and the wait fails.
    for (int i = 0; i < 400; ++i) browser->EvalJS(script, [&](const Json& value) { answered += value == 10000; });
    browser->Navigate("about:blank");
    // The ready callback has to come from the loop, which has not run yet.
    EXPECT_EQ(createdCalls, 0);
    EXPECT_TRUE(loop->runUntil([&] { return answered == 400; }, kPatience));
    EXPECT_EQ(createdCalls, 1);
}

TEST_F(HelperBrowserTest, MakeWebviewNeedsARunLoopAParentAndTheHelperBesideTheModule) {
    // Each of the three calls lacks one requirement: here the run loop, next the parent window,
    // last the helper.
    EXPECT_EQ(webhost::MakeWebview(false, reinterpret_cast<void*>(uintptr_t(parent)), nullptr), nullptr);
    EXPECT_EQ(webhost::MakeWebview(false, nullptr, nullptr, loop->unknownCast()), nullptr);
    // This test program is the module here, and no helper lies beside it.
    EXPECT_EQ(webhost::MakeWebview(false, reinterpret_cast<void*>(uintptr_t(parent)), nullptr, loop->unknownCast()), nullptr);
    // The refused attempts must leave nothing registered with the host.
    EXPECT_EQ(loop->eventHandlerCount(), 0);
}

}  // namespace
