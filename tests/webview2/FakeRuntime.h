#pragma once
// What the tests' stand-in WebView2 loader (fakeloader/, built as WebView2Loader.dll
// beside the test executable) offers the test besides the loader's own export: it
// records every call the browser makes on its fakes, fails the steps the test
// chooses, runs the runtime's completions when the test says, and counts the
// references others hold on its objects.

#include <windows.h>

namespace kvxtest {

// Steps of the runtime that a test can make fail (bits of FakeRuntime::reset).
enum FakeFailure : unsigned {
    kFailEnvironmentCall = 1u << 0,    // CreateCoreWebView2EnvironmentWithOptions returns E_FAIL
    kFailEnvironmentResult = 1u << 1,  // the environment completes with E_FAIL and no environment
    kFailControllerResult = 1u << 2,   // the controller completes with E_FAIL and no controller
    kFailCoreWebView = 1u << 3,        // get_CoreWebView2 fails
    kNoCoreWebView10 = 1u << 4,        // the core web view does not offer ICoreWebView2_10
    kFailSettings = 1u << 5,           // get_Settings fails
    kFailDevTools = 1u << 6,           // OpenDevToolsWindow fails
    kFailAddMessage = 1u << 7,         // add_WebMessageReceived fails
    kFailAddPermission = 1u << 8,      // add_PermissionRequested fails
    kNoSettings5 = 1u << 9,            // the settings do not offer ICoreWebView2Settings5
    kNoController3 = 1u << 10,         // the controller does not offer ICoreWebView2Controller3
    kFailScripts = 1u << 11,           // scripts complete with E_FAIL
};

class FakeRuntime {
public:
    // Forgets the calls so far and fails the given steps from now on. Objects of
    // earlier tests must all be gone.
    virtual void reset(unsigned failures) = 0;
    // Fails the given steps from now on, keeping everything else.
    virtual void choose(unsigned failures) = 0;
    // The calls on the fakes since reset, one a line, UTF-8.
    virtual const char* calls() = 0;
    // Runs the oldest pending environment or controller completion, as the runtime's
    // message loop would; false when none waits.
    virtual bool completeNext() = 0;
    // A web message from the page through the registered handler; E_UNEXPECTED when
    // none is registered.
    virtual HRESULT sendWebMessage(const wchar_t* text) = 0;
    // A permission request through the registered handler; the state the handler left.
    virtual HRESULT requestPermission(int kind, int* state) = 0;
    // Completes every pending script with this result (JSON text), or with E_FAIL
    // under kFailScripts; how many there were.
    virtual int completeScripts(const wchar_t* resultJson) = 0;
    // References that others hold on the runtime's objects alive, and handlers of
    // others that the runtime still holds.
    virtual long referencesHeld() = 0;
    virtual int handlersHeld() = 0;
    // Fakes alive (the runtime keeps those it made until reset).
    virtual int objectsAlive() = 0;

protected:
    ~FakeRuntime() = default;
};

using FakeRuntimeEntry = FakeRuntime* (*)();
constexpr const char* kFakeRuntimeEntry = "kvxFakeRuntime";

}  // namespace kvxtest
