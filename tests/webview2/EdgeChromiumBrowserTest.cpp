// The WebView2 browser against the stand-in runtime beside this executable (see
// FakeRuntime.h), and the built bundle with the package's real loader on a machine
// without the runtime. Runs under Wine on an X server of its own.

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/support/TestHostWindow.h"
#include "tests/webview2/FakeRuntime.h"
#include "tools/vst3host/PluginInstance.h"
#include "tools/vst3host/module/Vst3Module.h"
#include "webview/MakeWebview.h"
#include "webview/win32/WebviewPaths.h"
#include "webview/win32/webview2/ComCallback.h"
#include "webview/win32/webview2/EnvironmentLoader.h"

namespace {

using kvxtest::FakeRuntime;
using webhost::Json;
using webhost::Webview;
using Lines = std::vector<std::string>;

// The log line of the script that gives the page window.external.invoke. A successful start logs
// it as its last call, so finding it means every earlier setup step passed, and a failed start
// must not contain it.
constexpr const char* kTransport =
    "CoreWebView2.AddScriptToExecuteOnDocumentCreated window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// One entry per line. getline drops the newline and adds no empty entry after a final one:
// "a\nb\n" gives {"a", "b"}, and an empty log gives an empty list.
Lines split(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, not parts: "Controller.put_RasterizationScale 2" is not found in a log
// that holds only "Controller.put_RasterizationScale 2.5".
bool contains(const Lines& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

std::string pointerText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

class HostWindow {
public:
    HostWindow() : handle(kvx::test::makeTestHostWindow()) {}
    ~HostWindow() {
        if (handle) DestroyWindow(handle);
    }
    // EnumChildWindows visits nested descendants too, so this counts more than the direct
    // children. It calls back before it returns, which keeps the pointer to n valid, and the comma
    // expression yields TRUE so that the enumeration goes on.
    int children() const {
        int n = 0;
        EnumChildWindows(
            handle, [](HWND, LPARAM count) { return ++*reinterpret_cast<int*>(count), TRUE; },
            reinterpret_cast<LPARAM>(&n));
        return n;
    }
    HWND handle = nullptr;
};

// gtest builds a new fixture object for each test, so created and seen start at zero there. A test
// that loops over several cases has to set them back itself each time it resets the runtime.
class EdgeChromiumBrowserTest : public ::testing::Test {
protected:
    // One host window for the suite: Wine takes a while over each top-level window.
    static void SetUpTestSuite() { sharedHost = new HostWindow(); }
    static void TearDownTestSuite() {
        delete sharedHost;
        sharedHost = nullptr;
    }

    // A failed ASSERT here skips the test body but not TearDown, which is why TearDown checks
    // runtime and fakeLoader before using them.
    void SetUp() override {
        ASSERT_NE(host.handle, nullptr) << "no window without a display (the test runs under tests/support/with-xvfb)";
        // The stand-in beside this executable: the one the browser loads as its loader.
        fakeLoader = LoadLibraryW(webhost::loaderPathBesideModule().c_str());
        // This load keeps the library in the process for the whole test. The runtime pointer stays
        // valid even after the browser's side frees its own load of the same path.
        ASSERT_NE(fakeLoader, nullptr);
        const auto entry = reinterpret_cast<kvxtest::FakeRuntimeEntry>(
            reinterpret_cast<void*>(GetProcAddress(fakeLoader, kvxtest::kFakeRuntimeEntry)));
        ASSERT_NE(entry, nullptr) << "the loader beside the test is not the stand-in";
        runtime = entry();
        runtime->reset(0);
    }
    void TearDown() override {
        if (runtime) {
            // The runtime lets go of the fakes it made, so any still alive after this are kept by
            // a reference from outside. The test body's browser is already destroyed by now.
            runtime->reset(0);
            EXPECT_EQ(runtime->objectsAlive(), 0) << "a fake outlived its runtime: someone still holds it";
        }
        // Only after the last use of runtime, whose code and data live in this library.
        if (fakeLoader) FreeLibrary(fakeLoader);
        // Windows of browsers destroyed without Terminate stay with their parent.
        while (HWND child = GetWindow(host.handle, GW_CHILD)) DestroyWindow(child);
    }

    // The callback writes to this fixture, so the browser must not outlive the test. The result is
    // null when the environment call is refused at once, while later failures still leave a
    // browser.
    std::unique_ptr<Webview> make(bool debug = false) {
        return webhost::MakeWebview(debug, host.handle, [this](Webview* webview) {
            ++created;
            createdWith = webview;
        });
    }
    // Runs the runtime's pending completions, as its message loop would.
    void completeAll() {
        // A completion can queue the next one: completing the environment makes the browser ask
        // for a controller. A normal start therefore takes two rounds, and the third call returns
        // false.
        while (runtime->completeNext()) {
        }
    }
    Lines calls() const { return split(runtime->calls()); }
    // The calls since the last call of this function.
    Lines newCalls() {
        Lines all = calls();
        // The min covers a log that got shorter through a reset. With seen at 14 and 3 lines in
        // the log, the range starts at 3 and is empty, so those 3 lines would be missed unless
        // seen is set to 0 together with the reset.
        Lines fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }
    // A browser whose start has completed. The setup calls are dropped from newCalls, so a test
    // sees only what it causes itself.
    std::unique_ptr<Webview> ready(bool debug = false) {
        auto browser = make(debug);
        EXPECT_TRUE(browser);
        completeAll();
        EXPECT_EQ(created, 1);
        newCalls();
        return browser;
    }
    // Takes the browser by value: the caller moves it in, and it is destroyed here before the
    // counts are read. Everything it held on the runtime, and every handler it registered, must be
    // gone by then.
    void expectNothingHeldAfter(std::unique_ptr<Webview> browser) {
        browser.reset();
        EXPECT_EQ(runtime->referencesHeld(), 0);
        EXPECT_EQ(runtime->handlersHeld(), 0);
    }

    static HostWindow* sharedHost;
    // Bound while the fixture is constructed, which gtest does after SetUpTestSuite, so sharedHost
    // already points to the window.
    HostWindow& host = *sharedHost;
    HMODULE fakeLoader = nullptr;
    FakeRuntime* runtime = nullptr;
    int created = 0;
    Webview* createdWith = nullptr;
    // How many lines of the runtime's log newCalls has handed out.
    size_t seen = 0;
};

TEST_F(EdgeChromiumBrowserTest, AReadyBrowserMakesItsCallsInOrderAndUndoesThemInOrder) {
    auto browser = make(true);
    ASSERT_TRUE(browser);
    browser->SetContentScale(1.75);  // kept until the controller exists
    const HWND window = static_cast<HWND>(browser->GetNativeWindow());
    // The folder is worked out again here, not taken from the browser, so makeUserDataFolder has
    // to give the same path on each call.
    std::string folder = kvx::platform::utf8FromWide(webhost::makeUserDataFolder().c_str(),
                                                     webhost::makeUserDataFolder().size());
    ASSERT_NE(folder.find("\\webhost\\"), std::string::npos);
    EXPECT_EQ(newCalls(), (Lines{"CreateCoreWebView2EnvironmentWithOptions (null) " + folder + " (no options)"}));
    EXPECT_EQ(created, 0);

    // The browser asks for the controller from inside the environment handler, so that request is
    // logged before the handler's own result.
    ASSERT_TRUE(runtime->completeNext());
    EXPECT_EQ(newCalls(), (Lines{"Environment.CreateCoreWebView2Controller " + pointerText(window),
                                 "EnvironmentCompleted -> S_OK"}));
    // The rest of the setup runs inside the controller handler. The scale of 1.75 given before
    // there was a controller is applied here, and S_OK is logged only after the transport script
    // is added.
    ASSERT_TRUE(runtime->completeNext());
    EXPECT_EQ(newCalls(), (Lines{
                              "Controller.get_CoreWebView2",
                              "CoreWebView2.QueryInterface ICoreWebView2_10",
                              "CoreWebView2.get_Settings",
                              "Settings.put_IsZoomControlEnabled 0",
                              "Settings.QueryInterface ICoreWebView2Settings5",
                              "Settings.put_IsPinchZoomEnabled 0",
                              "Controller.QueryInterface ICoreWebView2Controller3",
                              "Controller.put_ShouldDetectMonitorScaleChanges 0",
                              "Controller.put_RasterizationScale 1.75",
                              "CoreWebView2.OpenDevToolsWindow",
                              "CoreWebView2.add_WebMessageReceived",
                              "CoreWebView2.add_PermissionRequested",
                              kTransport,
                              "ControllerCompleted -> S_OK",
                          }));
    EXPECT_EQ(created, 1);
    EXPECT_EQ(createdWith, browser.get());
    EXPECT_FALSE(runtime->completeNext());

    // Ready: each operation reaches the runtime, text in UTF-8 both ways.
    browser->Navigate("file:///C:/R\u00e9sum\u00e9/index.html");
    browser->AddInitScript("var \u00e4 = 1;");
    browser->SetVisible(false);
    browser->SetVisible(true);
    // Showing the browser also sends it the client area of its window again, so the four calls
    // above produce five log lines.
    RECT client{};
    GetClientRect(window, &client);
    const std::string bounds = "Controller.put_Bounds 0 0 " + std::to_string(client.right) + " " +
                               std::to_string(client.bottom);
    EXPECT_EQ(newCalls(), (Lines{"CoreWebView2.Navigate file:///C:/R\u00e9sum\u00e9/index.html",
                                 "CoreWebView2.AddScriptToExecuteOnDocumentCreated var \u00e4 = 1;",
                                 "Controller.put_IsVisible 0", "Controller.put_IsVisible 1", bounds}));
    browser->SetSize(500, 400, 0);  // resizable now: a frame takes some of the 500 x 400
    GetClientRect(window, &client);
    EXPECT_TRUE(contains(newCalls(), "Controller.put_Bounds 0 0 " + std::to_string(client.right) + " " +
                                         std::to_string(client.bottom)));
    // No message is pumped between the call and the check, so Dispatch on this thread has to run
    // the function before it returns.
    int dispatched = 0;
    browser->Dispatch([&] { ++dispatched; });
    EXPECT_EQ(dispatched, 1);

    browser.reset();
    // The numbers are the registration tokens that the remove calls take. The handlers go in the
    // order they were added, and both before the controller is closed.
    EXPECT_EQ(newCalls(), (Lines{"CoreWebView2.remove_WebMessageReceived 41",
                                 "CoreWebView2.remove_PermissionRequested 42", "Controller.Close"}));
    EXPECT_EQ(runtime->referencesHeld(), 0);
    EXPECT_EQ(runtime->handlersHeld(), 0);
    EXPECT_TRUE(IsWindow(host.handle));
}

// Each case makes one required step fail and then checks three things: the setup stopped there, it
// was undone, and the browser left behind ignores further use. A null lastCall marks the failure
// that MakeWebview reports at once by returning no browser.
TEST_F(EdgeChromiumBrowserTest, AFailedRequiredStepLeavesAnEmptyWindowAndTheHostUnharmed) {
    struct Case {
        const char* name;
        unsigned failures;
        bool debug;
        const char* lastCall;  // the step that failed, as the runtime logged it
    };
    // The cases follow the order of the setup. The developer tools case needs debug set, since the
    // step is not taken without it.
    const Case cases[] = {
        {"environment call", kvxtest::kFailEnvironmentCall, false, nullptr},
        {"environment result", kvxtest::kFailEnvironmentResult, false, "EnvironmentCompleted -> E_FAIL"},
        {"controller result", kvxtest::kFailControllerResult, false, "ControllerCompleted -> E_FAIL"},
        {"no get_CoreWebView2", kvxtest::kFailCoreWebView, false, "Controller.get_CoreWebView2"},
        {"no ICoreWebView2_10", kvxtest::kNoCoreWebView10, false, "CoreWebView2.QueryInterface ICoreWebView2_10"},
        {"get_Settings", kvxtest::kFailSettings, false, "CoreWebView2.get_Settings"},
        {"developer tools", kvxtest::kFailDevTools, true, "CoreWebView2.OpenDevToolsWindow"},
        {"message handler", kvxtest::kFailAddMessage, false, "CoreWebView2.add_WebMessageReceived"},
        {"permission handler", kvxtest::kFailAddPermission, false, "CoreWebView2.add_PermissionRequested"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime->reset(c.failures);
        seen = 0;
        created = 0;
        // Counted for each case, because windows of browsers destroyed earlier in the loop may
        // still belong to the shared host.
        const int childrenBefore = host.children();
        auto browser = make(c.debug);
        if (!c.lastCall) {
            // Refused at once: no browser, and its window is gone with it.
            EXPECT_FALSE(browser);
            EXPECT_EQ(host.children(), childrenBefore);
            EXPECT_EQ(runtime->handlersHeld(), 0);
            continue;
        }
        ASSERT_TRUE(browser);
        completeAll();
        EXPECT_EQ(created, 0);
        Lines log = calls();
        // get_CoreWebView2 is the first call on a new controller, so its presence in the log tells
        // whether there is a controller to close.
        const bool controllerMade = contains(log, "Controller.get_CoreWebView2");
        // The failed step is the last the browser asked for; a controller it had is closed.
        Lines expectedEnd{c.lastCall};
        if (controllerMade) {
            // The message handler is registered before the permission handler, so a failure of the
            // latter must also take the former back. That case ends in four lines: the failed
            // step, the removal, Close and E_FAIL. A failure of get_Settings ends in three,
            // without the removal.
            if (std::string(c.lastCall) == "CoreWebView2.add_PermissionRequested")
                expectedEnd.push_back("CoreWebView2.remove_WebMessageReceived 41");
            expectedEnd.push_back("Controller.Close");
            expectedEnd.push_back("ControllerCompleted -> E_FAIL");
        }
        // Must stop the test when it fails: with a shorter log, the subtraction below would reach
        // before its beginning.
        ASSERT_GE(log.size(), expectedEnd.size());
        EXPECT_EQ(Lines(log.end() - static_cast<long>(expectedEnd.size()), log.end()), expectedEnd);
        EXPECT_FALSE(contains(log, kTransport));
        newCalls();
        // Nothing of the runtime is used: no page, no script, no size, no scale.
        int done = 0;
        browser->Navigate("file:///index.html");
        browser->AddInitScript("1");
        browser->EvalJS("1", [&](const Json&) { ++done; });
        browser->SetVisible(true);
        browser->SetContentScale(2.0);
        browser->SetSize(300, 200, 0);
        EXPECT_EQ(newCalls(), Lines{});
        // EvalJS dropped the script instead of queuing it, so there is nothing to complete and
        // done is not called.
        EXPECT_EQ(runtime->completeScripts(L"1"), 0);
        EXPECT_EQ(done, 0);
        // The host's window lives on, with the browser's empty window in it.
        EXPECT_TRUE(IsWindow(host.handle));
        EXPECT_EQ(GetParent(static_cast<HWND>(browser->GetNativeWindow())), host.handle);
        expectNothingHeldAfter(std::move(browser));
        EXPECT_EQ(newCalls(), Lines{});  // nothing left to undo
        EXPECT_EQ(runtime->objectsAlive() > 0, controllerMade || c.failures == kvxtest::kFailControllerResult);
    }
}

TEST_F(EdgeChromiumBrowserTest, MissingOptionalInterfacesOnlySkipTheirStep) {
    struct Case {
        unsigned failures;
        Lines skipped;
    };
    const Case cases[] = {
        {kvxtest::kNoSettings5, {"Settings.put_IsPinchZoomEnabled 0"}},
        {kvxtest::kNoController3,
         {"Controller.put_ShouldDetectMonitorScaleChanges 0", "Controller.put_RasterizationScale 1"}},
        // Without debug the developer tools are not asked for, so they cannot fail.
        {kvxtest::kFailDevTools, {"CoreWebView2.OpenDevToolsWindow"}},
    };
    for (const Case& c : cases) {
        runtime->reset(c.failures);
        seen = 0;
        created = 0;
        auto browser = make();
        ASSERT_TRUE(browser);
        completeAll();
        EXPECT_EQ(created, 1);
        const Lines log = calls();
        for (const std::string& line : c.skipped) EXPECT_FALSE(contains(log, line)) << line;
        EXPECT_TRUE(contains(log, kTransport));
        EXPECT_TRUE(contains(log, "Settings.put_IsZoomControlEnabled 0"));
        // S_OK as the last line shows that the setup went on to its end after the skipped step.
        EXPECT_EQ(log.back(), "ControllerCompleted -> S_OK");
        newCalls();
        browser->SetContentScale(2.0);
        // A scale change on a ready browser needs ICoreWebView2Controller3 as well, so without
        // that interface the later change must also be passed over quietly.
        const bool controller3 = c.failures != kvxtest::kNoController3;
        EXPECT_EQ(contains(newCalls(), "Controller.put_RasterizationScale 2"), controller3);
        expectNothingHeldAfter(std::move(browser));
    }
}

TEST_F(EdgeChromiumBrowserTest, AWebMessageReachesTheBridgeAsUtf8AndIsPostedBackUnchanged) {
    auto browser = ready();
    Json received;
    browser->BindFunction("echo", [&](Webview*, int32_t, const std::string&, const Json& params) {
        received = params;
        return Json("ok \u00fc");
    });
    newCalls();
    // The last character lies outside the 16-bit range: it takes two wchar_t here and four bytes
    // in UTF-8, so a conversion that works unit by unit would damage it.
    const std::wstring message = L"{\"id\":7,\"method\":\"echo\",\"params\":[\"gr\u00fc\u00df \U0001F39B\"]}";
    EXPECT_EQ(runtime->sendWebMessage(message.c_str()), S_OK);
    EXPECT_EQ(received, Json::array({"gr\u00fc\u00df \U0001F39B"}));
    const std::string utf8 = kvx::platform::utf8FromWide(message.c_str(), message.size());
    // The answer comes first and the copy of the message second. The id 7 of the call picks the
    // entry of window._rpc, and the returned Json is written as a JSON string with its quotes.
    EXPECT_EQ(newCalls(), (Lines{
                              "CoreWebView2.ExecuteScript window._rpc[7].resolve(\"ok \u00fc\"); delete window._rpc[7]",
                              "CoreWebView2.PostWebMessageAsString " + utf8,
                          }));
    // A call of no bound function gets no answer, but is posted back all the same.
    EXPECT_EQ(runtime->sendWebMessage(L"{\"id\":8,\"method\":\"nothing\",\"params\":[]}"), S_OK);
    EXPECT_EQ(newCalls(), (Lines{"CoreWebView2.PostWebMessageAsString {\"id\":8,\"method\":\"nothing\",\"params\":[]}"}));
    // Only the answer to call 7 is pending, since call 8 ran no script.
    EXPECT_EQ(runtime->completeScripts(L"null"), 1);
    expectNothingHeldAfter(std::move(browser));
}

// The host may close the editor inside a page call (an edit, a resize), destroying the
// browser: nothing answers the call or posts the message back afterwards.
TEST_F(EdgeChromiumBrowserTest, ABrowserDestroyedInsideAPageCallIsTouchedNoMore) {
    std::unique_ptr<Webview> browser = ready();
    browser->BindFunction("close", [&](Webview*, int32_t, const std::string&, const Json&) {
        // The browser's destructor runs here while its own message handler is still on the stack.
        // The value returned below then has no page to go to and must be dropped.
        browser.reset();
        return Json(true);
    });
    newCalls();
    EXPECT_EQ(runtime->sendWebMessage(L"{\"id\":3,\"method\":\"close\",\"params\":[]}"), S_OK);
    EXPECT_FALSE(browser);
    // The log need not be empty, because destroying the browser logs its own removals and Close.
    // Only an answer or a post would mean that it was used afterwards.
    for (const std::string& line : newCalls()) {
        EXPECT_EQ(line.find("ExecuteScript"), std::string::npos) << line;
        EXPECT_EQ(line.find("PostWebMessageAsString"), std::string::npos) << line;
    }
    EXPECT_EQ(runtime->referencesHeld(), 0);
    EXPECT_EQ(runtime->handlersHeld(), 0);
}

TEST_F(EdgeChromiumBrowserTest, OnlyClipboardReadingIsAllowed) {
    auto browser = ready();
    for (int kind = 0; kind <= 12; ++kind) {
        // Not a valid permission state, so a request that left the variable untouched would fail
        // the check below.
        int state = -1;
        EXPECT_EQ(runtime->requestPermission(kind, &state), S_OK);
        const bool clipboardRead = kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ;
        EXPECT_EQ(state, clipboardRead ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DEFAULT)
            << kind;
        // For the other kinds the handler sets no state at all, so the runtime's default stands
        // and the log stays empty.
        EXPECT_EQ(newCalls(), clipboardRead ? Lines{"PermissionArgs.put_State 1"} : Lines{}) << kind;
    }
    expectNothingHeldAfter(std::move(browser));
}

TEST_F(EdgeChromiumBrowserTest, ScriptResultsReachDoneOnlyFromAReadyBrowserAndAScriptThatSucceeded) {
    std::vector<Json> results;
    auto done = [&](const Json& value) { results.push_back(value); };
    auto browser = make();
    ASSERT_TRUE(browser);
    browser->EvalJS("early()", done);  // before the controller: dropped
    completeAll();
    EXPECT_FALSE(contains(calls(), "CoreWebView2.ExecuteScript early()"));
    EXPECT_EQ(runtime->completeScripts(L"1"), 0);
    newCalls();

    struct Case {
        unsigned failures;
        const wchar_t* result;
        bool reachesDone;
        Json value;
    };
    // A result arrives as JSON text, so a string comes with its quotes and is decoded before done
    // sees it. A script that failed and text that does not parse both end without a call of done.
    const Case cases[] = {
        {0, L"\"gr\u00fc\u00df \u20ac \U0001F39B\"", true, Json("gr\u00fc\u00df \u20ac \U0001F39B")},
        {0, L"{\"a\":[1,2.5,null]}", true, Json::parse("{\"a\":[1,2.5,null]}")},
        {kvxtest::kFailScripts, L"1", false, Json()},
        {0, L"not json", false, Json()},
    };
    for (const Case& c : cases) {
        // choose and not reset: the browser made above is still in use, and so are the fakes
        // behind it.
        runtime->choose(c.failures);
        results.clear();
        newCalls();
        browser->EvalJS("v = '\u00e4'", done);
        EXPECT_EQ(newCalls(), Lines{"CoreWebView2.ExecuteScript v = '\u00e4'"});
        // One script completes in every case, so an empty results list means that its outcome was
        // held back, not that the script was never run.
        EXPECT_EQ(runtime->completeScripts(c.result), 1);
        ASSERT_EQ(results.size(), c.reachesDone ? 1u : 0u);
        if (c.reachesDone) {
            EXPECT_EQ(results[0], c.value);
        }
    }
    browser.reset();
    EXPECT_EQ(runtime->handlersHeld(), 0);
}

TEST_F(EdgeChromiumBrowserTest, OnlyScalesAboveZeroAreKeptAndTheLastOneIsAppliedWhenTheControllerComes) {
    // The last two slip past a plain test for negative numbers: -0.0 compares equal to 0.0, and
    // every ordering comparison with NaN is false.
    const double ignored[] = {0.0, -1.0, -0.0, std::nan("")};
    auto browser = make();
    ASSERT_TRUE(browser);
    browser->SetContentScale(2.5);
    // These come after 2.5, so the check below also shows that a refused scale does not replace
    // the one already kept.
    for (double scale : ignored) browser->SetContentScale(scale);
    completeAll();
    EXPECT_TRUE(contains(calls(), "Controller.put_RasterizationScale 2.5"));
    newCalls();
    for (double scale : ignored) browser->SetContentScale(scale);
    EXPECT_EQ(newCalls(), Lines{});
    browser->SetContentScale(1.25);
    // The interface is asked for again at each change, so a single scale call makes two log lines.
    EXPECT_EQ(newCalls(), (Lines{"Controller.QueryInterface ICoreWebView2Controller3",
                                 "Controller.put_RasterizationScale 1.25"}));
    expectNothingHeldAfter(std::move(browser));
}

TEST_F(EdgeChromiumBrowserTest, ABrowserDestroyedWhileItsCreationIsPendingIsNotReachedLater) {
    struct Case {
        int completionsBefore;  // 0: environment pending; 1: controller pending
    };
    for (const Case c : {Case{0}, Case{1}}) {
        runtime->reset(0);
        seen = 0;
        created = 0;
        auto browser = make();
        ASSERT_TRUE(browser);
        for (int i = 0; i < c.completionsBefore; ++i) ASSERT_TRUE(runtime->completeNext());
        // The runtime still holds the handler of the pending completion, so the handler outlives
        // its browser and must notice that when it is called.
        browser.reset();
        newCalls();
        completeAll();
        const Lines late = newCalls();
        ASSERT_FALSE(late.empty());
        EXPECT_EQ(late.back(), c.completionsBefore == 0 ? "EnvironmentCompleted -> E_FAIL" : "ControllerCompleted -> E_FAIL");
        // A second line would mean that the late handler had asked for a controller or had used
        // the one it was given.
        EXPECT_EQ(late.size(), 1u);  // the runtime's objects were not touched
        EXPECT_EQ(created, 0);
        EXPECT_EQ(runtime->referencesHeld(), 0);
        EXPECT_EQ(runtime->handlersHeld(), 0);
    }
}

// The handler is called through COM, where a C++ exception must not cross into the caller. The
// throw has to come out as E_FAIL, with everything from the finished setup released.
TEST_F(EdgeChromiumBrowserTest, NothingThrownByTheReadyCallbackReachesTheRuntime) {
    auto browser = webhost::MakeWebview(false, host.handle, [](Webview*) { throw std::runtime_error("bind failed"); });
    ASSERT_TRUE(browser);
    completeAll();
    EXPECT_EQ(calls().back(), "ControllerCompleted -> E_FAIL");
    expectNothingHeldAfter(std::move(browser));
}

HostWindow* EdgeChromiumBrowserTest::sharedHost = nullptr;

// The package's own loader, on a machine without the runtime (this Wine prefix).
class RealLoaderWithoutRuntime : public ::testing::Test {
protected:
    static std::wstring bundleLoader() {
        std::wstring path = kvx::platform::wideFromUtf8(KVX_BUNDLE_PATH "/Contents/x86_64-win/WebView2Loader.dll");
        // GetModuleHandleW expects backslashes in a path, and the tests use this same path to ask
        // whether the loader is still loaded.
        for (wchar_t& c : path)
            if (c == L'/') c = L'\\';
        return path;
    }
    // Gives 0 when the query fails, so a caller must check its starting value before comparing
    // against it.
    static size_t committedBytes() {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
            return 0;
        return counters.PagefileUsage;  // the committed private memory (Wine fills in only this one)
    }
};

TEST_F(RealLoaderWithoutRuntime, TheEnvironmentIsRefusedAndTheLoaderUnloadedAgain) {
    const std::wstring loader = bundleLoader();
    ASSERT_NE(GetFileAttributesW(loader.c_str()), INVALID_FILE_ATTRIBUTES) << "the bundle ships no loader";
    using Handler = webhost::ComCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                         ICoreWebView2Environment*>;
    int completions = 0;
    // Starts with one reference, which belongs to this test. The Release at the end returns 0 only
    // if each reference taken by the loader was given back.
    Handler* handler = Handler::make([&](HRESULT, ICoreWebView2Environment*) { return ++completions, S_OK; });
    const HRESULT result = webhost::createEnvironmentWith(loader, webhost::makeUserDataFolder(), handler);
    EXPECT_TRUE(FAILED(result)) << std::hex << result;
    // A null handle means that no load of this file is left in the process, so the refusal also
    // freed the loader.
    EXPECT_EQ(GetModuleHandleW(loader.c_str()), nullptr);
    EXPECT_TRUE(FAILED(webhost::createEnvironmentWith(L"C:\\no\\such\\WebView2Loader.dll", L"", handler)));
    // Gives a completion posted to this thread the chance to run before the count is checked. The
    // refusal must come only as the returned result, not through the handler as well.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(handler->Release(), 0u);  // the loader kept no reference
}

TEST_F(RealLoaderWithoutRuntime, TheEditorOpensAndClosesFiftyTimesWithoutABrowserAndLeaksNothing) {
    HostWindow host;
    ASSERT_NE(host.handle, nullptr);
    std::string error;
    auto module = kvxhost::Vst3Module::load(KVX_BUNDLE_PATH, error);
    ASSERT_TRUE(module) << error;
    {
        auto plugin = kvxhost::PluginInstance::createFirstAudioModule(module->factory(), error);
        ASSERT_TRUE(plugin) << error;
        Steinberg::Vst::IEditController* controller = plugin->controller();
        const std::wstring loader = bundleLoader();
        // addRef returns the count including its own reference, hence the minus one: with 3 held
        // it returns 4, and the result is 3.
        auto references = [](Steinberg::FUnknown* object) {
            const Steinberg::uint32 n = object->addRef();
            object->release();
            return n - 1;
        };
        const Steinberg::uint32 controllerReferences = references(controller);
        size_t bytesAfterWarmUp = 0;
        for (int round = 0; round < 50; ++round) {
            SCOPED_TRACE(round);
            Steinberg::IPlugView* view = controller->createView(Steinberg::Vst::ViewType::kEditor);
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->attached(host.handle, Steinberg::kPlatformTypeHWND), Steinberg::kResultOk);
            // No runtime: MakeWebview gave no browser (one that started would keep its
            // window in the host's), the loader is unloaded again, and the view and the
            // controller carry on.
            EXPECT_EQ(host.children(), 0);
            EXPECT_EQ(GetModuleHandleW(loader.c_str()), nullptr);
            Steinberg::ViewRect size{};
            EXPECT_EQ(view->getSize(&size), Steinberg::kResultOk);
            // The resize goes to a view that has no browser: a view of 800 x 600 would be told 810
            // x 610.
            Steinberg::ViewRect larger{0, 0, size.getWidth() + 10, size.getHeight() + 10};
            view->onSize(&larger);
            view->onFocus(true);
            Steinberg::IPlugViewContentScaleSupport* scaling = nullptr;
            // A successful query adds a reference, which the release below gives back. A view
            // without this interface just skips the step.
            if (view->queryInterface(Steinberg::IPlugViewContentScaleSupport::iid,
                                     reinterpret_cast<void**>(&scaling)) == Steinberg::kResultOk) {
                scaling->setContentScaleFactor(1.5f);
                scaling->release();
            }
            EXPECT_EQ(view->removed(), Steinberg::kResultOk);
            // Gives back the reference from createView, after removed has detached the view from
            // the host's window.
            view->release();
            EXPECT_EQ(controller->setParamNormalized(101, 0.25), Steinberg::kResultOk);
            EXPECT_DOUBLE_EQ(controller->getParamNormalized(101), 0.25);
            // Back at the count from before the first view, so the closed view kept no reference
            // to the controller.
            EXPECT_EQ(references(controller), controllerReferences);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            // Round 9 is the tenth, so whatever is allocated once during the first openings is
            // already part of the starting value.
            if (round == 9) bytesAfterWarmUp = committedBytes();
        }
        EXPECT_TRUE(IsWindow(host.handle));
        EXPECT_EQ(host.children(), 0);
        // 40 rounds after the warm-up: well under what even a small leak per round adds.
        ASSERT_NE(bytesAfterWarmUp, 0u);
        // The limit is 262144 bytes over 40 rounds, so steady growth of 6554 bytes a round would
        // already fail.
        EXPECT_LT(committedBytes(), bytesAfterWarmUp + 256 * 1024);
    }
    // Unloaded last: the inner scope has ended, so the plugin, whose code lives in the module, is
    // already destroyed.
    module.reset();
}

}  // namespace
