// The tests' stand-in for the WebView2 loader and runtime: built as WebView2Loader.dll
// beside the test executable, where the browser looks for its loader. Its objects
// implement the package's own interfaces (through the generated stubs), record each
// call the browser makes, fail what the test chooses and count references.

#include <windows.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "WebView2Stubs.h"
#include "platform/win32/WideText.h"
#include "tests/webview2/FakeRuntime.h"

namespace {

using namespace kvxtest;

// A null string is logged as "(null)", so a test can tell an argument that was not given from an
// empty one.
std::string utf8(const wchar_t* text) {
    return text ? kvx::platform::utf8FromWide(text, wcslen(text)) : std::string("(null)");
}

// Names the two results the log shows by name; another value is written as eight hex digits, so
// E_NOINTERFACE reads 0x80004002. That is ten characters and a terminator, within the 16 of the
// buffer.
std::string hresultText(HRESULT hr) {
    if (hr == S_OK) return "S_OK";
    if (hr == E_FAIL) return "E_FAIL";
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// The part of a fake that does not depend on its interface, so one list can hold fakes of every
// type. The count starts at 1 for the creator; heldByRuntime tells that this first reference now
// belongs to the runtime. The destructor is virtual because Runtime::release deletes through this
// type.
struct Tracked {
    virtual ~Tracked() = default;
    ULONG references = 1;
    bool heldByRuntime = false;
};

class Runtime;
Runtime& runtime();

// Interfaces whose queries are logged, by name.
struct NamedIid {
    const IID* iid;
    const char* name;
};
// These are the interfaces a test can withhold with kNoCoreWebView10, kNoSettings5 and
// kNoController3; queries for the others stay out of the log.
const NamedIid kLoggedQueries[] = {
    {&IID_ICoreWebView2_10, "ICoreWebView2_10"},
    {&IID_ICoreWebView2Settings5, "ICoreWebView2Settings5"},
    {&IID_ICoreWebView2Controller3, "ICoreWebView2Controller3"},
};

// The state all fakes share: the call log, the failure bits, the objects made and the handlers
// waiting or registered. Completions never run inside the call that asks for them; the test runs
// them with completeNext and completeScripts, and so decides what happens in between.
class Runtime final : public FakeRuntime {
public:
    // Gives back what the runtime holds and starts a new log. The alive list is left as it is: an
    // object the browser still references survives the release and stays counted, so a leak from
    // before the reset remains visible.
    void reset(unsigned chosen) override {
        for (Tracked* object : kept) release(object);
        kept.clear();
        for (auto& step : pending) step.second();  // drops the handler without a call
        pending.clear();
        dropRegistrations();
        for (auto* handler : scripts) handler->Release();
        scripts.clear();
        log.clear();
        core = nullptr;
        // Tokens start at the same value after each reset, so logged removals can be compared with
        // fixed text: the first registration gets 41, the second 42.
        nextToken = 41;
        failures = chosen;
    }
    // Changes the failing steps midway and keeps log, objects and queue. Queued completions look
    // at the bits when they run, so a choice made after the request still decides the outcome.
    void choose(unsigned chosen) override { failures = chosen; }
    // The pointer is into the log itself and holds only until the next recorded call or reset.
    const char* calls() override { return log.c_str(); }
    // Runs the oldest waiting completion, one per call, and returns false when none waits.
    bool completeNext() override {
        if (pending.empty()) return false;
        // Taken off the queue before it runs, because the handler may queue the next completion
        // meanwhile, as when the environment's handler asks for a controller.
        auto step = std::move(pending.front());
        pending.pop_front();
        step.first();
        // The handler's reference is dropped only after the call, so the handler lives through its
        // own Invoke.
        step.second();
        return true;
    }
    HRESULT sendWebMessage(const wchar_t* text) override;
    HRESULT requestPermission(int kind, int* state) override;
    // Answers every script waiting at this moment with the same result and returns how many there
    // were. The list is moved out first: a script started by one of these handlers waits for the
    // next call, and the loop does not walk a list that grows.
    int completeScripts(const wchar_t* resultJson) override {
        auto waiting = std::move(scripts);
        // A moved-from vector has no promised content, so it is emptied explicitly.
        scripts.clear();
        for (auto* handler : waiting) {
            const HRESULT hr = fails(kFailScripts) ? handler->Invoke(E_FAIL, nullptr) : handler->Invoke(S_OK, resultJson);
            record("ScriptCompleted -> " + hresultText(hr));
            handler->Release();
        }
        return static_cast<int>(waiting.size());
    }
    // Counts the references held by others than the runtime. A kept controller with one reference
    // of the browser's has a count of 2 and adds 1; zero means the browser released everything.
    // While an event is being delivered, its argument object counts too.
    long referencesHeld() override {
        long held = 0;
        for (Tracked* object : alive) held += static_cast<long>(object->references) - (object->heldByRuntime ? 1 : 0);
        return held;
    }
    // Each queued completion, waiting script and registered event handler stands for one AddRef on
    // a handler of the browser's, so this falls to zero once all are run and removed.
    int handlersHeld() override {
        return static_cast<int>(pending.size() + scripts.size()) + (messageHandler ? 1 : 0) + (permissionHandler ? 1 : 0);
    }
    int objectsAlive() override { return static_cast<int>(alive.size()); }

    // The failure choice is a set of bits, so several steps can fail at once.
    bool fails(unsigned step) const { return (failures & step) != 0; }
    // One line per call, which is why scripts pass through escapedLines before they get here.
    void record(const std::string& call) { log += call + "\n"; }
    // Takes over the creation reference without an AddRef and holds it until reset. The object
    // therefore outlives the browser's last Release, and the plain pointers that other fakes keep
    // to it stay valid until then.
    template <class T>
    T* keep(T* object) {
        object->heldByRuntime = true;
        kept.push_back(object);
        return object;
    }
    // Called by the constructor and destructor of Fake, so the list holds exactly the fakes not
    // yet deleted.
    void born(Tracked* object) { alive.push_back(object); }
    void died(Tracked* object) {
        for (size_t i = 0; i < alive.size(); ++i)
            if (alive[i] == object) {
                alive.erase(alive.begin() + static_cast<long>(i));
                break;
            }
    }
    static void release(Tracked* object);
    // A completion the runtime runs later; the second function drops what it holds.
    void later(std::function<void()> run, std::function<void()> drop) { pending.emplace_back(std::move(run), std::move(drop)); }

    // The caller may release its handler as soon as ExecuteScript returns, so the queue takes a
    // reference; completeScripts or reset gives it back.
    void queued(ICoreWebView2ExecuteScriptCompletedHandler* handler) {
        handler->AddRef();
        scripts.push_back(handler);
    }
    // Holds one message handler at a time: a second registration is refused until the first is
    // removed.
    HRESULT registerMessage(ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) {
        if (!handler || !token || messageHandler) return E_INVALIDARG;
        handler->AddRef();
        messageHandler = handler;
        // Both events draw from one counter, so the token of one does not match the other, and
        // removing with the wrong one removes nothing.
        token->value = messageToken = nextToken++;
        return S_OK;
    }
    // Same rules as registerMessage, in a slot of its own.
    HRESULT registerPermission(ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) {
        if (!handler || !token || permissionHandler) return E_INVALIDARG;
        handler->AddRef();
        permissionHandler = handler;
        token->value = permissionToken = nextToken++;
        return S_OK;
    }
    // An unknown or already used token changes nothing; the handler then still shows in
    // handlersHeld.
    void unregisterMessage(EventRegistrationToken token) {
        if (messageHandler && token.value == messageToken) {
            messageHandler->Release();
            messageHandler = nullptr;
        }
    }
    void unregisterPermission(EventRegistrationToken token) {
        if (permissionHandler && token.value == permissionToken) {
            permissionHandler->Release();
            permissionHandler = nullptr;
        }
    }
    ICoreWebView2* core = nullptr;  // the last one made, the sender of events

private:
    void dropRegistrations() {
        if (messageHandler) messageHandler->Release();
        if (permissionHandler) permissionHandler->Release();
        messageHandler = nullptr;
        permissionHandler = nullptr;
    }

    unsigned failures = 0;
    std::string log;
    // Objects the runtime owns one reference to, in the order they were made.
    std::vector<Tracked*> kept;
    // Plain pointers without a reference, there for counting only.
    std::vector<Tracked*> alive;
    // Each step is a pair: run, then drop. Reset calls only the second.
    std::deque<std::pair<std::function<void()>, std::function<void()>>> pending;
    std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> scripts;
    ICoreWebView2WebMessageReceivedEventHandler* messageHandler = nullptr;
    ICoreWebView2PermissionRequestedEventHandler* permissionHandler = nullptr;
    INT64 messageToken = 0, permissionToken = 0, nextToken = 41;
};

// Made on first use and shared by the loader's entry point, the fakes and the test.
Runtime& runtime() {
    static Runtime instance;
    return instance;
}

// A fake of a linear chain of interfaces (Stub derives from the last), answering the
// offered ones.
template <class Stub>
class Fake : public Stub, public Tracked {
public:
    // The list names what QueryInterface answers besides IUnknown; the derived constructors add
    // the newest interface when the test has not withheld it.
    Fake(const char* objectName, std::vector<const IID*> offeredIids) : name(objectName), offered(std::move(offeredIids)) {
        runtime().born(this);
    }
    ~Fake() override { runtime().died(this); }

    // Logged queries are recorded before the answer is known, so refused ones appear too. One cast
    // serves every offered interface, because in a linear chain each interface begins with the
    // methods of the one before.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        for (const NamedIid& logged : kLoggedQueries)
            if (IsEqualIID(iid, *logged.iid)) runtime().record(std::string(name) + ".QueryInterface " + logged.name);
        if (!object) return E_POINTER;
        bool offers = IsEqualIID(iid, IID_IUnknown);
        for (const IID* id : offered) offers = offers || IsEqualIID(iid, *id);
        if (!offers) {
            *object = nullptr;
            // A withheld interface looks as it does on a runtime too old to have it: null and
            // E_NOINTERFACE.
            return E_NOINTERFACE;
        }
        *object = static_cast<Stub*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // The new count is copied first, since the member is gone after the delete. The count is not
    // atomic, so the fakes must be used from one thread.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Puts the object's name in front, as in "Settings.put_IsPinchZoomEnabled 0".
    void record(const std::string& call) { runtime().record(std::string(name) + "." + call); }
    // Not copied, so it must outlive the object; the derived classes pass literals.
    const char* name;
    std::vector<const IID*> offered;
};

// Works on the count directly, as Tracked has no Release of its own. With a count of 2 the
// browser's reference remains and the object lives on; with 1 it is deleted here.
void Runtime::release(Tracked* object) {
    object->heldByRuntime = false;
    // Every fake is a Fake<...>, whose IUnknown is reachable through its Release.
    if (--object->references == 0) delete object;
}

// Hands out a pointer by COM's rule: the receiver gets a reference of its own and must release it.
// A null object gives a null pointer and E_FAIL.
template <class T>
HRESULT handOut(T* object, T** out) {
    if (!out) return E_POINTER;
    *out = object;
    if (object) object->AddRef();
    return object ? S_OK : E_FAIL;
}

// Writes each line break as a backslash and an n, so a script of several lines stays one line of
// the log.
std::string escapedLines(std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

class FakeSettings final : public Fake<StubICoreWebView2Settings5> {
public:
    FakeSettings()
        : Fake("Settings", {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                            &IID_ICoreWebView2Settings4}) {
        // Decided when the object is made. A later choose does not change settings that already
        // exist.
        if (!runtime().fails(kNoSettings5)) offered.push_back(&IID_ICoreWebView2Settings5);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) override {
        record("put_IsZoomControlEnabled " + std::to_string(enabled));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) override {
        record("put_IsPinchZoomEnabled " + std::to_string(enabled));
        return S_OK;
    }
};

class FakeCoreWebView final : public Fake<StubICoreWebView2_10> {
public:
    FakeCoreWebView()
        : Fake("CoreWebView2", {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                                &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                                &IID_ICoreWebView2_9}) {
        if (!runtime().fails(kNoCoreWebView10)) offered.push_back(&IID_ICoreWebView2_10);
    }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        record("get_Settings");
        if (runtime().fails(kFailSettings)) {
            // Failing calls clear the result too, so a caller that ignores the HRESULT finds null
            // and no stale pointer.
            if (out) *out = nullptr;
            return E_FAIL;
        }
        // Made on the first request and reused, so repeated calls return the same object.
        if (!settings) settings = runtime().keep(new FakeSettings());
        // The interface is named explicitly because the two arguments have different types, from
        // which it could not be deduced.
        return handOut<ICoreWebView2Settings>(settings, out);
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        record("OpenDevToolsWindow");
        return runtime().fails(kFailDevTools) ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        record("add_WebMessageReceived");
        // A chosen failure comes before the registration: no handler is held and the token is left
        // untouched.
        return runtime().fails(kFailAddMessage) ? E_FAIL : runtime().registerMessage(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        record("remove_WebMessageReceived " + std::to_string(token.value));
        runtime().unregisterMessage(token);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        record("add_PermissionRequested");
        return runtime().fails(kFailAddPermission) ? E_FAIL : runtime().registerPermission(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
        record("remove_PermissionRequested " + std::to_string(token.value));
        runtime().unregisterPermission(token);
        return S_OK;
    }
    // The script is only logged. The handler is neither held nor called; the log just tells that
    // one was passed.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        record("AddScriptToExecuteOnDocumentCreated " + escapedLines(utf8(script)) + (handler ? " (with handler)" : ""));
        return S_OK;
    }
    // Nothing is executed. The result comes from the test through completeScripts, and a call
    // without a handler is logged and then refused.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        record("ExecuteScript " + escapedLines(utf8(script)));
        if (!handler) return E_INVALIDARG;
        runtime().queued(handler);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        record("Navigate " + utf8(uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        record("PostWebMessageAsString " + utf8(text));
        return S_OK;
    }

private:
    FakeSettings* settings = nullptr;  // kept by the runtime
};

class FakeController final : public Fake<StubICoreWebView2Controller3> {
public:
    FakeController() : Fake("Controller", {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}) {
        if (!runtime().fails(kNoController3)) offered.push_back(&IID_ICoreWebView2Controller3);
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        record("get_CoreWebView2");
        if (runtime().fails(kFailCoreWebView)) {
            if (out) *out = nullptr;
            return E_FAIL;
        }
        // Sets both pointers at once: the controller's own, for later calls, and the runtime's,
        // which events name as their sender.
        if (!core) runtime().core = core = runtime().keep(new FakeCoreWebView());
        return handOut<ICoreWebView2>(core, out);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        record("put_IsVisible " + std::to_string(visible));
        return S_OK;
    }
    // Logs the four edges, not a width and height: 640 by 480 at 10, 20 reads "10 20 650 500".
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        record("put_Bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
               std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
        return S_OK;
    }
    // Only logged. Registered handlers stay registered, so the test sees whether the browser
    // removes them itself.
    HRESULT STDMETHODCALLTYPE Close() override {
        record("Close");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL detect) override {
        record("put_ShouldDetectMonitorScaleChanges " + std::to_string(detect));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override {
        char text[32];
        // Writes the shortest form, 1.5 and 2, where std::to_string would give 1.500000 and
        // 2.000000.
        std::snprintf(text, sizeof text, "%g", scale);
        record(std::string("put_RasterizationScale ") + text);
        return S_OK;
    }

private:
    FakeCoreWebView* core = nullptr;  // kept by the runtime
};

class FakeEnvironment final : public Fake<StubICoreWebView2Environment> {
public:
    FakeEnvironment() : Fake("Environment", {&IID_ICoreWebView2Environment}) {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<void*>(parent));
        record(std::string("CreateCoreWebView2Controller ") + text);
        if (!handler) return E_INVALIDARG;
        // This reference belongs to the queued step. The second function below gives it back,
        // whether the step ran or a reset dropped it.
        handler->AddRef();
        runtime().later(
            [handler] {
                HRESULT hr;
                if (runtime().fails(kFailControllerResult)) {
                    hr = handler->Invoke(E_FAIL, nullptr);
                } else {
                    // The runtime keeps the creation reference, so the handler must take one of
                    // its own to show up in referencesHeld.
                    hr = handler->Invoke(S_OK, runtime().keep(new FakeController()));
                }
                // Logged after the handler returns, so the calls it made stand above this line.
                runtime().record("ControllerCompleted -> " + hresultText(hr));
            },
            [handler] { handler->Release(); });
        return S_OK;
    }
};

class FakeMessageArgs final : public Fake<StubICoreWebView2WebMessageReceivedEventArgs> {
public:
    explicit FakeMessageArgs(std::wstring message)
        : Fake("WebMessageArgs", {&IID_ICoreWebView2WebMessageReceivedEventArgs}), text(std::move(message)) {}
    // The caller owns the copy and frees it with CoTaskMemFree. The size includes the terminator:
    // "abc" takes 4 wide characters, 8 bytes.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        if (!out) return E_POINTER;
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*out) return E_OUTOFMEMORY;
        memcpy(*out, text.c_str(), bytes);
        return S_OK;
    }

private:
    std::wstring text;
};

class FakePermissionArgs final : public Fake<StubICoreWebView2PermissionRequestedEventArgs> {
public:
    explicit FakePermissionArgs(int permissionKind)
        : Fake("PermissionArgs", {&IID_ICoreWebView2PermissionRequestedEventArgs}), kind(permissionKind) {}
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
        if (!out) return E_POINTER;
        *out = static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind);
        return S_OK;
    }
    // Logged and remembered; requestPermission reads the value back once the handler has returned.
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        record("put_State " + std::to_string(static_cast<int>(value)));
        state = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override {
        if (!out) return E_POINTER;
        *out = state;
        return S_OK;
    }
    int kind;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// Calls the handler directly, so its work is done when this returns. Without a registered handler
// it gives E_UNEXPECTED, and a null text is sent as an empty message.
HRESULT Runtime::sendWebMessage(const wchar_t* text) {
    if (!messageHandler) return E_UNEXPECTED;
    auto* args = new FakeMessageArgs(text ? text : L"");
    const HRESULT hr = messageHandler->Invoke(core, args);
    // Drops the creation reference. If the handler kept one, the object stays in objectsAlive.
    args->Release();
    return hr;
}

HRESULT Runtime::requestPermission(int kind, int* state) {
    if (!permissionHandler) return E_UNEXPECTED;
    auto* args = new FakePermissionArgs(kind);
    const HRESULT hr = permissionHandler->Invoke(core, args);
    // Read before the Release, which may delete the object. A handler that sets nothing leaves the
    // default state here.
    if (state) *state = static_cast<int>(args->state);
    args->Release();
    return hr;
}

}  // namespace

// Can fail in two ways. With kFailEnvironmentCall the call itself returns an error and nothing is
// queued; with kFailEnvironmentResult it succeeds and the handler gets E_FAIL later, from
// completeNext.
extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    Runtime& rt = runtime();
    rt.record("CreateCoreWebView2EnvironmentWithOptions " + utf8(browserExecutableFolder) + " " + utf8(userDataFolder) +
              (options ? " (with options)" : " (no options)"));
    if (rt.fails(kFailEnvironmentCall)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (!handler) return E_INVALIDARG;
    handler->AddRef();
    rt.later(
        [handler] {
            HRESULT hr;
            if (runtime().fails(kFailEnvironmentResult)) {
                hr = handler->Invoke(E_FAIL, nullptr);
            } else {
                hr = handler->Invoke(S_OK, runtime().keep(new FakeEnvironment()));
            }
            runtime().record("EnvironmentCompleted -> " + hresultText(hr));
        },
        [handler] { handler->Release(); });
    return S_OK;
}

// The object is a static of this module, so the caller must not delete it.
extern "C" kvxtest::FakeRuntime* kvxFakeRuntime() { return &runtime(); }
